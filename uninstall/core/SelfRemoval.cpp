/*
 * Hands the last deletions to a detached shell script. start() splits the uninstaller's path,
 * refuses what the script must not be given, writes the script and launches it from the root
 * folder. startAndExit() does this for the current process and then ends it, which the script is
 * polling for.
 */
#include "SelfRemoval.h"

#include <win/ReplacingSaveFile.h>

#include <win/Processes.h>
#include <win/Shell.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace SelfRemoval {

namespace {
// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(QString *error, const QString &what) {
    if (error)
        *error = what;
    return false;
}
} // namespace

QString scriptPath() {
    return win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/DeleteBat.bat");
}

QByteArray scriptText() {
    return QByteArrayLiteral(
        "#!/bin/sh\n"
        "# $1: the uninstaller's pid, $2: the program folder, $3: the uninstaller's file name\n"
        "n=0\n"
        "while kill -0 \"$1\" 2>/dev/null && [ \"$n\" -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n"
        "cd / || exit 1\n"
        "rm -f -- \"$2/$3\"\n"
        "rm -rf -- \"$2\"\n"
        "rm -f -- \"$0\"\n");
}

bool start(const QString &uninstallerPath, qint64 pid, QString *error) {
    // "/opt/kx/Uninstall.exe" is cut at 7 into "/opt/kx" and "Uninstall.exe". Cleaning turns a
    // folder such as "/a/.." into "/", which the test below refuses.
    const int cut = uninstallerPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = QDir::cleanPath(uninstallerPath.left(cut));
    const QString fileName = uninstallerPath.mid(cut + 1);
    // Never a relative path, the root or a file name that climbs: the script removes folder whole.
    if (cut <= 0 || !QDir::isAbsolutePath(folder) || folder == QLatin1String("/") || fileName.isEmpty() ||
        fileName == QLatin1String("..") || fileName == QLatin1String(".") || pid <= 0)
        return fail(error, QStringLiteral("no uninstaller file to remove: %1").arg(uninstallerPath));

    const QString script = scriptPath();
    win::ReplacingSaveFile file(script);
    if (!file.open() || !file.write(scriptText()) || !file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(script, file.errorString()));
    if (!win::startDetached(QStringLiteral("/bin/sh"), {script, QString::number(pid), folder, fileName},
                            QStringLiteral("/")))
        return fail(error, QStringLiteral("cannot start %1").arg(script));
    return true;
}

void startAndExit(const QString &uninstallerPath) {
    QString error;
    // A failed start is only logged: the process still ends with code 0, without running
    // destructors or exit handlers.
    if (!start(uninstallerPath, QCoreApplication::applicationPid(), &error))
        qWarning("self-removal: %s", qPrintable(error));
    std::_Exit(0);
}

} // namespace SelfRemoval
