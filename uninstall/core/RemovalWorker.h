#pragma once
#include <QString>

// The removal itself, run once per start on its own thread: the emulator edition through its
// vendor's tools, then the product's shortcuts, the program folder (all but the running
// uninstaller, which the self-removal script deletes later), the uninstall entry and KX's
// autostart value. Reports "uninstall_success" or "uninstall_fail" to the usage collector.
// Touches no window; the caller shows the outcome.
class RemovalWorker {
public:
    enum class Result {
        Complete,       // everything after the emulator's removal is silent: it always ends here
        EmulatorFailed, // the edition's uninstaller failed or could not run; nothing else was touched
        WrongFolder,    // programFolder is not the registered installation (ProgramFolder): nothing touched
    };

    // programFolder: the folder to remove; uninstaller: the running program's own file in it.
    RemovalWorker(QString programFolder, QString uninstaller);
    Result run();

    // The edition's folder from HKLM\SOFTWARE\Vemuro_582_dt InstallDir, ending in "/"; false
    // when the value is missing or empty.
    static bool ReadEmulatorInstallDir(QString *installDir);
    // Runs program with argv, hidden, and waits for it: its exit code, or a non-zero code when
    // it could not be started or did not end normally.
    static quint32 RunHiddenAndWait(const QString &program, const QStringList &args);

private:
    bool removeEmulator();
    void removeShortcuts();
    void removeRegistryEntries();

    QString m_programFolder;
    QString m_uninstaller;
};
