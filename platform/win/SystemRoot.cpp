/*
 * Works out which folder stands for the machine and prepares it for use. systemRootOf() holds the
 * rule; systemRoot() applies it to the process environment, makes the result absolute and creates
 * it. runDir() builds on that, and systemRootUsable() checks both folders. The path is worked out
 * again on each call, so a changed environment takes effect at once.
 */
#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

QString systemRootOf(const std::function<QString(const char *name)> &lookup) {
    QString root = lookup("KX_SYSTEM_ROOT");
    if (root.isEmpty()) {
        QString dataHome = lookup("XDG_DATA_HOME");
        if (dataHome.isEmpty())
            dataHome = lookup("HOME") + QStringLiteral("/.local/share");
        // With only HOME=/home/me set, the root is /home/me/.local/share/kestrix.
        root = dataHome + QStringLiteral("/kestrix");
    }
    return QDir::cleanPath(root);
}

QString systemRoot() {
    const QString root =
        QDir::cleanPath(QDir(systemRootOf([](const char *name) {
                            const QString value = qEnvironmentVariable(name);
                            return value.isEmpty() && qstrcmp(name, "HOME") == 0 ? QDir::homePath() : value;
                        })).absolutePath());
    // A relative root names a folder of this process's working folder; children started in
    // another folder (the .NET installer runs in the cache) must find the same machine.
    if (const QByteArray given = qgetenv("KX_SYSTEM_ROOT"); !given.isEmpty() && QFile::decodeName(given) != root)
        qputenv("KX_SYSTEM_ROOT", QFile::encodeName(root));
    QDir().mkpath(root);
    return root;
}

bool systemRootUsable(QString *error) {
    // Both calls try to create their folder and ignore a failure, which then shows up in the stat
    // below.
    for (const QString &dir : {systemRoot(), runDir()}) {
        const QByteArray native = QFile::encodeName(dir);
        struct stat st;
        const bool folder = ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        // Creating a file in a folder takes both write and search permission.
        if (!folder || ::access(native.constData(), W_OK | X_OK) != 0) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(dir, folder ? QString::fromLocal8Bit(std::strerror(errno))
                                                                  : QStringLiteral("not a folder"));
            return false;
        }
    }
    return true;
}

QString runDir() {
    const QString dir = systemRoot() + QStringLiteral("/run");
    QDir().mkpath(dir);
    return dir;
}

} // namespace win
