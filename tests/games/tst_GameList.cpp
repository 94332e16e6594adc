// The game list's operations: finds, adding a package file through the emulator stand-in,
// and starting a game's download or reusing a package already in place.
#include "ApkDbFile.h"
#include "ApkWriter.h"
#include "GameList.h"
#include "MorvApkInfo.h"
#include "MorvVarifyMD5.h"
#include "MorvaneApi.h"
#include "OrderedFileWriter.h"
#include "PeerWait.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// A pool thread's MD5 of a small package, on a slow machine.
constexpr int kHashWaitMs = 60000;

// One call of startDownload as the list made it. Nothing is fetched: the tests read the arguments
// and their order from here.
struct Download {
    QUrl url;
    QString fileName;
    QString folder;
    bool engine = false;
};

// What the list handed to the rest of the hall.
struct Hall {
    // These pointers are borrowed. The records belong to the game list, so after removeApkInfo or
    // clearApkInfos an entry here may dangle and must not be followed.
    QList<MorvApkInfo *> items;
    QList<MorvApkInfo *> installs;
    QStringList notices;
    QStringList serverIdRequests;
    QList<Download> downloads;
    bool useEngine = false;
    int hashes = 0; // package files handed to the MD5 check
};

// The caller gets a bare pointer without a parent. It is meant to go into a game list, whose
// removeApkInfo and clearApkInfos delete the records they drop.
MorvApkInfo *record(const QString &package, qint32 state = ApkState::Installed, qint32 serverid = 0) {
    auto *r = new MorvApkInfo;
    r->packagename = package;
    r->state = state;
    r->serverid = serverid;
    return r;
}

} // namespace

// Each test runs a real GameList on a fresh temporary folder, with the rest of the hall replaced
// by callbacks that write into m_hall. A test puts records into m_games, directly or through the
// list, calls one operation and then checks the records, the files in the folder and what m_hall
// received. Saves, sliced loads and MD5 checks finish on later turns of the event loop, so those
// tests wait before they compare.
class GameListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findsSkipUninstallingRecords();
    void removeAndClear();
    void loadReplacesTheList();
    void longListIsSavedOverTurnsWithEveryChange();
    void unchangedListIsNotWrittenAgain();
    void listTheDiskRefusedIsWrittenAtQuit();
    void savesWaitedForFollowTheirList();
    void clearedListIsNotWrittenAtItsEnd();
    void listAsReadIsNotWrittenAgain_data();
    void listAsReadIsNotWrittenAgain();
    void listIsReadOverTurns();

    void localFileAddsANewGame();
    void localFileThatIsNoPackageIsRefusedAloud_data();
    void localFileThatIsNoPackageIsRefusedAloud();
    void localFileOfAListedGame_data();
    void localFileOfAListedGame();
    void localFileBesideAnUninstallingRecordAddsAnother();

    void downloadStartsIconAndPackage();
    void downloadKeepsAnIconOfAnEarlierDownload();
    void downloadReusesAPackageInPlace_data();
    void downloadReusesAPackageInPlace();
    void reusedPackageIsCheckedFirst_data();
    void reusedPackageIsCheckedFirst();
    void downloadNextToAnExistingLocalSource();

private:
    GameList::Services services();
    QString sample(const QString &package, int versionCode) const;
    QString writePackage(const QString &path, const QString &package, quint32 versionCode) const;

    TestSystemRoot m_system;
    MorvaneApi m_api;
    QJsonArray m_samples;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The list works on this very container, not on a copy: tests append to it or reorder it and
    // the list sees the change. It is declared before m_list so that it outlives it.
    QList<MorvApkInfo *> m_games;
    Hall m_hall;
    std::unique_ptr<GameList> m_list;
};

