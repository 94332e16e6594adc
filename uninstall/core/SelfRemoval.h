#pragma once
#include <QByteArray>
#include <QString>

// The uninstaller cannot delete its own file while it runs; it leaves a script behind that does
// it afterwards. The script, DeleteBat.bat in the temporary folder, is run by /bin/sh with
// its data as arguments (the uninstaller's pid, the program folder, the uninstaller's file
// name), so no path is ever parsed as shell text. It waits until the process has ended (at most
// a minute), deletes the uninstaller, removes the program folder with whatever is left in it
// (links as links) and finally deletes itself.
namespace SelfRemoval {

QString scriptPath();
QByteArray scriptText();
// Writes the script and starts it, not waiting. False with *error when the path is no file in
// a folder that may be removed, or the script cannot be written or started.
bool start(const QString &uninstallerPath, qint64 pid, QString *error = nullptr);
// start() for this process, then ends it at once with exit code 0 (the script waits for it to
// be gone; the window is not closed in order and the collector not stopped).
[[noreturn]] void startAndExit(const QString &uninstallerPath);

} // namespace SelfRemoval
