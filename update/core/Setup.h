#pragma once
#include "UpdatePaths.h"

#include <QString>

// Unpacks the verified package over the program folder with the 7-Zip the program carries.
// Each run works in a private folder of its own, which is removed afterwards, also when a
// later run finds it left behind.
class Setup {
public:
    class SetupLister {
    public:
        virtual ~SetupLister() = default;
        // On the unpacking's worker thread.
        virtual void OnSetupEnd(bool ok) = 0;
    };

    explicit Setup(const UpdatePaths &paths) : m_paths(paths) {}

    // Runs UnpackPackage on a detached worker thread; this object must outlive it.
    void StartSetup(SetupLister *lister);
    // True only when 7-Zip ran and reported success.
    bool UnpackPackage();
    QString lastError() const { return m_error; }

    // Removes the private folders in tempFolder of runs that no longer run (killed or ended
    // mid-way), after ending the programs still running from them (a killed run's 7-Zip); the
    // folders of running programs of this one's name stay, and so does a folder whose program
    // could not be ended. Every run calls it at its start. Answers how many went.
    static int RemoveStaleRunFolders(const QString &tempFolder);

private:
    static constexpr const char *RunFolderPrefix = "KX_Update-";

    bool WriteSevenZip(const QString &path);
    bool fail(const QString &error);

    UpdatePaths m_paths;
    QString m_error;
};
