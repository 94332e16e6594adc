#pragma once
#include "UserSettings.h"

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class DownloadManager;
class MorvApkInfo;

// What the hall does with a settings record the user accepted in MorvSettingsDialog.
// GUI thread only; nothing here shows a window.
namespace MorvSettingsApply {

// The hall's downloads, read right after the dialog's run (the list may change while it
// runs). A null manager leaves every download alone.
struct Downloads {
    DownloadManager *manager = nullptr;
    int emuTaskId = 0; // the emulator installer's task; 0 when none is under way
    QString emuUrl;
    QString emuVersion;
    QString cacheDir;           // <program folder>/cache, where MorvCore_<version> is written
    QList<MorvApkInfo *> games; // the game list, in list order
    // The hall's own start of a game's package download (it records the task on the game).
    std::function<void(MorvApkInfo *)> startGameDownload;
};

struct Outcome {
    bool engineSwitched = false;
    // The emulator installer was started again (under a new id): its bar starts at 0.
    bool emuRestarted = false;
    int emuTaskId = 0; // the installer's task after applying (unchanged unless restarted)
    bool settingsSaved = true;
};

// Writes or removes the Run value, replaces live by edited (quitConfirm cleared when closing
// now quits), saves it to <dataDir>/DefaultSetting.ini and applies the engine switch and the
// emulator's resolution. Failures are logged (a failed save in the outcome too); the record is
// replaced in any case.
Outcome apply(UserSettings &live, const UserSettings &edited, const QString &dataDir, const Downloads &downloads);

// Every task stopped, removed and its temporary file deleted; then the emulator installer
// (when under way) and every game in Downloading start again with the engine useXunlei
// names, each game's bar back to empty. Paused and other games are not restarted.
Outcome switchDownloadEngine(const Downloads &downloads, bool useXunlei);

// The emulator's frame-buffer size for resolution 0, 1 or 2 (960 x 600, 1440 x 900,
// 1920 x 1200); an invalid size for any other value.
QSize frameSizeFor(qint32 resolution);

// Writes the frame-buffer size that resolution names, unless WindowWidth already has its
// width; another resolution value writes nothing. False when a write failed.
bool writeEmulatorResolution(qint32 resolution);

} // namespace MorvSettingsApply