// The library and the index of sample packages are loaded once for all tests. An empty index fails
// here, before sample() could return empty paths to the tests.
void GameListTest::initTestCase() {
    QVERIFY2(m_api.load(QStringLiteral(KX_PROGRAM_DIR "/libMorvane.so"), nullptr), qPrintable(m_api.errorString()));
    QFile list(QStringLiteral(KX_PROGRAM_DIR "/service-data/apks/apks.json"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    m_samples = QJsonDocument::fromJson(list.readAll()).array();
    QVERIFY(!m_samples.isEmpty());
}

// Runs before every test. m_games is empty at this point because cleanup() cleared it, so only the
// folder, the recorded calls and the list have to be made anew.
void GameListTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    for (const char *folder : {"icon", "xml", "EmuDownloadedFiles"})
        QVERIFY(QDir(m_dir->path()).mkpath(QLatin1String(folder)));
    // The stand-in writes icons beside the host program unless told otherwise.
    qputenv("KX_MORV_ICON_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("icon"))));
    m_hall = Hall();
    m_list = std::make_unique<GameList>(m_games, services());
}

// The order matters: clearing deletes the records and drops a save still due, so destroying the
// list afterwards has nothing left to write. A test that resets m_list itself must put a new one
// back before it ends.
void GameListTest::cleanup() {
    m_list->clearApkInfos();
    m_list.reset();
}

// programDir and dataDir are fixed when this is called, while the lambdas look at m_dir and m_hall
// at each call. That is why a test can set m_hall.useEngine after init() has already built the
// list.
GameList::Services GameListTest::services() {
    GameList::Services s;
    s.morvane = &m_api;
    s.programDir = m_dir->path();
    s.dataDir = m_dir->filePath(QStringLiteral("xml"));
    s.downloadDir = [this] { return m_dir->filePath(QStringLiteral("EmuDownloadedFiles")); };
    s.useEngine = [this] { return m_hall.useEngine; };
    s.addListItem = [this](MorvApkInfo *r) { m_hall.items << r; };
    s.doInstall = [this](MorvApkInfo *r) { m_hall.installs << r; };
    s.startDownload = [this](const QUrl &url, const QString &fileName, const QString &folder, bool engine) {
        m_hall.downloads << Download{url, fileName, folder, engine};
        // The entry is appended before the size is read, so ids start at 101: the first download
        // of a test gets 101, the second 102. Tests that clear m_hall.downloads start again at
        // 101.
        return 100 + m_hall.downloads.size();
    };
    s.showNotice = [this](const QString &text) { m_hall.notices << text; };
    s.requestServerId = [this](const QString &package) { m_hall.serverIdRequests << package; };
    s.hashPackage = [this](const QString &path, MorvApkInfo *r,
                           std::function<void(const QString &, MorvApkInfo *)> done) {
        auto *worker = new MorvVarifyMD5(path, r);
        // With the test object as context, a result emitted on the pool thread is queued to the
        // test's thread. done therefore runs only once the event loop turns, never in the middle
        // of a list operation.
        connect(worker, &MorvVarifyMD5::VarifyResult, this,
                [done](const QString &md5, const QPointer<QObject> &handle) {
                    // The handle is null if the record was deleted while its file was being
                    // hashed. done then gets a null record instead of a dangling one.
                    done(md5, static_cast<MorvApkInfo *>(handle.data()));
                });
        // Counted when the file is handed over, not when the result is in, so a test can check it
        // right after the call that asked for the hash.
        ++m_hall.hashes;
        QThreadPool::globalInstance()->start(worker, 0);
    };
    return s;
}

// Both package and version must match, as the index may hold several versions of one game. An
// unknown pair gives an empty string, which callers would otherwise pass on as a path.
QString GameListTest::sample(const QString &package, int versionCode) const {
    for (const QJsonValue &v : m_samples) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("package")).toString() == package &&
            o.value(QStringLiteral("versionCode")).toInt() == versionCode)
            return QStringLiteral(KX_PROGRAM_DIR "/service-data/apks/") + o.value(QStringLiteral("file")).toString();
    }
    return QString();
}

// Returns the path on success and an empty string on failure, so callers compare the result with
// the path they passed. The version name follows the code: 21 gives "21.0".
QString GameListTest::writePackage(const QString &path, const QString &package, quint32 versionCode) const {
    SampleApp app;
    app.packageName = package;
    app.label = QStringLiteral("测试游戏");
    app.versionCode = versionCode;
    app.versionName = QStringLiteral("%1.0").arg(versionCode);
    return ApkWriter::write(app, path) ? path : QString();
}

void GameListTest::findsSkipUninstallingRecords() {
    // Two records share the package com.a and the server id 7, and the one being uninstalled comes
    // first. A find that stopped at the first match would return index 0 instead of 1.
    m_games << record(QStringLiteral("com.a"), ApkState::Uninstalling, 7) << record(QStringLiteral("com.a"), 0, 7)
            << record(QStringLiteral("com.b"), ApkState::UninstallQueued, 8) << record(QStringLiteral("com.c"), 1, 9);
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("com.a")), m_games.at(1));
    QCOMPARE(m_list->findApkByServerId(7), m_games.at(1));
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("com.b")), nullptr);
    QCOMPARE(m_list->findApkByServerId(8), nullptr);
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("COM.C")), nullptr); // exact names only
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("com.c")), m_games.at(3));
    QCOMPARE(m_list->findApkByServerId(404), nullptr);
}

void GameListTest::removeAndClear() {
    // QPointer turns null when its object is deleted, which is how the test sees that removing a
    // record also frees it.
    QPointer<MorvApkInfo> a = record(QStringLiteral("com.a"));
    QPointer<MorvApkInfo> b = record(QStringLiteral("com.b"));
    m_list->addApkInfo(a);
    m_list->addApkInfo(b);
    QCOMPARE(m_hall.items, (QList<MorvApkInfo *>{a, b}));
    m_list->removeApkInfo(a);
    QVERIFY(a.isNull());
    QCOMPARE(m_games, (QList<MorvApkInfo *>{b}));

    // The icon file is made by hand because no download runs here; only its place, given by
    // iconPath(), matters to removeApkIcon().
    QFile icon(m_list->iconPath(b));
    QVERIFY(icon.open(QIODevice::WriteOnly));
    icon.close();
    m_list->removeApkIcon(b);
    QVERIFY(!icon.exists());
    m_list->removeApkIcon(b); // a missing icon is no fault

    m_list->clearApkInfos();
    QVERIFY(b.isNull());
    QVERIFY(m_games.isEmpty());
}

void GameListTest::loadReplacesTheList() {
    QVERIFY(!m_list->loadApkDb()); // no file yet
    m_games << record(QStringLiteral("com.saved"), ApkState::Downloading, 3);
    // The task id is what lets this record come back as Downloading. The next one has none and
    // comes back as DownloadFailed.
    m_games.at(0)->dlidapk = 12;
    // A download that never got a task comes back as a failed one, which the row can retry.
    m_games << record(QStringLiteral("com.stuck"), ApkState::Downloading, 4);
    m_list->saveApkDb();
    // A load deletes the old records and makes new ones, so a record pointer kept from before it
    // is no longer usable.
    QPointer<MorvApkInfo> before = m_games.at(0);
    QVERIFY(m_list->loadApkDb());
    QVERIFY(before.isNull());
    QCOMPARE(m_games.size(), 2);
    QCOMPARE(m_games.at(0)->serverid, 3);
    QCOMPARE(m_games.at(0)->state, qint32(ApkState::Downloading));
    QCOMPARE(m_games.at(1)->state, qint32(ApkState::DownloadFailed));
    QVERIFY(m_hall.items.isEmpty()); // list items come later, with the catalogue's answer
}

