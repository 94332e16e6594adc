#include "SystemRoot.h"

#include <QDir>
#include <QStandardPaths>

namespace win {

QString systemRoot()
{
    QString root = qEnvironmentVariable("KX_SYSTEM_ROOT");
    if (root.isEmpty()) {
        QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (dataHome.isEmpty())
            dataHome = QDir::homePath() + QStringLiteral("/.local/share");
        root = dataHome + QStringLiteral("/kestrix");
    }
    root = QDir::cleanPath(QDir(root).absolutePath());
    QDir().mkpath(root);
    return root;
}

QString runDir()
{
    const QString dir = systemRoot() + QStringLiteral("/run");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace win
