/*
 * Puts the bytes of a damaged file aside next to it: keep() tries numbered names in turn until one
 * already holds the same bytes or is free to write.
 */
#include "DamagedFileCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>

namespace DamagedFileCopy {

namespace {

QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool keep(const QString &path, const QString &suffix, const QByteArray &content) {
    for (int copy = 1;; ++copy) {
        const QString name = path + suffix + (copy == 1 ? QString() : QStringLiteral(".%1").arg(copy));
        if (QFileInfo::exists(name)) {
            if (contentOf(name) == content)
                return true;
            continue;
        }
        // The name appears only with commit(), so a write that fails halfway leaves no partial
        // copy under it.
        QSaveFile kept(name);
        if (kept.open(QIODevice::WriteOnly) && kept.write(content) == content.size() && kept.commit())
            return true;
        qWarning().noquote() << "[Morv] cannot keep the damaged file" << path << "aside:" << kept.errorString();
        return false;
    }
}

} // namespace DamagedFileCopy