void GameListTest::longListIsSavedOverTurnsWithEveryChange() {
    // Enough records that the save takes several turns of the event loop.
    for (int i = 0; i < 5000; ++i)
        m_games << record(QStringLiteral("com.g%1").arg(i), ApkState::Installed, i + 1);
    m_list->saveApkDbSoon();
    // Before it is written: a record goes, another changes, and one comes.
    m_list->removeApkInfo(m_games.at(10));
    // The field is changed directly on the record, which the list cannot notice by itself. The
    // saveApkDbSoon() after it is what asks for this change to be saved.
    m_games.last()->state = ApkState::DownloadFailed;
    m_list->saveApkDbSoon();
    m_list->addApkInfo(record(QStringLiteral("com.late"), ApkState::InstallFailed, 9999));
    m_list->saveApkDbSoon();
    // Reads the file afresh at every call, so the wait below can repeat it until the last save has
    // landed. load() hands over new records, which the lambda has to delete itself.
    const auto saved = [this] {
        QList<MorvApkInfo *> read;
        ApkDbFile::load(m_list->apkDbPath(), &read);
        QStringList lines;
        for (const MorvApkInfo *r : qAsConst(read))
            lines << QStringLiteral("%1 %2").arg(r->packagename).arg(r->state);
        qDeleteAll(read);
        return lines;
    };
    QStringList expected;
    // Built from the list in its final order, so a save that mixed old and new positions would
    // fail as surely as one that lost a record.
    for (const MorvApkInfo *r : qAsConst(m_games))
        expected << QStringLiteral("%1 %2").arg(r->packagename).arg(r->state);
    // 5000 records, less the one removed, plus com.late.
    QCOMPARE(expected.size(), 5000);
    WAIT_COMPARE(saved(), expected, 20000);
}

void GameListTest::unchangedListIsNotWrittenAgain() {
    m_games << record(QStringLiteral("com.a"), ApkState::Installed, 1) << record(QStringLiteral("com.b"), 0, 2);
    m_list->saveApkDb();
    // Deleting the file makes a write visible: if it is there again after a call, that call wrote
    // it. The check for changes compares the list with what was last saved and does not care that
    // the file is gone.
    QVERIFY(QFile::remove(m_list->apkDbPath()));
    m_list->saveApkDbIfChanged();
    QVERIFY(!QFile::exists(m_list->apkDbPath()));
    // Any field the file holds counts, and so does the order.
    const QVector<std::function<void()>> changes = {
        [this] { m_games.at(0)->state = ApkState::DownloadFailed; },
        [this] { m_games.at(1)->localSource = QStringLiteral("/d/b.apk"); },
        [this] { m_games.at(1)->installtime = QTime(1, 2, 3); },
        [this] { m_games.move(0, 1); },
    };
    // The changes build on one another. After each, the first call must write the file and the
    // second must not, which shows that a write also renews the state later calls compare with.
    for (const auto &change : changes) {
        change();
        m_list->saveApkDbIfChanged();
        QVERIFY(QFile::exists(m_list->apkDbPath()));
        QVERIFY(QFile::remove(m_list->apkDbPath()));
        m_list->saveApkDbIfChanged();
        QVERIFY(!QFile::exists(m_list->apkDbPath()));
    }
    // A save that waits is written, changed or not.
    m_list->saveApkDbSoon();
    m_list->saveApkDbIfChanged();
    QVERIFY(QFile::exists(m_list->apkDbPath()));
}

void GameListTest::listTheDiskRefusedIsWrittenAtQuit() {
    // The disk refuses the first write (full, say); nothing changes afterwards.
    int commits = 0; // the writer's thread only
    // This commit function refuses the first write and passes later ones to the normal
    // replacement. Only the writer runs it, so the counter needs no lock.
    OrderedFileWriter writer([&commits](const QString &path, const QByteArray &content, QString *error) {
        if (++commits == 1) {
            *error = QStringLiteral("no space left");
            return false;
        }
        return OrderedFileWriter::replaceFile(path, content, error);
    });
    // services() returns a fresh set, so giving this one a writer leaves m_list as it was. The
    // writer is declared before the list that uses it and is therefore destroyed after it.
    GameList::Services through = services();
    through.fileWriter = &writer;
    QList<MorvApkInfo *> games{record(QStringLiteral("com.a"), ApkState::Installed, 1)};
    GameList list(games, through);
    list.saveApkDb();
    // The list must not take the handed-over content for saved: it can learn only from the writer
    // that the write failed.
    QVERIFY(!writer.isOnDisk(list.apkDbPath()));
    QVERIFY(!QFile::exists(list.apkDbPath()));
    // The quit's save writes it, though the list is as last handed over.
    list.saveApkDbIfChanged();
    QVERIFY(writer.isOnDisk(list.apkDbPath()));
    QFile file(list.apkDbPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("packagename=\"com.a\""));
    file.close();
    // Once there, an unchanged list is left alone again.
    QVERIFY(QFile::remove(list.apkDbPath()));
    list.saveApkDbIfChanged();
    // Waits for the writer before looking. Otherwise a write handed over by mistake might still be
    // on its way, and the missing file would prove nothing.
    writer.waitForWritten();
    QVERIFY(!QFile::exists(list.apkDbPath()));
    // cleanup() knows only m_list, so the records of this local list have to be deleted here.
    list.clearApkInfos();
}

