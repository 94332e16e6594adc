#pragma once
#include <QMap>
#include <QMutex>
#include <QString>
#include <functional>

struct InstalledPackage {
    QString label;
    quint32 versionCode = 0;
    QString versionName;
    QString activity;
    int orientation = -1;
};

// The edition's machine-wide state, shared by the library in every process, the front end and
// the tools.
struct EditionStateData {
    bool netFx = false;     // the .NET runtime the edition needs is present
    qint64 frontendPid = 0; // the running front end (the VM), 0 when stopped
    QString foreground;     // package of the app in front, empty at the home screen
    int volume = 35000;     // 0..65535, 0 muted
    QMap<QString, InstalledPackage> packages;
};

// state.json in the data folder, read and rewritten under an flock'd state.lock so that
// concurrent processes never lose an update; every write replaces the file atomically.
// A file that does not parse is kept aside as state.json.bad by the next update.
// One instance may be used from several threads.
class EditionState {
public:
    explicit EditionState(const QString &dataDir);
    EditionState(); // the edition's data folder of the current system root, looked up at each use

    EditionStateData read();
    // Runs change on the current state and writes the result, all under the exclusive lock.
    bool update(const std::function<void(EditionStateData &)> &change);
    QString error() const;

    QString dataDir() const;
    // Where an installed package's copy and icon live.
    QString packageDir(const QString &packageName) const;

private:
    bool load(EditionStateData *data, bool *damaged);
    bool fail(const QString &why);

    QString m_fixedDir;
    mutable QMutex m_errorLock;
    QString m_error;
};
