#include "MorvVarifyMD5.h"

#include <QCryptographicHash>
#include <QFile>

MorvVarifyMD5::MorvVarifyMD5(const QString &filePath, QObject *handle) : filePath(filePath), handle(handle) {
    // The result crosses threads as a queued signal: its handle type must be known to Qt.
    static const int handleType = qRegisterMetaType<QPointer<QObject>>("QPointer<QObject>");
    Q_UNUSED(handleType)
    setAutoDelete(true);
}

void MorvVarifyMD5::run() {
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    file.close();
    emit VarifyResult(QString::fromLatin1(hash.result().toHex()), handle);
}