void GameListTest::savesWaitedForFollowTheirList() {
    // A store pick's download starts once a save that holds the new record has been handed to
    // the writer; a second pick meanwhile waits for a save that holds its own, in their order.
    OrderedFileWriter writer;
    GameList::Services through = services();
    through.fileWriter = &writer;
    QList<MorvApkInfo *> games;
    GameList list(games, through);
    // Enough records that a save takes several turns of the event loop.
    for (int i = 0; i < 5000; ++i)
        games << record(QStringLiteral("com.g%1").arg(i), ApkState::Installed, i + 1);
    // This save is already under way, without either pick, when the picks arrive. Neither wait may
    // be ended by it.
    list.saveApkDbSoon();
    QStringList onDisk; // at each wait's end, the picks the file holds
    // A wait ends when its save has been handed to the writer, which may be before the file is
    // replaced. waitForWritten() closes that gap, so the file read here is the one from that save.
    const auto picksOnDisk = [&] {
        writer.waitForWritten();
        QList<MorvApkInfo *> read;
        ApkDbFile::load(list.apkDbPath(), &read);
        QStringList picks;
        for (const MorvApkInfo *r : qAsConst(read))
            if (r->packagename.startsWith(QLatin1String("com.pick")))
                picks << r->packagename;
        qDeleteAll(read);
        onDisk << picks.join(QLatin1Char('+'));
    };
    list.addApkInfo(record(QStringLiteral("com.pick.a"), ApkState::Downloading));
    list.saveApkDbThen(picksOnDisk);
    // The second pick joins before the event loop has turned, yet the first wait must still find
    // com.pick.a alone on disk. Each wait thus gets a save of its own, and the second one's holds
    // both picks.
    list.addApkInfo(record(QStringLiteral("com.pick.b"), ApkState::Downloading));
    list.saveApkDbThen(picksOnDisk);
    // Saves move on only while the event loop runs, so the test turns it in steps of 20 ms. The
    // deadline makes a callback that never comes fail the comparison below instead of hanging.
    QDeadlineTimer deadline(kPeerWaitMs);
    while (onDisk.size() < 2 && !deadline.hasExpired())
        QTest::qWait(20);
    QCOMPARE(onDisk, (QStringList{QStringLiteral("com.pick.a"), QStringLiteral("com.pick.a+com.pick.b")}));
    QVERIFY(!list.saveIsDue());
    list.clearApkInfos();
}

void GameListTest::clearedListIsNotWrittenAtItsEnd() {
    m_games << record(QStringLiteral("com.a"), ApkState::Installed, 1) << record(QStringLiteral("com.b"), 0, 2);
    m_list->saveApkDb();
    // A save is asked for, then the list is cleared before it is written (a load starts over).
    m_games.at(0)->state = ApkState::DownloadFailed;
    m_list->saveApkDbSoon();
    // Clearing must also drop the save that is due. Written later, it would replace the two saved
    // records with an empty list.
    m_list->clearApkInfos();
    QVERIFY(!m_list->saveIsDue());
    m_list.reset();
    QList<MorvApkInfo *> read;
    // The path is spelled out because the list that could name it is gone: its destructor is the
    // last chance for a wrong write, so the file is read after it.
    ApkDbFile::load(m_dir->filePath(QStringLiteral("xml/apkdb.xml")), &read);
    QCOMPARE(read.size(), 2);
    qDeleteAll(read);
    // cleanup() calls into m_list, so a list has to exist again when the test ends.
    m_list = std::make_unique<GameList>(m_games, services());
}

void GameListTest::listAsReadIsNotWrittenAgain_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("rewritten");
    // Not as a save writes it: no declaration, no indentation.
    QTest::newRow("read whole") << QByteArray("<root><apk packagename=\"com.a\" state=\"0\" serverid=\"3\"/></root>")
                                << false;
    // A damaged file is kept aside and replaced by what was read of it.
    QTest::newRow("damaged") << QByteArray("<root><apk packagename=\"com.a\" state=\"0\"/><apk packagename=") << true;
}

// The content is written by hand in a form no save produces. Any rewrite, even one with the same
// records, changes the bytes, so comparing them shows whether the file was touched.
void GameListTest::listAsReadIsNotWrittenAgain() {
    QFETCH(QByteArray, content);
    QFETCH(bool, rewritten);
    QFile file(m_list->apkDbPath());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    QVERIFY(m_list->loadApkDb());
    // Both rows yield one record. In the damaged one the second element breaks off inside an
    // attribute and is left out, while the load still counts as done.
    QCOMPARE(m_games.size(), 1);
    m_list->saveApkDbIfChanged();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll() != content, rewritten);
    file.close();
    // A change after the read is written.
    m_games.at(0)->state = ApkState::InstallFailed;
    m_list->saveApkDbIfChanged();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 11 is the number under which InstallFailed is stored in the file.
    QVERIFY(file.readAll().contains("state=\"11\""));
}

