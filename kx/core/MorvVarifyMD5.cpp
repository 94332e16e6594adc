#include "MorvVarifyMD5.h"

#include <QCryptographicHash>
#include <QFile>

MorvVarifyMD5::MorvVarifyMD5(const QString &filePath, QObject *handle) : filePath(filePath), handle(handle) {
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
