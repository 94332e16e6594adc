// The hall's side of the game list: the list operations hand over to GameList, which gets the
// hall's services.
#include "MorvLudoraEx.h"

#include "DownloadManager.h"
#include "GameList.h"
#include "MorvApkInfo.h"
#include "MorvChannelMsg.h"
#include "MorvaneApi.h"
#include "OrderedFileWriter.h"

// Builds the GameList and hands it the hall's services as callbacks, then passes the hall's list
// operations on to it. Around those calls the hall keeps two records of its own: drivenGames, the
// games worked on in this run, and taskGames, which leads from a download task to its game.
// createGameList has to run first, since the forwarding methods use gameList unchecked, and
// addListItem needs the rows that createListRows makes.
void MorvLudoraEx::createGameList() {
    GameList::Services services;
    services.morvane = &MorvaneApi::instance();
    services.programDir = m_programDir;
    services.dataDir = dataDir();
    // The folders above are read once, here; this one and the engine setting are asked for at each
    // call, so a later change reaches the list.
    services.downloadDir = [this] { return downloadDir(); };
    services.useEngine = [this] { return settings.useXunlei; };
    services.addListItem = [this](MorvApkInfo *record) { addListItem(record); };
    services.doInstall = [this](MorvApkInfo *record) { doInstall(record); };
    services.startDownload = [this](const QUrl &url, const QString &fileName, const QString &folder, bool engine) {
        return downloadManager->start(url, fileName, folder, engine);
    };
    services.showNotice = [this](const QString &text) { showMessage(text, false); };
    services.requestServerId = [](const QString &packageName) {
        MorvChannelMsg::instance()->getGameInfoByPackageName(packageName);
    };
    // Only a borrowed pointer: the writer must exist by now and outlive the list's use of it.
    services.fileWriter = fileWriter.get();
    services.hashPackage = [this](const QString &path, MorvApkInfo *record,
                                  std::function<void(const QString &, MorvApkInfo *)> done) {
        hashFile(path, record, [this, done = std::move(done)](const QString &md5, QObject *handle) {
            auto *checked = static_cast<MorvApkInfo *>(handle);
            // Runs before noteTasksOf, which reads the task ids that a download started in here
            // leaves on the record. A null handle stays null through the cast.
            done(md5, checked);
            if (checked)
                noteTasksOf(checked); // a download started when the file did not match
        });
    };
    gameList = std::make_unique<GameList>(games, std::move(services));
    createListRows();
}

bool MorvLudoraEx::loadApkDb() {
    // Entries stand for records about to be replaced; a stale one could make isBusyThisRun hold
    // back a newly loaded game.
    drivenGames.clear();
    return gameList->loadApkDb();
}

void MorvLudoraEx::saveApkDbSoon() {
    gameList->saveApkDbSoon();
}

bool MorvLudoraEx::apkDbSaveIsDue() const {
    return gameList->saveIsDue();
}

void MorvLudoraEx::addApkInfo(MorvApkInfo *record) {
    gameList->addApkInfo(record);
}

MorvApkInfo *MorvLudoraEx::findApkByPackage(const QString &packagename) const {
    return gameList->findApkByPackage(packagename);
}

MorvApkInfo *MorvLudoraEx::findApkByServerId(int serverid) const {
    return gameList->findApkByServerId(serverid);
}

void MorvLudoraEx::removeApkInfo(MorvApkInfo *record) {
    // Taken out while the record is still there to be named.
    drivenGames.remove(record);
    gameList->removeApkInfo(record);
}

void MorvLudoraEx::removeApkIcon(MorvApkInfo *record) {
    gameList->removeApkIcon(record);
}

void MorvLudoraEx::clearApkInfos() {
    drivenGames.clear();
    gameList->clearApkInfos();
}

MorvApkInfo *MorvLudoraEx::addApkFromLocalFile(const QString &path, bool skipBusyCheck, bool extractIcon) {
    return gameList->addApkFromLocalFile(path, skipBusyCheck, extractIcon);
}

void MorvLudoraEx::startGameDownload(MorvApkInfo *record) {
    drivenGames.insert(record);
    gameList->startGameDownload(record);
    // Has to follow the start, which gives the record its task ids.
    noteTasksOf(record);
}

void MorvLudoraEx::noteTasksOf(MorvApkInfo *game) {
    for (const int taskId : {game->dlidapk, game->dlidicon}) {
        if (taskId != 0)
            taskGames.insert(taskId, game);
    }
}

// The hint counts only while its record lives and still carries the id. If task 7 leads to a game
// whose dlidapk is now 9, the hint is passed over and the list is searched for 7.
MorvApkInfo *MorvLudoraEx::gameOfTask(int taskId) const {
    const QPointer<MorvApkInfo> hinted = taskGames.value(taskId);
    if (hinted && taskId != 0 && (hinted->dlidapk == taskId || hinted->dlidicon == taskId))
        return hinted;
    // A task of an earlier run, named in the list file.
    for (MorvApkInfo *game : qAsConst(games)) {
        if (game->dlidapk == taskId || game->dlidicon == taskId)
            return game;
    }
    return nullptr;
}