void GameListTest::listIsReadOverTurns() {
    QList<bool> results;
    m_list->loadApkDbSliced([&results](bool loaded) { results << loaded; });
    // Compared without turning the event loop, so the callback must already have run inside the
    // call.
    QCOMPARE(results, QList<bool>{false}); // no file: at once
    for (int i = 0; i < 3000; ++i)
        m_games << record(QStringLiteral("com.g%1").arg(i), ApkState::InstallFailed, i + 1);
    m_list->saveApkDb();
    m_list->clearApkInfos();
    // A load dropped by a change of the list ends without a word (unless it was done within the
    // call, as a short one may be); the next one reads the list.
    int dropped = 0;
    m_list->loadApkDbSliced([&dropped](bool) { ++dropped; });
    // Remembers whether the first load ended within its call. The later comparison allows for that
    // and fails only if its callback comes after the list was cleared.
    const int doneAtOnce = dropped;
    m_list->clearApkInfos();
    results.clear();
    m_list->loadApkDbSliced([&results](bool loaded) { results << loaded; });
    // Exactly one true is expected: the second load reports once, and the dropped one has its own
    // counter.
    WAIT_COMPARE(results, QList<bool>{true}, 20000);
    QCOMPARE(dropped, doneAtOnce);
    QCOMPARE(m_games.size(), 3000);
    QCOMPARE(m_games.at(2999)->packagename, QStringLiteral("com.g2999"));
    // Server ids were given as i + 1, so id 3000 belongs to index 2999.
    QCOMPARE(m_list->findApkByServerId(3000), m_games.at(2999));
    // Found by package as read, and after the list changes.
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("com.g2999")), m_games.at(2999));
    MorvApkInfo *first = m_games.at(0);
    // Removing index 1 moves every later record down by one: com.g2999 goes from 2999 to 2998. A
    // lookup that kept old positions would now return a neighbour or run past the end.
    m_list->removeApkInfo(m_games.at(1));
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("com.g1")), nullptr);
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("com.g0")), first);
    QCOMPARE(m_list->findApkByPackage(QStringLiteral("com.g2999")), m_games.at(2998));
    // The removal above is a change, so it is saved first. Without this the final check would find
    // a write that is due.
    m_list->saveApkDb();
    // As read, the list needs no writing.
    QVERIFY(QFile::remove(m_list->apkDbPath()));
    m_list->saveApkDbIfChanged();
    QVERIFY(!QFile::exists(m_list->apkDbPath()));
}

// A package the list does not know takes the full path: a new record, a row, an install and a
// request for its server id, which stays 0 until an answer comes.
void GameListTest::localFileAddsANewGame() {
    const QString path = sample(QStringLiteral("com.kestrix.sample.dragonrider"), 12);
    QVERIFY(!path.isEmpty());
    MorvApkInfo *game = m_list->addApkFromLocalFile(path, false, true);
    QVERIFY(game);
    QCOMPARE(m_games, (QList<MorvApkInfo *>{game}));
    QCOMPARE(m_hall.items, (QList<MorvApkInfo *>{game}));
    QCOMPARE(m_hall.installs, (QList<MorvApkInfo *>{game}));
    QCOMPARE(m_hall.serverIdRequests, QStringList{QStringLiteral("com.kestrix.sample.dragonrider")});
    QCOMPARE(game->localSource, path);
    QCOMPARE(game->name, QStringLiteral("驭龙骑士"));
    QCOMPARE(game->versioncode, 12);
    QVERIFY(!game->activity.isEmpty());
    QCOMPARE(game->serverid, 0);
    QVERIFY(QFileInfo(m_list->iconPath(game)).size() > 0); // the icon came out of the package
    QVERIFY(m_hall.notices.isEmpty());
}

void GameListTest::localFileThatIsNoPackageIsRefusedAloud_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("skipBusyCheck"); // the hall's own download: fetched again, in silence
    for (const char *kind : {"text", "empty", "zip without manifest", "folder"})
        QTest::newRow(kind) << QString::fromLatin1(kind) << false;
    QTest::newRow("downloaded text") << QStringLiteral("text") << true;
}

void GameListTest::localFileThatIsNoPackageIsRefusedAloud() {
    QFETCH(QString, kind);
    QFETCH(bool, skipBusyCheck);
    const QString path = m_dir->filePath(QStringLiteral("坏的 %1.apk").arg(kind));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        // Stays empty for the "empty" row, which gives a file of zero bytes.
        QByteArray content;
        if (kind == QLatin1String("text"))
            content = "not a package";
        else if (kind == QLatin1String("zip without manifest"))
            content = ApkWriter::zip({{QStringLiteral("classes.dex"), QByteArray("dex\n035")}});
        // The file object ends with this block, which flushes and closes the file before the list
        // reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), qint64(content.size()));
    }
    QCOMPARE(m_list->addApkFromLocalFile(path, skipBusyCheck, true), nullptr);
    // A refusal must leave no trace: no record, no install and no request for a server id.
    QVERIFY(m_games.isEmpty() && m_hall.installs.isEmpty() && m_hall.serverIdRequests.isEmpty());
    if (skipBusyCheck) {
        QVERIFY(m_hall.notices.isEmpty());
        return;
    }
    QCOMPARE(m_hall.notices.size(), 1);
    QVERIFY2(m_hall.notices.at(0).contains(QFileInfo(path).fileName()), qPrintable(m_hall.notices.at(0)));
    QVERIFY2(m_hall.notices.at(0).contains(QStringLiteral("无法添加")), qPrintable(m_hall.notices.at(0)));
}

// While a download or an install is under way, or the game runs, the record must not be changed
// under it. Other states let the local package take over the record.
void GameListTest::localFileOfAListedGame_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("skipBusyCheck");
    QTest::addColumn<QString>("notice"); // empty: the package replaces the listed one
    const QString wait = QStringLiteral("请等待安装完成");
    const QString running = QStringLiteral("游戏运行中，请关闭后再安装");
    QTest::newRow("downloading") << int(ApkState::Downloading) << false << wait;
    QTest::newRow("installing") << int(ApkState::Installing) << false << wait;
    QTest::newRow("install queued") << int(ApkState::InstallQueued) << false << wait;
    QTest::newRow("running") << int(ApkState::Running) << false << running;
    QTest::newRow("update available") << int(ApkState::UpdateAvailable) << false << QString();
    QTest::newRow("download failed") << int(ApkState::DownloadFailed) << false << QString();
    QTest::newRow("installed") << int(ApkState::Installed) << false << QString();
    // The state is that of the first row, which is refused. Only skipBusyCheck differs, since a
    // package that has just been downloaded finds its own record still marked as Downloading.
    QTest::newRow("downloaded package") << int(ApkState::Downloading) << true << QString();
}

