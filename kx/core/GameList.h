#pragma once
#include "ApkDbFile.h"
#include "SlicedPass.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <functional>
#include <optional>

class MorvApkInfo;
class OrderedFileWriter;
struct MorvaneApi;

// The hall's game list: the records of `games` (owned by the list), their file apkdb.xml, and
// the operations that put games into the list. The hall's members of the same names hand over
// to it; what the list needs of the rest of the hall arrives as services. GUI thread only.
class GameList {
public:
    struct Services {
        const MorvaneApi *morvane = nullptr; // reads package files and their icons
        QString programDir;                  // the icon folder is <programDir>/icon
        QString dataDir;                     // apkdb.xml lies here
        std::function<QString()> downloadDir;
        std::function<bool()> useEngine; // package downloads through the download engine
        // The hall's game queue and list view. Required before records are added or downloaded.
        std::function<void(MorvApkInfo *)> addListItem;
        std::function<void(MorvApkInfo *)> doInstall;
        // The download manager's start: url, file name, folder (empty: the download folder),
        // engine; the task id.
        std::function<int(const QUrl &, const QString &, const QString &, bool)> startDownload;
        std::function<void(const QString &)> showNotice;      // non-modal
        std::function<void(const QString &)> requestServerId; // the catalogue's package-name request
        // apkdb.xml reaches the disk through it, off the caller's thread; without one, at once.
        OrderedFileWriter *fileWriter = nullptr;
        // Hashes a package file off the GUI thread; `done` gets the MD5 later on the GUI thread,
        // with the record, or null when the record went away meanwhile.
        std::function<void(const QString &path, MorvApkInfo *record,
                           std::function<void(const QString &md5, MorvApkInfo *record)> done)>
            hashPackage;
    };

    GameList(QList<MorvApkInfo *> &games, Services services);
    GameList(const GameList &) = delete;
    GameList &operator=(const GameList &) = delete;
    ~GameList();

    // Empties the list and reads apkdb.xml into it; false when the file cannot be opened.
    bool loadApkDb();
    // The same, a part of the file per turn of the event loop; done gets loadApkDb()'s result
    // (at once when the file cannot be opened). Records come into the list on the way. A change
    // of the list before done (another load, a clear) drops the load, and done is not called.
    void loadApkDbSliced(std::function<void(bool loaded)> done);
    void saveApkDb();
    // Saves that come together (a burst of failed downloads, say) are written once, soon after
    // the first of them, a part of the list per turn of the event loop; a save asked for while
    // one is written follows it. A pending save is written at the latest when the list goes.
    void saveApkDbSoon();
    // The same save started at once (after the one under way): next runs once a content that
    // holds the list as it is now has been handed to the writer. What is dropped with the list
    // (a clear) or superseded by a whole save at its end is not called.
    void saveApkDbThen(std::function<void()> next);
    // A save asked for is waiting or under way: the file does not hold the list yet.
    bool saveIsDue() const;
    // Writes the list unless the file holds it already (as the last save that reached the disk
    // wrote it, or as it was read whole).
    void saveApkDbIfChanged();
    void addApkInfo(MorvApkInfo *record);
    // The first listed record of the package (exact name) or server id that is not being
    // uninstalled; null when there is none. Packages are found by key: a listed record keeps its
    // package name.
    MorvApkInfo *findApkByPackage(const QString &packagename) const;
    MorvApkInfo *findApkByServerId(int serverid) const;
    // Every listed record of the package, those being uninstalled too, in list order.
    QVector<MorvApkInfo *> recordsOfPackage(const QString &packagename) const;
    void removeApkInfo(MorvApkInfo *record);
    void removeApkIcon(MorvApkInfo *record);
    void clearApkInfos();
    // Adds or refreshes the game in a package file and queues its install; the record to be
    // installed, or null when nothing was done. skipBusyCheck marks the hall's own downloads;
    // without it (a file the user chose) a busy game or a file that is no package is refused
    // with a notice.
    MorvApkInfo *addApkFromLocalFile(const QString &path, bool skipBusyCheck, bool extractIcon);
    // Downloads a game's icon and package, or installs a package already in place instead.
    void startGameDownload(MorvApkInfo *record);

    QString iconPath(const MorvApkInfo *record) const;
    QString apkDbPath() const;

private:
    // The file may be reused when it holds the record's package in at least its version.
    bool canReuse(const QString &path, const MorvApkInfo *record) const;
    void reuseChecked(MorvApkInfo *record, const QString &path, const QString &folder, const QString &md5);
    void startPackageDownload(MorvApkInfo *record, const QString &folder);

    void startSlicedSave();
    void putOnDisk(const QByteArray &content, quint64 digest);
    // A read of the file sees what the saves before it wrote.
    void waitForSaves() const;
    bool loadEnded(ApkDbFile::LoadResult result, const QString &error, quint64 readDigest);
    // The package index follows the list: the records added at its end since are indexed.
    void indexPackages() const;

    QList<MorvApkInfo *> &m_games;
    const Services m_services;
    QTimer m_pendingSave;
    SlicedPass m_slicedSave;
    SlicedPass m_slicedLoad;
    bool m_saveAgain = false;                                   // a change came while the sliced save was under way
    QVector<std::function<void()>> m_afterNextSave;             // saveApkDbThen's, for the save that starts next
    mutable QHash<QString, QVector<MorvApkInfo *>> m_byPackage; // in list order
    mutable int m_indexedCount = -1;                            // the records indexed, from the list's start
    std::optional<quint64> m_savedDigest; // of the records the file holds, once this list read or wrote it
};
