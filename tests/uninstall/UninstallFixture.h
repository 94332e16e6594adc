#pragma once
// What the uninstaller tests share: the product installed by Setrova's own install worker,
// the emulator edition installed by its own installer, scripted vendor tools, a process that
// runs under a given name.
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QVector>

class LocalService;

namespace UninstallFixture {

struct Installation {
    QString programFolder;
    QString uninstaller; // programFolder/Uninstall.exe
};

// Installs the product below installRoot with both optional links and channel id "77". The
// payload's KX.exe is a script that ends at once; its Uninstall.exe holds uninstallerBytes.
// Also switches KX's autostart on, as KX's settings do.
bool installProduct(const QString &installRoot, const QByteArray &uninstallerBytes, Installation *installation,
                    QString *error);
// The emulator edition, from the installer archive the build packs. Its tools trace into the
// system root and read their scripted results from a control file there (not in the edition's
// data folder, which its uninstaller removes).
bool installEdition(QString *error);
// Scripts the exit code of a vendor tool ("VM-Quit", "VM-DeployTool_Uninstaller").
bool scriptTool(const QString &tool, int exitCode);
// The vendor tools run so far: name and arguments, oldest first.
QVector<QStringList> toolRuns();

// What must be gone after a complete removal and stay after a refused or failed one.
QStringList startMenuLinks();
QStringList otherLinks(); // desktop and quick launch
bool uninstallEntryExists();
bool autostartValueExists();
bool editionInstalled();

// The uninstaller's usage events the service got, as "<event>@<source>", sorted (the
// install worker that laid the product out reports too; its events are left out).
QStringList uninstallEvents(const LocalService &service);

// Like IsProcessRunning, but only for programs in the system root: other tests on the machine
// run KX.exe of their own.
bool runsInThisRoot(const QString &exeName);

} // namespace UninstallFixture

// A copy of sleep(1) under another executable name, running until destroyed.
class NamedProcess {
public:
    explicit NamedProcess(const QString &exeName);
    ~NamedProcess();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};