void GameListTest::localFileOfAListedGame() {
    QFETCH(int, state);
    QFETCH(bool, skipBusyCheck);
    QFETCH(QString, notice);
    MorvApkInfo *listed = record(QStringLiteral("com.kestrix.sample.starfleet"), state, 1);
    listed->name = QStringLiteral("目录里的名字");
    listed->icon = QStringLiteral("http://host/icon.png");
    listed->md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The listed version is 3 and the package holds 4, so the checks below can tell whether the
    // record was updated or left alone.
    listed->versioncode = 3;
    listed->dlidapk = 5;
    m_games << listed;
    const QString path = sample(QStringLiteral("com.kestrix.sample.starfleet"), 4);

    MorvApkInfo *result = m_list->addApkFromLocalFile(path, skipBusyCheck, true);
    // Either way the package is matched to the listed record, and no second one is added.
    QCOMPARE(m_games, (QList<MorvApkInfo *>{listed}));
    QVERIFY(m_hall.serverIdRequests.isEmpty());
    QVERIFY(QFile::exists(m_list->iconPath(listed))); // the icon is refreshed in every case
    if (!notice.isEmpty()) {
        QCOMPARE(result, nullptr);
        QCOMPARE(m_hall.notices, QStringList{notice});
        // A refused package leaves the record as it was, though its icon file has already been
        // refreshed.
        QCOMPARE(listed->state, state);
        QCOMPARE(listed->versioncode, 3);
        QVERIFY(listed->localSource.isEmpty());
        QVERIFY(m_hall.installs.isEmpty());
        return;
    }
    QCOMPARE(result, listed);
    QVERIFY(m_hall.notices.isEmpty());
    QCOMPARE(m_hall.installs, (QList<MorvApkInfo *>{listed}));
    // The doInstall callback here only notes the call, so this state was set by the list itself
    // when it took the package over.
    QCOMPARE(listed->state, qint32(ApkState::Installed));
    QCOMPARE(listed->versioncode, 4);
    QCOMPARE(listed->version, QStringLiteral("1.3.0"));
    QCOMPARE(listed->localSource, path);
    QCOMPARE(qint64(listed->size), QFileInfo(path).size());
    QVERIFY(!listed->activity.isEmpty());
    // Its catalogue identity and tasks stay.
    QCOMPARE(listed->name, QStringLiteral("目录里的名字"));
    QCOMPARE(listed->icon, QStringLiteral("http://host/icon.png"));
    QCOMPARE(listed->md5, QStringLiteral("0123456789abcdef0123456789abcdef"));
    QCOMPARE(listed->serverid, 1);
    QCOMPARE(listed->dlidapk, 5);
    // The change goes to the file as every change of the list does: soon, over turns of the loop.
    QVERIFY(m_list->saveIsDue());
    // The loop has to turn for the save to go forward. Once saveIsDue() is false the file can be
    // read and must hold version 4.
    QDeadlineTimer deadline(kPeerWaitMs);
    while (m_list->saveIsDue() && !deadline.hasExpired())
        QTest::qWait(20);
    QFile db(m_list->apkDbPath());
    QVERIFY(db.open(QIODevice::ReadOnly));
    QVERIFY(db.readAll().contains("versioncode=\"4\""));
}

// A record being uninstalled is passed over by the finds, so the same package counts as new. Both
// records stay in the list side by side, and only the new one is installed.
void GameListTest::localFileBesideAnUninstallingRecordAddsAnother() {
    MorvApkInfo *leaving = record(QStringLiteral("com.kestrix.sample.racer"), ApkState::Uninstalling);
    m_games << leaving;
    MorvApkInfo *game =
        m_list->addApkFromLocalFile(sample(QStringLiteral("com.kestrix.sample.racer"), 21), false, true);
    QVERIFY(game && game != leaving);
    QCOMPARE(m_games, (QList<MorvApkInfo *>{leaving, game}));
    QCOMPARE(m_hall.installs, (QList<MorvApkInfo *>{game}));
}

void GameListTest::downloadStartsIconAndPackage() {
    auto *pick = record(QStringLiteral("com.kestrix.sample.kingdom"), ApkState::Installed, 5);
    pick->icon = QStringLiteral("http://127.0.0.1:1/apks/kingdom.png");
    pick->serverSource = QStringLiteral("http://127.0.0.1:1/apks/com.kestrix.sample.kingdom-5.apk");
    pick->versioncode = 5;
    m_hall.useEngine = true;
    // A second is taken off so that a start time stored a little coarser than the clock still
    // passes.
    const QTime before = QTime::currentTime().addSecs(-1);
    m_list->startGameDownload(pick);

    QCOMPARE(m_games, (QList<MorvApkInfo *>{pick}));
    QCOMPARE(m_hall.items, (QList<MorvApkInfo *>{pick}));
    QCOMPARE(pick->state, qint32(ApkState::Downloading));
    QVERIFY(pick->installtime >= before);
    // The icon is asked for first and the package second, which fixes their ids at 101 and 102.
    QCOMPARE(m_hall.downloads.size(), 2);
    const Download icon = m_hall.downloads.at(0);
    QCOMPARE(icon.url, QUrl(pick->icon));
    QCOMPARE(icon.fileName, pick->packagename);
    QCOMPARE(icon.folder, m_dir->filePath(QStringLiteral("icon")));
    QCOMPARE(icon.engine, false); // icons always come through the own downloader
    QCOMPARE(pick->dlidicon, 101);
    const Download package = m_hall.downloads.at(1);
    QCOMPARE(package.url, QUrl(pick->serverSource));
    QCOMPARE(package.fileName, QStringLiteral("com.kestrix.sample.kingdom.apk"));
    QCOMPARE(package.folder, QString()); // the download folder
    QCOMPARE(package.engine, true);
    QCOMPARE(pick->dlidapk, 102);
    // localSource names the file before it has arrived, so its being set does not mean that the
    // package is there.
    QCOMPARE(pick->localSource, m_dir->filePath(QStringLiteral("EmuDownloadedFiles/com.kestrix.sample.kingdom.apk")));
    QVERIFY(m_hall.installs.isEmpty());

    // A restart of the same listed game adds no second record.
    m_list->startGameDownload(pick);
    QCOMPARE(m_games.size(), 1);
}

void GameListTest::downloadKeepsAnIconOfAnEarlierDownload() {
    auto *game = record(QStringLiteral("com.kestrix.sample.blocks"), ApkState::DownloadFailed, 6);
    game->icon = QStringLiteral("http://127.0.0.1:1/blocks.png");
    m_games << game;
    QFile icon(m_list->iconPath(game));
    QVERIFY(icon.open(QIODevice::WriteOnly));
    icon.write("png");
    icon.close();

    // dlidapk set: the icon is kept and announced at once.
    game->dlidapk = 9;
    // The spy must be in place before the start, because the kept icon is announced within the
    // call.
    QSignalSpy finished(game, &MorvApkInfo::IconDownloadFinished);
    m_list->startGameDownload(game);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_hall.downloads.size(), 1);
    QCOMPARE(m_hall.downloads.at(0).fileName, QStringLiteral("com.kestrix.sample.blocks.apk"));
    QVERIFY(icon.exists());

    // No earlier package download: the icon is fetched anew.
    m_hall.downloads.clear();
    // The start above gave the record task 101, so the id has to be put back to 0 to stand for a
    // game never downloaded before.
    game->dlidapk = 0;
    game->localSource.clear();
    m_list->startGameDownload(game);
    // Still one signal, from the first start. This time the old icon file is deleted and nothing
    // is announced, as the new icon is only asked for.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!icon.exists());
    QCOMPARE(m_hall.downloads.size(), 2);
    QCOMPARE(m_hall.downloads.at(0).fileName, game->packagename);
}

// The game is listed at version 21. A package in place is good enough from that version up, so 21
// and 22 are reused and 20 is not. A higher version does not help if the package name differs.
void GameListTest::downloadReusesAPackageInPlace_data() {
    QTest::addColumn<QString>("filePackage"); // empty: a file that is no package
    QTest::addColumn<int>("fileVersion");
    QTest::addColumn<bool>("reused");
    const QString racer = QStringLiteral("com.kestrix.sample.racer");
    QTest::newRow("same version") << racer << 21 << true;
    QTest::newRow("higher version") << racer << 22 << true;
    QTest::newRow("lower version") << racer << 20 << false;
    QTest::newRow("no package") << QString() << 0 << false;
    QTest::newRow("another game's package") << QStringLiteral("com.kestrix.sample.other") << 30 << false;
}

void GameListTest::downloadReusesAPackageInPlace() {
    QFETCH(QString, filePackage);
    QFETCH(int, fileVersion);
    QFETCH(bool, reused);
    // No MD5 is set on this record, so the decision falls within startGameDownload() and can be
    // checked right after it, without waiting for a hash.
    auto *game = record(QStringLiteral("com.kestrix.sample.racer"), ApkState::UpdateAvailable, 4);
    game->versioncode = 21;
    game->serverSource = QStringLiteral("http://127.0.0.1:1/racer.apk");
    game->dlidapk = 3;
    m_games << game;
    const QString inPlace = m_dir->filePath(QStringLiteral("EmuDownloadedFiles/com.kestrix.sample.racer.apk"));
    if (filePackage.isEmpty()) {
        // Goes out of scope with this block, so the half file is closed before the list looks at
        // it or deletes it.
        QFile f(inPlace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("half a download");
    } else {
        QCOMPARE(writePackage(inPlace, filePackage, quint32(fileVersion)), inPlace);
    }

    m_list->startGameDownload(game);
    QCOMPARE(game->localSource, inPlace);
    if (reused) {
        QCOMPARE(m_hall.installs, (QList<MorvApkInfo *>{game}));
        QCOMPARE(game->state, qint32(ApkState::Installed));
        // The record takes its version from the file: with 22 in place the listed 21 becomes 22.
        QCOMPARE(game->versioncode, fileVersion);
        QVERIFY(QFile::exists(inPlace));
        // An icon download may still have been noted, so the test only rules out one for the
        // package.
        QVERIFY(m_hall.downloads.isEmpty() ||
                m_hall.downloads.last().fileName != QStringLiteral("com.kestrix.sample.racer.apk"));
    } else {
        QVERIFY(m_hall.installs.isEmpty());
        // The unusable file is deleted as the download starts, so a later start cannot mistake it
        // for the new package.
        QVERIFY(!QFile::exists(inPlace));
        QCOMPARE(game->state, qint32(ApkState::Downloading));
        QCOMPARE(m_hall.downloads.last().fileName, QStringLiteral("com.kestrix.sample.racer.apk"));
    }
    QCOMPARE(m_games.size(), 1);
}

void GameListTest::reusedPackageIsCheckedFirst_data() {
    QTest::addColumn<QString>("expected"); // "right", "RIGHT" (upper case) or a wrong MD5
    QTest::addColumn<bool>("reused");
    QTest::newRow("matching") << QStringLiteral("right") << true;
    QTest::newRow("matching in upper case") << QStringLiteral("RIGHT") << true;
    QTest::newRow("wrong") << QStringLiteral("0123456789abcdef0123456789abcdef") << false;
}

void GameListTest::reusedPackageIsCheckedFirst() {
    // A package left in the download folder (say, by a hall that went while hashing it) is
    // installed only once it matches the catalogue's MD5; otherwise it is fetched anew.
    QFETCH(QString, expected);
    QFETCH(bool, reused);
    auto *game = record(QStringLiteral("com.kestrix.sample.racer"), ApkState::DownloadPaused, 4);
    game->versioncode = 21;
    game->serverSource = QStringLiteral("http://127.0.0.1:1/racer.apk");
    m_games << game;
    const QString inPlace = m_dir->filePath(QStringLiteral("EmuDownloadedFiles/com.kestrix.sample.racer.apk"));
    QCOMPARE(writePackage(inPlace, game->packagename, 21), inPlace);
    QFile file(inPlace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // toHex() gives lower case, so the "RIGHT" row shows that the comparison with the catalogue's
    // value ignores case.
    const QString right =
        QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    file.close();
    game->md5 = expected == QLatin1String("right")   ? right
                : expected == QLatin1String("RIGHT") ? right.toUpper()
                                                     : expected;

    m_list->startGameDownload(game);
    // The hash is asked for within the call, but its result needs the event loop, which has not
    // turned yet. Until it is in, the package is neither installed nor fetched again.
    QCOMPARE(m_hall.hashes, 1);
    QVERIFY(m_hall.installs.isEmpty()); // not before the check
    // Counts by file name, because an icon download would land in the same list under the bare
    // package name.
    const auto packageDownloads = [this] {
        return int(std::count_if(m_hall.downloads.begin(), m_hall.downloads.end(), [](const Download &d) {
            return d.fileName == QLatin1String("com.kestrix.sample.racer.apk");
        }));
    };
    QCOMPARE(packageDownloads(), 0);
    if (reused) {
        WAIT_COMPARE(m_hall.installs, (QList<MorvApkInfo *>{game}), kHashWaitMs);
        QCOMPARE(game->state, qint32(ApkState::Installed));
        QVERIFY(QFile::exists(inPlace));
        QCOMPARE(packageDownloads(), 0);
    } else {
        WAIT_COMPARE(packageDownloads(), 1, kHashWaitMs);
        QVERIFY(m_hall.installs.isEmpty());
        QVERIFY(!QFile::exists(inPlace));
        QCOMPARE(game->state, qint32(ApkState::Downloading));
        // The package is the last download noted, so its id is 100 plus their number. The record
        // must carry this new id for the download to be traced back to it.
        QCOMPARE(game->dlidapk, 100 + m_hall.downloads.size());
        QCOMPARE(m_hall.downloads.last().url, QUrl(game->serverSource));
    }
}

void GameListTest::downloadNextToAnExistingLocalSource() {
    // A game added from a file elsewhere gets its download beside that file, and localSource
    // names the file that arrives there, not the one it was added from.
    const QString elsewhere = m_dir->filePath(QStringLiteral("mine"));
    QVERIFY(QDir().mkpath(elsewhere));
    auto *game = record(QStringLiteral("com.kestrix.sample.fruitmatch"), ApkState::DownloadFailed, 3);
    // Only the folder of this path counts: no such file exists, and the download gets the
    // package's name, not this one.
    game->localSource = elsewhere + QStringLiteral("/fruit copy.apk");
    game->versioncode = 7;
    game->serverSource = QStringLiteral("http://127.0.0.1:1/fruit.apk");
    m_games << game;
    // A package already in the download folder is not the target and is left alone.
    const QString inDownloads = m_dir->filePath(QStringLiteral("EmuDownloadedFiles/com.kestrix.sample.fruitmatch.apk"));
    QCOMPARE(writePackage(inDownloads, game->packagename, 7), inDownloads);

    m_list->startGameDownload(game);
    // The target is built from the folder of the old localSource and the package name with ".apk"
    // added.
    const QString target = elsewhere + QStringLiteral("/com.kestrix.sample.fruitmatch.apk");
    QCOMPARE(game->localSource, target);
    QVERIFY(m_hall.installs.isEmpty());
    QCOMPARE(m_hall.downloads.last().folder, elsewhere);
    QCOMPARE(m_hall.downloads.last().fileName, QStringLiteral("com.kestrix.sample.fruitmatch.apk"));
    QVERIFY(QFile::exists(inDownloads));

    // Once a good package lies at the target, the next start installs it from there.
    QCOMPARE(writePackage(target, game->packagename, 7), target);
    m_hall.downloads.clear();
    m_list->startGameDownload(game);
    QCOMPARE(m_hall.installs, (QList<MorvApkInfo *>{game}));
    QCOMPARE(game->localSource, target);
    // Package downloads are named with ".apk" at the end and icon downloads are not, so an icon
    // fetched here does not fail the check.
    QVERIFY(std::none_of(m_hall.downloads.begin(), m_hall.downloads.end(),
                         [](const Download &d) { return d.fileName.endsWith(QLatin1String(".apk")); }));
}

// This main creates a core application without a user interface. The tests need its event loop for
// sliced saves and loads and for hash results queued from the pool.
QTEST_GUILESS_MAIN(GameListTest)
#include "tst_GameList.moc"
