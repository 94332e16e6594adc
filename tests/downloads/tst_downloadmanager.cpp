// The download manager with both engines against the local service: task ids and
// download.xml, resume (also after the process was killed), errors of either engine and what
// the owner may do from inside a report.
#include "DownloadFixtures.h"
#include "DownloadListFile.h"
#include "DownloadManager.h"
#include "OrderedFileWriter.h"
#include "PlainHttpServer.h"
#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "TestWait.h"
#include "XLDLImpl.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// QtTest keeps the values of a data column as QVariant, so a Fault needs a metatype before
// stalledTransferFailsAndResumes_data can use it in a column.
Q_DECLARE_METATYPE(LocalService::Fault)

namespace {

// The build supplies the folder as a string literal, joined with the name at compile time;
// initTestCase checks that the library is really there.
const QString kEnginePath = QStringLiteral(KX_PROGRAM_DIR "/libxldl.so");
// Limit of a wait for a transfer's outcome, generous for a slow machine: each wait ends once it is there.
constexpr int kTransferTimeoutMs = 120000;
// 64 bits wide, so sizes built from it have the type QFileInfo::size() returns, which QCOMPARE
// wants to be the same on both sides.
constexpr qint64 kMiB = 1024 * 1024;

// Called from the _data function of each test that must hold for both downloaders; the test then
// fetches "useEngine" and hands it to start().
void addEngineRows() {
    QTest::addColumn<bool>("useEngine");
    QTest::newRow("own HTTP downloader") << false;
    QTest::newRow("download engine") << true;
}

// Resident memory of this process.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   20480 kB" loses its six-character label and then the padding;
        // the first word left, 20480, is the result.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The defaults describe a fault that changes nothing: the tests pass status 0 where the file
// itself is to be served, and -1 means no cut. With count 1 the first request uses the fault up,
// so a second start gets the ordinary answer; tests pass 0 where it has to last for several
// requests.
LocalService::Fault fault(int status, qint64 truncateAfter = -1, int delayMs = 0, int count = 1) {
    return LocalService::Fault{status, truncateAfter, delayMs, false, count};
}

} // namespace

// Each test runs a real manager against one service shared by the whole run, in a work folder of
// its own. The usual path is serve() for the file and its address, setFault() for the trouble,
// makeManager() and start(), then waits on the RecordingDelegate's vectors while the event loop
// turns. What is on disk is checked through the download folder and download.xml, and what went
// over the network through the service's log.
class TestDownloadManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void idsStartAtOneAndGrowAcrossRestarts();
    void idsStayAboveEveryListedTask();
    void brokenListIsKeptAside_data();
    void brokenListIsKeptAside();
    void listFileShape();
    void listDropsCharactersXmlCannotCarry_data();
    void listDropsCharactersXmlCannotCarry();
    void largeFileByteExact_data();
    void largeFileByteExact();
    void resumeAfterKill_data();
    void resumeAfterKill();
    void failedDownloadResumesAtNextStart_data();
    void failedDownloadResumesAtNextStart();
    void stalledTransferFailsAndResumes_data();
    void stalledTransferFailsAndResumes();
    void busyOwnerKeepsMemoryBounded();
    void httpFailureKeepsTask_data();
    void httpFailureKeepsTask();
    void wholeFileAnswerToRangeRestarts();
    void noLengthNoRunningProgress();
    void unsatisfiableRangeRestartsFromZero();
    void staleTmpWithoutTaskStartsOver();
    void resumeOnlyForSameTarget_data();
    void resumeOnlyForSameTarget();
    void secondStartOfRunningTask_data();
    void secondStartOfRunningTask();
    void finishPlacesFile_data();
    void finishPlacesFile();
    void linksAtPartialNamesAreReplaced_data();
    void linksAtPartialNamesAreReplaced();
    void enginePendingSwitchesToHttp();
    void engineFailureReportedOnce();
    void engineWithoutTaskReportedOnce_data();
    void engineWithoutTaskReportedOnce();
    void stopInsideProgress_data();
    void stopInsideProgress();
    void stopInsideError();
    void stopAllRemovesEverything();
    void shutdownWritesPendingChanges();
    void saveSlowToReachTheDiskHoldsNothing();
    void newTaskReplacesOlderOnesOfItsTarget();
    void refusedStarts_data();
    void refusedStarts();

private:
    std::unique_ptr<DownloadManager> makeManager(RecordingDelegate *owner);
    QUrl serve(const QString &name, qint64 size);
    QString servedPath(const QString &name) const { return m_service->filesRoot() + QLatin1Char('/') + name; }
    // Reads the file anew at each call, so a wait can poll it. A list that does not exist yet
    // gives empty text, which contains no task either.
    QString listText() const { return QString::fromUtf8(DownloadFixtures::readAll(m_dataDir + "/download.xml")); }
    // Leaves task 1 for `name` with the first `bytes` of the file in its .tmp.
    void cutShort(RecordingDelegate *owner, DownloadManager *manager, const QUrl &url, const QString &name,
                  qint64 bytes);

    // Declared before the service and so destroyed after it; initTestCase also creates the two in
    // this order.
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<LocalService> m_service;
    // Replaced by init() for each test, which removes the folder of the test before. The managers
    // are locals of the tests and gone by then.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_downloadDir;
    QString m_dataDir;
};

void TestDownloadManager::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
    m_service = std::make_unique<LocalService>();
    // A failed check in initTestCase makes QtTest skip all the tests, so none of them runs without
    // the service or the engine library.
    QVERIFY(m_service->start());
    QVERIFY(QFileInfo::exists(kEnginePath));
}

void TestDownloadManager::init() {
    m_work = std::make_unique<QTemporaryDir>();
    // The two folders lie side by side, so download.xml does not turn up when a test compares the
    // files of the download folder with an exact list.
    m_downloadDir = m_work->filePath(QStringLiteral("EmuDownloadedFiles"));
    m_dataDir = m_work->filePath(QStringLiteral("xml"));
    QDir().mkpath(m_downloadDir);
    QDir().mkpath(m_dataDir);
}

void TestDownloadManager::cleanup() {
    m_service->clearFaults();
    m_service->clearLog();
    // The service outlives the test, so its files, faults and log must not reach the next one.
    // removeRecursively takes the root folder itself away as well, hence the mkpath after it.
    QDir(m_service->filesRoot()).removeRecursively();
    QDir().mkpath(m_service->filesRoot());
}

// The manager keeps a plain pointer to the owner. Tests therefore declare the delegate before the
// manager, so that the manager is destroyed first. It is handed a new engine on each call, so two
// managers in one test share only what is on disk.
std::unique_ptr<DownloadManager> TestDownloadManager::makeManager(RecordingDelegate *owner) {
    return std::make_unique<DownloadManager>(owner, new XLDLImpl(kEnginePath));
}

// The name may contain folders, as "absent/1game.apk" does; they are made first. The size doubles
// as seed, so files of different sizes differ in their common part too, and bytes mixed up between
// them show. If the file cannot be written, the address is empty.
QUrl TestDownloadManager::serve(const QString &name, qint64 size) {
    QDir().mkpath(QFileInfo(servedPath(name)).absolutePath());
    if (!DownloadFixtures::writeFile(servedPath(name), size, quint32(size)))
        return {};
    return QUrl(QStringLiteral("http://%1/%2").arg(m_service->host(), name));
}

void TestDownloadManager::cutShort(RecordingDelegate *owner, DownloadManager *manager, const QUrl &url,
                                   const QString &name, qint64 bytes) {
    // The service hangs up after `bytes` bytes, which the HTTP downloader reports as a closed
    // connection. The expected id 1 means that this has to be the first start on an empty list.
    QVERIFY(m_service->setFault(url.path(), fault(0, bytes)));
    QCOMPARE(manager->start(url, name, QString(), false), 1);
    WAIT_COMPARE(owner->errors.size(), 1, kTransferTimeoutMs);
    QCOMPARE(owner->errors.at(0).code, int(QNetworkReply::RemoteHostClosedError));
    QCOMPARE(QFileInfo(m_downloadDir + "/" + name + ".tmp").size(), bytes);
    // The caller counts errors and requests of its own run from zero, so those of the broken one
    // must go.
    owner->errors.clear();
    m_service->clearLog();
}

void TestDownloadManager::idsStartAtOneAndGrowAcrossRestarts() {
    const QUrl url = serve(QStringLiteral("small.bin"), 1000);
    {
        RecordingDelegate owner(m_downloadDir, m_dataDir);
        auto manager = makeManager(&owner);
        QCOMPARE(manager->start(url, QStringLiteral("a.bin"), QString(), false), 1);
        // One task for each downloader, to show that both draw their ids from the same counter.
        QCOMPARE(manager->start(url, QStringLiteral("b.bin"), QString(), true), 2);
        WAIT_COMPARE(owner.finished.size(), 2, kTransferTimeoutMs);
        // The next manager knows the ids used only from download.xml, so the list must be on disk
        // before it is created.
        manager->shutdown();
    }
    // Finished tasks are gone from the list, their ids are not handed out again.
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Both earlier tasks have finished and left the list; 3 can only come from the saved last id,
    // 2.
    QCOMPARE(manager->start(url, QStringLiteral("c.bin"), QString(), false), 3);
    WAIT_COMPARE(owner.finished, QVector<int>{3}, kTransferTimeoutMs);
}

void TestDownloadManager::idsStayAboveEveryListedTask() {
    QFile list(m_dataDir + "/download.xml");
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The saved last id, 2, lies below the id of the listed task, 5. Counting on from 2 would hand
    // out 3 and 4 and then 5 a second time, so the next id must be 6.
    list.write("<root><items><x.bin url=\"http://127.0.0.1:1/x.bin\" id=\"5\" engine=\"0\" path=\"/tmp\"/></items>"
               "<id value=\"2\"/></root>");
    list.close();
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    QCOMPARE(manager->start(serve(QStringLiteral("y.bin"), 10), QStringLiteral("y.bin"), QString(), false), 6);
}

void TestDownloadManager::brokenListIsKeptAside_data() {
    QTest::addColumn<QByteArray>("broken");
    // The id 9 stands before the break and can be read. The test still expects the next task to
    // get 1, so nothing from a damaged list may be used.
    QTest::newRow("cut off") << QByteArray("<root><id value=\"9\"/><items><a.bin url=");
    // Well-formed, but no list of ours nests like this.
    const int depth = 50000;
    // The task before the nesting is a valid one, and it must be dropped with the rest. A reader
    // that called itself for each level could run out of stack on this depth.
    QTest::newRow("nested 50,000 deep")
        << "<root><id value=\"9\"/><items><a.bin url=\"http://h/a\" id=\"3\" engine=\"0\" path=\"/tmp\"/>" +
               QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) + "</items></root>";
}

void TestDownloadManager::brokenListIsKeptAside() {
    QFETCH(QByteArray, broken);
    QFile list(m_dataDir + "/download.xml");
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(broken);
    list.close();
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Ids begin again at 1, although the text names a last id of 9.
    QCOMPARE(manager->start(serve(QStringLiteral("z.bin"), 10), QStringLiteral("z.bin"), QString(), false), 1);
    // The copy must hold the damaged list byte for byte, since the new list takes its place under
    // the old name.
    QCOMPARE(DownloadFixtures::readAll(m_dataDir + "/download.xml.broken"), broken);
    WAIT_VERIFY(listText().contains(QStringLiteral("<z.bin ")), kTransferTimeoutMs);
    QVERIFY(!listText().contains(QStringLiteral("a.bin")));

    // A list damaged again later goes beside the first copy, never over it.
    manager.reset();
    // Longer than the first damaged text, so the two copies can be told apart below.
    const QByteArray again = broken + "<b.bin";
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(again);
    list.close();
    // No start follows: creating the manager is enough to have the damaged list moved aside.
    manager = makeManager(&owner);
    QCOMPARE(DownloadFixtures::readAll(m_dataDir + "/download.xml.broken"), broken);
    QCOMPARE(DownloadFixtures::readAll(m_dataDir + "/download.xml.broken.2"), again);
}

void TestDownloadManager::listFileShape() {
    // Nothing is served under this path yet, so the three downloads fail and their tasks stay in
    // the list, where their form can be checked.
    const QString base = QStringLiteral("http://%1/absent/").arg(m_service->host());
    {
        RecordingDelegate owner(m_downloadDir, m_dataDir);
        auto manager = makeManager(&owner);
        // Here the folder is named, in the next two starts it is left empty and the owner's
        // download folder applies; all three must be saved with the same path.
        QCOMPARE(manager->start(QUrl(base + "a.bin"), QStringLiteral("a.bin"), m_downloadDir, false), 1);
        QCOMPARE(manager->start(QUrl(base + "1game.apk"), QStringLiteral("1game.apk"), QString(), false), 2);
        QCOMPARE(manager->start(QUrl(base + "游戏 & co.apk"), QStringLiteral("游戏 & co.apk"), QString(), true), 3);
        WAIT_COMPARE(owner.errors.size(), 3, kTransferTimeoutMs);
        // A file name that is a valid XML name becomes the element's own name, as a.bin does.
        // "1game.apk" begins with a digit and the third name holds spaces and an ampersand, so
        // these go into a name attribute of a "task" element. The engine attribute tells which
        // downloader a task belongs to.
        const QString expected =
            QStringLiteral(
                "<root>\n"
                "    <id value=\"3\"/>\n"
                "    <items>\n"
                "        <a.bin url=\"@BASE@a.bin\" id=\"1\" engine=\"0\" path=\"@DIR@\"/>\n"
                "        <task name=\"1game.apk\" url=\"@BASE@1game.apk\" id=\"2\" engine=\"0\" path=\"@DIR@\"/>\n"
                "        <task name=\"游戏 &amp; co.apk\" url=\"@BASE@游戏 &amp; co.apk\" id=\"3\" engine=\"1\" "
                "path=\"@DIR@\"/>\n"
                "    </items>\n"
                "</root>\n")
                .replace(QLatin1String("@BASE@"), base)
                .replace(QLatin1String("@DIR@"), m_downloadDir);
        WAIT_COMPARE(listText(), expected, kTransferTimeoutMs);
        manager->shutdown();
        // Shutdown writes what is pending; with nothing changed since the wait, the text must stay
        // the same.
        QCOMPARE(listText(), expected);
    }
    // Read back after a restart: the task whose name is stored as an attribute resumes.
    serve(QStringLiteral("absent/1game.apk"), 5000);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Id 2 instead of 4 shows that the saved task was recognised by address, folder and the name
    // in its attribute.
    QCOMPARE(manager->start(QUrl(base + "1game.apk"), QStringLiteral("1game.apk"), QString(), false), 2);
    WAIT_COMPARE(owner.finished, QVector<int>{2}, kTransferTimeoutMs);
    const auto requests = m_service->requestsTo(QStringLiteral("/absent/1game.apk"));
    // The log still holds the failed request of the first run, hence last(). A resumed task asks
    // with a Range even when nothing has arrived, while staleTmpWithoutTaskStartsOver expects none
    // for a new one.
    QCOMPARE(DownloadFixtures::requestHeader(requests.last(), QStringLiteral("Range")), QStringLiteral("bytes=0-"));
    QVERIFY(
        DownloadFixtures::sameContent(m_downloadDir + "/1game.apk", servedPath(QStringLiteral("absent/1game.apk"))));
}

void TestDownloadManager::listDropsCharactersXmlCannotCarry_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("savedFileName");
    QTest::addColumn<QString>("savedDir");
    const QString dir = QStringLiteral("/dl/games");
    // The literal is split because a hex escape takes in each hex digit that follows: written in
    // one piece, \x01b would be a single character.
    QTest::newRow("control character in the file name") << QStringLiteral("a\x01"
                                                                          "b\x1f.apk")
                                                        << dir << QStringLiteral("ab.apk") << dir;
    // The NUL is added as a QChar, so the string goes on after it; the row expects the y behind it
    // to survive.
    QTest::newRow("NUL in the folder") << QStringLiteral("c.apk") << QStringLiteral("/dl/x") + QChar(0) + "y"
                                       << QStringLiteral("c.apk") << QStringLiteral("/dl/xy");
    QTest::newRow("escape and U+FFFF in the folder")
        << QStringLiteral("d.apk") << QStringLiteral("/dl/\x1b[1m") + QChar(0xFFFF) << QStringLiteral("d.apk")
        << QStringLiteral("/dl/[1m");
    // XML allows these three characters below 0x20, but a reader turns them into spaces when they
    // stand raw in an attribute. They come back unchanged only if they are written as character
    // references.
    QTest::newRow("tab and line breaks are kept") << QStringLiteral("e\tf.apk") << QStringLiteral("/dl/g\r\nh")
                                                  << QStringLiteral("e\tf.apk") << QStringLiteral("/dl/g\r\nh");
}

void TestDownloadManager::listDropsCharactersXmlCannotCarry() {
    QFETCH(QString, fileName);
    QFETCH(QString, dir);
    QFETCH(QString, savedFileName);
    QFETCH(QString, savedDir);
    // The list file is tested alone, without a manager: what save() writes, load() must read back.
    const DownloadListFile file(m_dataDir + "/download.xml");
    DownloadListFile::Contents contents;
    contents.lastId = 3;
    const QUrl url(QStringLiteral("http://h/x.apk"));
    // The awkward record stands between two plain ones, so damage that spreads to its neighbours
    // or cuts the list short shows in the checks below.
    contents.records = {{1, url, QStringLiteral("first.apk"), QStringLiteral("/dl"), 0},
                        {2, url, fileName, dir, 1},
                        {3, url, QStringLiteral("last.apk"), QStringLiteral("/dl"), 0}};
    QString error;
    QVERIFY2(file.save(contents, &error), qPrintable(error));
    const DownloadListFile::Contents loaded = file.load();
    // load() moves a list it cannot read aside; no such copy means the saved text was well-formed.
    QVERIFY(!QFileInfo::exists(file.path() + ".broken"));
    QCOMPARE(loaded.lastId, 3);
    QCOMPARE(loaded.records.size(), 3);
    QCOMPARE(loaded.records.at(0).fileName, QStringLiteral("first.apk"));
    QCOMPARE(loaded.records.at(1).id, 2);
    QCOMPARE(loaded.records.at(1).fileName, savedFileName);
    QCOMPARE(loaded.records.at(1).dir, savedDir);
    QCOMPARE(loaded.records.at(1).engine, 1);
    QCOMPARE(loaded.records.at(2).fileName, QStringLiteral("last.apk"));
}

void TestDownloadManager::largeFileByteExact_data() {
    addEngineRows();
}

void TestDownloadManager::largeFileByteExact() {
    QFETCH(bool, useEngine);
    // Far more than one read or one progress report can cover, and still well within the 32 bits
    // in which progress counts bytes.
    const qint64 size = 100 * kMiB;
    const QUrl url = serve(QStringLiteral("large.bin"), size);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    const int id = manager->start(url, QStringLiteral("large.bin"), QString(), useEngine);
    QCOMPARE(id, 1);
    WAIT_COMPARE(owner.finished, QVector<int>{id}, kTransferTimeoutMs);
    QVERIFY(owner.errors.isEmpty());
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/large.bin", servedPath(QStringLiteral("large.bin"))));
    // The target must be the only file left: the partial files of either downloader have to be
    // gone by the time the finish is reported.
    QCOMPARE(QDir(m_downloadDir).entryList(QDir::Files), QStringList{QStringLiteral("large.bin")});
    // The list reaches the disk on a thread of its own, so it may still name the task for a moment
    // after the finish.
    WAIT_VERIFY(!listText().contains(QStringLiteral("large.bin")), kTransferTimeoutMs);
    quint32 last = 0;
    for (const auto &entry : owner.progressOf(id)) {
        QCOMPARE(entry.total, quint32(size));
        // Equal values in a row are fine, a step back is not.
        QVERIFY(entry.done >= last);
        last = entry.done;
    }
    // The engine is only polled, so its last report may come before the end; the HTTP downloader
    // has to report the full size.
    if (!useEngine)
        QCOMPARE(last, quint32(size));
}

void TestDownloadManager::resumeAfterKill_data() {
    addEngineRows();
}

void TestDownloadManager::resumeAfterKill() {
    QFETCH(bool, useEngine);
    // Large enough that the whole file cannot have arrived before the first report, even on a
    // busy machine.
    const qint64 size = 256 * kMiB;
    const QUrl url = serve(QStringLiteral("kill.bin"), size);
    QProcess child;
    // A separate process, because SIGKILL would take the test with it. In the engine case the
    // child is held to 4 MiB/s, so the 256 MiB would need about 64 s and the kill, after 8 MiB,
    // comes about 2 s in.
    child.start(QStringLiteral(DOWNLOAD_CHILD_PATH),
                {m_dataDir, m_downloadDir, url.toString(), QStringLiteral("kill.bin"), QString::number(8 * kMiB),
                 QLatin1String(useEngine ? "engine" : "http")});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(kTransferTimeoutMs));
    const QByteArray output = child.readAllStandardOutput();
    // Both words are needed: the task got its id, and the child came as far as the kill. The
    // output is shown on failure, as it holds the child's own error line.
    QVERIFY2(output.contains("task 1\n") && output.contains("killed"), output.constData());
    // A child that finished or failed leaves through exit() and counts as a normal exit; only
    // death by a signal gives CrashExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Each downloader keeps its partial data where it resumes it from.
    const QString partial = m_downloadDir + QLatin1String(useEngine ? "/kill.bin.dltmp" : "/kill.bin.tmp");
    const qint64 kept = QFileInfo(partial).size();
    // The bytes reported before the kill must be in the file. Staying below the full size shows
    // that there is still something to resume.
    QVERIFY2(kept >= 8 * kMiB && kept < size, qPrintable(QString::number(kept)));
    QVERIFY(listText().contains(QStringLiteral("<kill.bin ")));
    // The child's request is in the log as well; without this the count of one request below would
    // not hold.
    m_service->clearLog();

    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // The HTTP task itself resumes; the engine's task hands its data to a new one.
    const int id = manager->start(url, QStringLiteral("kill.bin"), QString(), useEngine);
    QCOMPARE(id, useEngine ? 2 : 1);
    WAIT_COMPARE(owner.finished, QVector<int>{id}, kTransferTimeoutMs);
    QVERIFY(owner.errors.isEmpty());
    const auto requests = m_service->requestsTo(QStringLiteral("/kill.bin"));
    QCOMPARE(requests.size(), 1);
    // The new run must ask for exactly what the partial file lacks: its size is the first offset
    // wanted, whichever downloader wrote it.
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(0), QStringLiteral("Range")),
             QStringLiteral("bytes=%1-").arg(kept));
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/kill.bin", servedPath(QStringLiteral("kill.bin"))));
    // The engine is polled once a second: the rest may arrive between two polls.
    const auto progress = owner.progressOf(id);
    QVERIFY(useEngine || !progress.isEmpty());
    if (!progress.isEmpty()) {
        // Progress counts the whole file, so the first report already includes the bytes kept from
        // the killed run.
        QVERIFY(progress.first().done >= quint32(kept));
        QCOMPARE(progress.constLast().total, quint32(size));
    }
    QVERIFY(!QFileInfo::exists(partial));
    WAIT_VERIFY(!listText().contains(QStringLiteral("<kill.bin ")), kTransferTimeoutMs);
}

void TestDownloadManager::failedDownloadResumesAtNextStart_data() {
    addEngineRows();
}

void TestDownloadManager::failedDownloadResumesAtNextStart() {
    // The user's retry of a download that broke off: the next start of the same file goes on
    // from what arrived.
    QFETCH(bool, useEngine);
    const qint64 size = 3 * kMiB;
    // An odd number, so it falls on no block boundary: a resume position rounded to blocks would
    // differ from the size of the file.
    const qint64 cut = 1234567;
    const QUrl url = serve(QStringLiteral("retry.bin"), size);
    QVERIFY(m_service->setFault(url.path(), fault(0, cut)));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    QCOMPARE(manager->start(url, QStringLiteral("retry.bin"), QString(), useEngine), 1);
    WAIT_COMPARE(owner.errors.size(), 1, kTransferTimeoutMs);
    // What arrived before the server hung up is kept (Qt may drop what was still in the socket).
    const QString partial = m_downloadDir + QLatin1String(useEngine ? "/retry.bin.dltmp" : "/retry.bin.tmp");
    // Read between the error and the next start, while nothing writes to the file; the expected
    // Range is built from it.
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY2(kept > 0 && kept <= cut, qPrintable(QString::number(kept)));
    m_service->clearLog();

    // The id is not fixed here, because it depends on the downloader: an HTTP task goes on under
    // its own, an engine task is followed by a new one.
    const int id = manager->start(url, QStringLiteral("retry.bin"), QString(), useEngine);
    WAIT_VERIFY(owner.finished.contains(id), kTransferTimeoutMs);
    // Still the error of the first run; the second must not add one.
    QCOMPARE(owner.errors.size(), 1);
    const auto requests = m_service->requestsTo(url.path());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(0), QStringLiteral("Range")),
             QStringLiteral("bytes=%1-").arg(kept));
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/retry.bin", servedPath(QStringLiteral("retry.bin"))));
    QVERIFY(!QFileInfo::exists(partial));
    WAIT_VERIFY(!listText().contains(QStringLiteral("retry.bin")), kTransferTimeoutMs);
}

void TestDownloadManager::stalledTransferFailsAndResumes_data() {
    QTest::addColumn<LocalService::Fault>("stall");
    QTest::addColumn<qint64>("kept");
    LocalService::Fault silentBody = fault(0);
    // fault() has no parameter for the stall, so the field is set afterwards. With 0 the service
    // goes silent right after the headers.
    silentBody.stallAfter = 0;
    LocalService::Fault silentAfterSome = fault(0);
    silentAfterSome.stallAfter = 64 * 1024;
    QTest::newRow("headers, then silence") << silentBody << qint64(0);
    QTest::newRow("64 KiB, then silence") << silentAfterSome << qint64(64 * 1024);
    // The answer is held back for 60 s, far beyond the limit of 1 s that the test sets.
    QTest::newRow("no answer") << fault(0, -1, 60000) << qint64(0);
}

void TestDownloadManager::stalledTransferFailsAndResumes() {
    // A server that stops sending without closing: the download fails as any broken one does,
    // and the next start goes on from what arrived.
    QFETCH(LocalService::Fault, stall);
    QFETCH(qint64, kept);
    const QUrl url = serve(QStringLiteral("stall.bin"), kMiB);
    QVERIFY(m_service->setFault(url.path(), stall));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Set before the start, so that it covers the first transfer; 1000 ms keep the test short.
    manager->setStallLimit(1000);
    QCOMPARE(manager->start(url, QStringLiteral("stall.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.errors.size(), 1, kTransferTimeoutMs);
    QCOMPARE(owner.errors.at(0).id, 1);
    // The manager gives up by itself, so the code is a timeout and not the closed connection of a
    // server that hung up.
    QCOMPARE(owner.errors.at(0).code, int(QNetworkReply::TimeoutError));
    QVERIFY(owner.finished.isEmpty());
    // QFileInfo gives size 0 for a missing file too, so the rows that keep nothing do not demand
    // that a .tmp exists.
    QCOMPARE(QFileInfo(m_downloadDir + "/stall.bin.tmp").size(), kept);
    m_service->clearLog();

    // The same id shows that the failed task was kept. The fault was used up by the first request,
    // so this one is answered in full.
    QCOMPARE(manager->start(url, QStringLiteral("stall.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    QCOMPARE(owner.errors.size(), 1);
    const auto requests = m_service->requestsTo(url.path());
    QCOMPARE(requests.size(), 1);
    // The row that kept 64 KiB must ask for "bytes=65536-", the two that kept nothing for
    // "bytes=0-".
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(0), QStringLiteral("Range")),
             QStringLiteral("bytes=%1-").arg(kept));
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/stall.bin", servedPath(QStringLiteral("stall.bin"))));
}

void TestDownloadManager::busyOwnerKeepsMemoryBounded() {
    const qint64 size = 96 * kMiB;
    const QUrl url = serve(QStringLiteral("busy.bin"), size);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // -1 stands for "not measured yet". It also fails the check at the end if no progress report
    // with data ever came.
    qint64 growthKiB = -1;
    owner.onProgress = [&](int, quint32 done, quint32) {
        // Measured once, at the first report that carries data. Sleeping at each report would
        // stretch the test without telling more.
        if (growthKiB >= 0 || done == 0)
            return;
        // The GUI thread is busy for a while; the network is not.
        const qint64 before = residentKiB();
        QThread::msleep(2000);
        growthKiB = residentKiB() - before;
    };
    QCOMPARE(manager->start(url, QStringLiteral("busy.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    // A manager that kept reading without limit while its owner sleeps could gather much of the 96
    // MiB in memory. The bound is 32 * 1024 KiB, or 32 MiB, a third of the file.
    QVERIFY2(growthKiB >= 0 && growthKiB < 32 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(growthKiB)));
    // Holding the transfer back must not lose or repeat any part of it.
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/busy.bin", servedPath(QStringLiteral("busy.bin"))));
}

void TestDownloadManager::httpFailureKeepsTask_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::newRow("404") << 404 << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("500") << 500 << int(QNetworkReply::InternalServerError);
    // Redirects are not followed, and their body is not the file.
    QTest::newRow("302") << 302 << int(QNetworkReply::UnknownContentError);
}

void TestDownloadManager::httpFailureKeepsTask() {
    QFETCH(int, status);
    QFETCH(int, code);
    const QUrl url = serve(QStringLiteral("fail.bin"), 3000);
    // The fault holds for one request, so the second start below meets the real file.
    QVERIFY(m_service->setFault(url.path(), fault(status)));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    QCOMPARE(manager->start(url, QStringLiteral("fail.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.errors.size(), 1, kTransferTimeoutMs);
    QCOMPARE(owner.errors.at(0).code, code);
    QVERIFY(!owner.errors.at(0).message.isEmpty());
    // Time for a finish report that wrongly followed the error to arrive.
    QTest::qWait(100);
    QVERIFY(owner.finished.isEmpty());
    // The body of the error answer must not be counted as progress of the file.
    QVERIFY(owner.progress.isEmpty());
    WAIT_VERIFY(listText().contains(QStringLiteral("<fail.bin ")), kTransferTimeoutMs);
    // The error page is not in the .tmp.
    QVERIFY(QFileInfo::exists(m_downloadDir + "/fail.bin.tmp"));
    QCOMPARE(QFileInfo(m_downloadDir + "/fail.bin.tmp").size(), qint64(0));
    QVERIFY(!QFileInfo::exists(m_downloadDir + "/fail.bin"));

    // A later start of the same task resumes it and completes the file.
    QCOMPARE(manager->start(url, QStringLiteral("fail.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/fail.bin", servedPath(QStringLiteral("fail.bin"))));
}

void TestDownloadManager::wholeFileAnswerToRangeRestarts() {
    // Written only to get a random-looking body; the address of the service is not used, as
    // PlainHttpServer sends these bytes.
    serve(QStringLiteral("whole.bin"), 100000);
    const QByteArray body = DownloadFixtures::readAll(servedPath(QStringLiteral("whole.bin")));
    PlainHttpServer server(body, true);
    QVERIFY(server.listen());
    const QUrl url(server.url(QStringLiteral("/whole.bin")));
    // A partial .tmp of a listed task, as a cut-off run leaves it.
    QVERIFY(DownloadFixtures::writeFile(m_downloadDir + "/whole.bin.tmp", 40000, 5));
    QFile list(m_dataDir + "/download.xml");
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The list is written by hand, so the new manager finds task 1 with its partial file and asks
    // for the rest only.
    list.write(QStringLiteral("<root><id value=\"1\"/><items><whole.bin url=\"%1\" id=\"1\" engine=\"0\" path=\"%2\"/>"
                              "</items></root>")
                   .arg(url.toString(), m_downloadDir)
                   .toUtf8());
    list.close();
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    QCOMPARE(manager->start(url, QStringLiteral("whole.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    // The complete answer has to be used as it comes; a second request for the whole file would be
    // counted here.
    QCOMPARE(server.requestHeads().size(), 1);
    QVERIFY(server.requestHeads().at(0).contains("\r\nRange: bytes=40000-"));
    // The partial bytes come from another seed than the body. Appending the answer to them would
    // give 140,000 bytes, and keeping them would leave a wrong beginning.
    QCOMPARE(DownloadFixtures::readAll(m_downloadDir + "/whole.bin"), body);
    // Counting starts over with the file: 100,000 and not 140,000.
    QCOMPARE(owner.progressOf(1).last().done, quint32(body.size()));
}

void TestDownloadManager::noLengthNoRunningProgress() {
    const QByteArray body(70000, 'n');
    // With false no Content-Length is sent, so the size is known only when the server closes the
    // connection.
    PlainHttpServer server(body, false);
    QVERIFY(server.listen());
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    QCOMPARE(manager->start(QUrl(server.url(QStringLiteral("/n.bin"))), QStringLiteral("n.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    // Nothing while the size is unknown; at most the end, once it is known.
    QVERIFY(owner.progress.size() <= 1);
    for (const auto &entry : owner.progress)
        QVERIFY(entry.done == quint32(body.size()) && entry.total == quint32(body.size()));
    // Without a length only the closed connection marks the end, and it must count as a finish
    // with the whole body, not as a broken transfer.
    QCOMPARE(DownloadFixtures::readAll(m_downloadDir + "/n.bin"), body);
}

void TestDownloadManager::unsatisfiableRangeRestartsFromZero() {
    const QUrl url = serve(QStringLiteral("shrunk.bin"), 100000);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Gives the list its entry for the task; the partial file is then swapped for a longer one.
    cutShort(&owner, manager.get(), url, QStringLiteral("shrunk.bin"), 40000);
    // 150,000 bytes of another seed, longer than the served 100,000, as if the file had shrunk on
    // the server. The Range then begins behind its end.
    QVERIFY(DownloadFixtures::writeFile(m_downloadDir + "/shrunk.bin.tmp", 150000, 3));
    QCOMPARE(manager->start(url, QStringLiteral("shrunk.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    QVERIFY(owner.errors.isEmpty());
    const auto requests = m_service->requestsTo(url.path());
    // The first request cannot be satisfied; the manager asks again by itself, without a Range,
    // and the owner hears of no error.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(0), QStringLiteral("Range")), QStringLiteral("bytes=150000-"));
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(1), QStringLiteral("Range")), QString());
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/shrunk.bin", servedPath(QStringLiteral("shrunk.bin"))));
}

void TestDownloadManager::staleTmpWithoutTaskStartsOver() {
    const QUrl url = serve(QStringLiteral("stale.bin"), 60000);
    // The name fits the download, but no listed task tells which address these bytes came from.
    // They are of another seed, so building on them would spoil the result.
    QVERIFY(DownloadFixtures::writeFile(m_downloadDir + "/stale.bin.tmp", 20000, 11));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    QCOMPARE(manager->start(url, QStringLiteral("stale.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    // An empty string means that the request had no Range header at all.
    QCOMPARE(DownloadFixtures::requestHeader(m_service->requestsTo(url.path()).at(0), QStringLiteral("Range")),
             QString());
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/stale.bin", servedPath(QStringLiteral("stale.bin"))));
}

void TestDownloadManager::resumeOnlyForSameTarget_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("sameFolder");
    QTest::addColumn<bool>("resumes");
    QTest::newRow("same url, folder and name") << QStringLiteral("part.bin") << true << true;
    QTest::newRow("other name") << QStringLiteral("other.bin") << true << false;
    QTest::newRow("other folder") << QStringLiteral("part.bin") << false << false;
}

void TestDownloadManager::resumeOnlyForSameTarget() {
    QFETCH(QString, fileName);
    QFETCH(bool, sameFolder);
    QFETCH(bool, resumes);
    const QUrl url = serve(QStringLiteral("part.bin"), 100000);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    cutShort(&owner, manager.get(), url, QStringLiteral("part.bin"), 40000);
    // The folder "elsewhere" does not exist yet: the manager has to make it. finishPlacesFile has
    // the case where the parent is missing too.
    const QString folder = sameFolder ? m_downloadDir : m_work->filePath(QStringLiteral("elsewhere"));
    // The interrupted task is number 1 and goes on under that id only when address, folder and
    // name all match; any difference makes a new task, 2.
    QCOMPARE(manager->start(url, fileName, folder, false), resumes ? 1 : 2);
    WAIT_COMPARE(owner.finished.size(), 1, kTransferTimeoutMs);
    QCOMPARE(DownloadFixtures::requestHeader(m_service->requestsTo(url.path()).at(0), QStringLiteral("Range")),
             resumes ? QStringLiteral("bytes=40000-") : QString());
    QVERIFY(DownloadFixtures::sameContent(folder + "/" + fileName, servedPath(QStringLiteral("part.bin"))));
    // The other task keeps its partial data for a start of its own.
    QCOMPARE(QFileInfo::exists(m_downloadDir + "/part.bin.tmp"), !resumes);
}

void TestDownloadManager::secondStartOfRunningTask_data() {
    addEngineRows();
}

void TestDownloadManager::secondStartOfRunningTask() {
    QFETCH(bool, useEngine);
    const QUrl url = serve(QStringLiteral("twice.bin"), 50000);
    // The answer is held back for 1500 ms. The second start comes after 300 ms, so it meets a task
    // that is still waiting.
    QVERIFY(m_service->setFault(url.path(), fault(0, -1, 1500)));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    const int id = manager->start(url, QStringLiteral("twice.bin"), QString(), useEngine);
    QTest::qWait(300);
    QCOMPARE(manager->start(url, QStringLiteral("twice.bin"), QString(), useEngine), id);
    WAIT_COMPARE(owner.finished, QVector<int>{id}, kTransferTimeoutMs);
    // One request and one finish: the second start joined the running task instead of opening
    // another transfer to the same file.
    QCOMPARE(m_service->requestsTo(url.path()).size(), 1);
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/twice.bin", servedPath(QStringLiteral("twice.bin"))));
}

void TestDownloadManager::finishPlacesFile_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("finishes");
    QTest::newRow("old file at the target is replaced") << QStringLiteral("file") << true;
    QTest::newRow("folder at the target") << QStringLiteral("folder") << false;
    QTest::newRow("download folder cannot be made") << QStringLiteral("no parent") << false;
}

void TestDownloadManager::finishPlacesFile() {
    QFETCH(QString, obstacle);
    QFETCH(bool, finishes);
    const QUrl url = serve(QStringLiteral("placed.bin"), 20000);
    QString folder = m_downloadDir;
    // Three obstacles: an old file with other bytes, a folder that is not empty at the target's
    // name, and a folder whose parent does not exist either. The last two leave no place to put
    // the download.
    if (obstacle == QLatin1String("file"))
        QVERIFY(DownloadFixtures::writeFile(folder + "/placed.bin", 77, 9));
    else if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(folder + "/placed.bin/inside"));
    else
        folder = m_work->filePath(QStringLiteral("missing/deeper"));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    const int id = manager->start(url, QStringLiteral("placed.bin"), folder, false);
    if (finishes) {
        WAIT_COMPARE(owner.finished, QVector<int>{id}, kTransferTimeoutMs);
        QVERIFY(DownloadFixtures::sameContent(folder + "/placed.bin", servedPath(QStringLiteral("placed.bin"))));
        return;
    }
    WAIT_COMPARE(owner.errors.size(), 1, kTransferTimeoutMs);
    // The network did its part in the folder row, so there is no network error to pass on; both
    // failing rows expect the same general code.
    QCOMPARE(owner.errors.at(0).code, int(QNetworkReply::UnknownContentError));
    // The owner shows or logs this text, so it has to say which file is concerned.
    QVERIFY(owner.errors.at(0).message.contains(QStringLiteral("placed.bin")));
    QTest::qWait(100);
    QVERIFY(owner.finished.isEmpty());
    // The failed task stays listed under its name, so a later start can take it up.
    WAIT_VERIFY(listText().contains(QStringLiteral("<placed.bin ")), kTransferTimeoutMs);
}

void TestDownloadManager::linksAtPartialNamesAreReplaced_data() {
    addEngineRows();
}

// Links planted at the names a download writes beside its target lead to a user's documents:
// the download arrives whole, and the documents stay as they were.
void TestDownloadManager::linksAtPartialNamesAreReplaced() {
    QFETCH(bool, useEngine);
    const QUrl url = serve(QStringLiteral("linked.bin"), 300000);
    const QString documents = m_work->filePath(QStringLiteral("documents"));
    QVERIFY(QDir().mkpath(documents));
    // All three names are planted for both downloaders, though each writes only its own, so
    // neither may follow a link that belongs to the other.
    const QStringList partials{QStringLiteral("linked.bin.tmp"), QStringLiteral("linked.bin.dltmp"),
                               QStringLiteral("linked.bin.dlcfg.new")};
    for (const QString &name : partials) {
        QVERIFY(DownloadFixtures::writeFile(documents + "/" + name, 5000, 7));
        // The link lies in the download folder and leads to the document: opening it for writing
        // would change the document itself.
        QVERIFY(QFile::link(documents + "/" + name, m_downloadDir + "/" + name));
    }
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    const int id = manager->start(url, QStringLiteral("linked.bin"), QString(), useEngine);
    WAIT_VERIFY(owner.finished.contains(id), kTransferTimeoutMs);
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/linked.bin", servedPath(QStringLiteral("linked.bin"))));
    const QString reference = m_work->filePath(QStringLiteral("reference"));
    // The same size and seed as the documents give the same bytes, so this is what each of them
    // must still contain.
    QVERIFY(DownloadFixtures::writeFile(reference, 5000, 7));
    for (const QString &name : partials)
        QVERIFY2(DownloadFixtures::sameContent(documents + "/" + name, reference), qPrintable(name));
}

void TestDownloadManager::enginePendingSwitchesToHttp() {
    const QUrl url = serve(QStringLiteral("pending.bin"), 200000);
    // The engine's request hangs; the HTTP downloader's later one is answered at once.
    QVERIFY(m_service->setFault(url.path(), fault(0, -1, 9000)));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    int httpId = 0;
    // The owner changes over from inside the report: the manager must bear a stop of the very task
    // it is reporting and a new start before the call returns.
    owner.onError = [&](const RecordingDelegate::Error &error) {
        if (error.code != 1068)
            return;
        // Removing the engine's task and its data first leaves the target free for the HTTP task,
        // which has the same folder and name.
        manager->stop(error.id, true, true);
        httpId = manager->start(url, QStringLiteral("pending.bin"), QString(), false);
    };
    QCOMPARE(manager->start(url, QStringLiteral("pending.bin"), QString(), true), 1);
    WAIT_VERIFY(httpId != 0 && owner.finished.contains(httpId), kTransferTimeoutMs);
    // The HTTP download is a task of its own, so it gets the next id and not that of the engine's
    // task.
    QCOMPARE(httpId, 2);
    QCOMPARE(owner.errors.size(), 1);
    QCOMPARE(owner.errors.at(0).id, 1);
    QCOMPARE(owner.errors.at(0).code, 1068);
    // An engine error comes with a code alone; the text is left empty.
    QVERIFY(owner.errors.at(0).message.isEmpty());
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/pending.bin", servedPath(QStringLiteral("pending.bin"))));
    // The engine's temporary files went with its task.
    QCOMPARE(QDir(m_downloadDir).entryList(QDir::Files), QStringList{QStringLiteral("pending.bin")});
    WAIT_VERIFY(!listText().contains(QStringLiteral("pending.bin")), kTransferTimeoutMs);
}

void TestDownloadManager::engineFailureReportedOnce() {
    const QUrl url(QStringLiteral("http://%1/absent/engine.bin").arg(m_service->host()));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    QCOMPARE(manager->start(url, QStringLiteral("engine.bin"), QString(), true), 1);
    WAIT_COMPARE(owner.errors.size(), 1, kTransferTimeoutMs);
    // The engine reports an HTTP status with 1000 added, so 404 arrives as 1404. The HTTP
    // downloader reports the same answer with a Qt network error code instead.
    QCOMPARE(owner.errors.at(0).code, 1000 + 404);
    QVERIFY(owner.errors.at(0).message.isEmpty());
    QTest::qWait(3500); // several more polls
    // The engine keeps being polled after the failure, but a task that has failed must not report
    // again.
    QCOMPARE(owner.errors.size(), 1);
    QVERIFY(owner.finished.isEmpty());
    WAIT_VERIFY(listText().contains(QStringLiteral("<engine.bin ")), kTransferTimeoutMs);
}

void TestDownloadManager::engineWithoutTaskReportedOnce_data() {
    QTest::addColumn<bool>("engineLibrary");
    QTest::addColumn<bool>("longFolder");
    QTest::newRow("folder too long for the engine") << true << true;
    QTest::newRow("no engine library") << false << false;
}

void TestDownloadManager::engineWithoutTaskReportedOnce() {
    QFETCH(bool, engineLibrary);
    QFETCH(bool, longFolder);
    const QUrl url = serve(QStringLiteral("refused.bin"), 30000);
    // 300 letters with the one at index 150 turned into a slash give two folder names of 150 and
    // 149 characters. Each is short enough for a file system that allows 255 bytes a name, while
    // the whole path exceeds 300.
    const QString folder =
        longFolder ? m_downloadDir + "/" + QString(300, QLatin1Char('d')).replace(150, 1, "/") : m_downloadDir;
    QVERIFY(QDir().mkpath(folder));
    // The starts below leave the folder empty, so the long one reaches the manager as the owner's
    // download folder.
    RecordingDelegate owner(folder, m_dataDir);
    // Without a library path the manager binds libxldl.so beside the test, where there is none.
    auto manager = engineLibrary ? makeManager(&owner) : std::make_unique<DownloadManager>(&owner);
    int httpId = 0;
    // As in the pending case the owner answers by dropping the engine's task and starting over
    // HTTP, which must work in the folder the engine refused.
    owner.onError = [&](const RecordingDelegate::Error &error) {
        manager->stop(error.id, true, true);
        httpId = manager->start(url, QStringLiteral("refused.bin"), QString(), false);
    };
    QCOMPARE(manager->start(url, QStringLiteral("refused.bin"), QString(), true), 1);
    WAIT_VERIFY(httpId != 0 && owner.finished.contains(httpId), kTransferTimeoutMs);
    QCOMPARE(owner.errors.size(), 1);
    // Whether the engine refused the folder or there is no library at all, the owner sees the same
    // code and needs only one way to react.
    QCOMPARE(owner.errors.at(0).code, 1068);
    QVERIFY(DownloadFixtures::sameContent(folder + "/refused.bin", servedPath(QStringLiteral("refused.bin"))));
    // Several poll intervals, for a second report of the task that is already gone.
    QTest::qWait(2500);
    QCOMPARE(owner.errors.size(), 1);
}

void TestDownloadManager::stopInsideProgress_data() {
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("deleteFile");
    // The four combinations of stop()'s two flags. The first decides whether the task stays in the
    // list, the second whether its partial data is deleted.
    QTest::newRow("keep") << false << false;
    QTest::newRow("keep task, delete data") << false << true;
    QTest::newRow("remove task, keep data") << true << false;
    QTest::newRow("remove task and data") << true << true;
}

void TestDownloadManager::stopInsideProgress() {
    QFETCH(bool, remove);
    QFETCH(bool, deleteFile);
    // Large enough that the transfer is still under way at the first report, so the stop really
    // interrupts something.
    const qint64 size = 32 * kMiB;
    const QUrl url = serve(QStringLiteral("stopped.bin"), size);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    quint32 doneAtStop = 0;
    owner.onProgress = [&](int id, quint32 done, quint32) {
        // Stops once only, at the first report that carries data; doneAtStop then also tells the
        // test that this point was reached.
        if (doneAtStop == 0 && done > 0) {
            doneAtStop = done;
            manager->stop(id, remove, deleteFile);
        }
    };
    QCOMPARE(manager->start(url, QStringLiteral("stopped.bin"), QString(), false), 1);
    WAIT_VERIFY(doneAtStop > 0, kTransferTimeoutMs);
    QTest::qWait(200); // replies deleted later are gone by now
    QVERIFY(owner.finished.isEmpty());
    QVERIFY(owner.errors.isEmpty());
    const QString tmp = m_downloadDir + "/stopped.bin.tmp";
    // The partial file depends on the second flag alone; removing the task does not by itself
    // delete the data.
    QCOMPARE(QFileInfo::exists(tmp), !deleteFile);
    if (!deleteFile)
        QVERIFY(QFileInfo(tmp).size() >= qint64(doneAtStop));
    // The list follows the stop on its way to the disk.
    WAIT_COMPARE(listText().contains(QStringLiteral("<stopped.bin ")), !remove, kTransferTimeoutMs);
    // Without a listed task there is nothing to go on with. The rows that keep it must finish on
    // the next start under the same id, whether or not the data was deleted.
    if (remove)
        return;
    owner.onProgress = nullptr;
    QCOMPARE(manager->start(url, QStringLiteral("stopped.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.finished, QVector<int>{1}, kTransferTimeoutMs);
    QVERIFY(DownloadFixtures::sameContent(m_downloadDir + "/stopped.bin", servedPath(QStringLiteral("stopped.bin"))));
}

void TestDownloadManager::stopInsideError() {
    const QUrl url(QStringLiteral("http://%1/absent/gone.bin").arg(m_service->host()));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // The owner removes the task while its failure is still being reported, so the manager must
    // not touch the task afterwards.
    owner.onError = [&](const RecordingDelegate::Error &error) { manager->stop(error.id, true, true); };
    QCOMPARE(manager->start(url, QStringLiteral("gone.bin"), QString(), false), 1);
    WAIT_COMPARE(owner.errors.size(), 1, kTransferTimeoutMs);
    QTest::qWait(200);
    QVERIFY(owner.finished.isEmpty());
    // Stopping with both flags set deletes the partial file although the transfer had already
    // ended by itself.
    QVERIFY(!QFileInfo::exists(m_downloadDir + "/gone.bin.tmp"));
    WAIT_VERIFY(!listText().contains(QStringLiteral("gone.bin")), kTransferTimeoutMs);
}

void TestDownloadManager::stopAllRemovesEverything() {
    const QUrl slow = serve(QStringLiteral("slow.bin"), 10000);
    // Count 0 keeps the fault for both requests; held back for 3 s, both tasks are still waiting
    // when stopAll comes.
    QVERIFY(m_service->setFault(slow.path(), fault(0, -1, 3000, 0)));
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    manager->start(slow, QStringLiteral("one.bin"), QString(), false);
    manager->start(slow, QStringLiteral("two.bin"), QString(), true);
    QTest::qWait(300);
    manager->stopAll(true, true);
    // The list is on its way to the disk: the ids handed out, no task.
    const auto emptied = [this] {
        const QString list = listText();
        // All three conditions look at one reading of the file. The last id, 2, stays although no
        // task is left, so that ids are not handed out again.
        return list.contains(QStringLiteral("<id value=\"2\"/>")) && !list.contains(QStringLiteral("one.bin")) &&
               !list.contains(QStringLiteral("two.bin"));
    };
    WAIT_VERIFY(emptied(), kTransferTimeoutMs);
    // Longer than the 3 s the answers were held back: one that still reached a stopped task would
    // show up as a report or a file.
    QTest::qWait(3500);
    QVERIFY(owner.finished.isEmpty());
    QVERIFY(owner.errors.isEmpty());
    QVERIFY(QDir(m_downloadDir).entryList(QDir::Files).isEmpty());
}

// The list's write is held on its way to the disk: the manager goes on meanwhile, a later
// content is never overtaken by an earlier one, and shutdown returns with the last one on disk.
void TestDownloadManager::saveSlowToReachTheDiskHoldsNothing() {
    // Starts without permits, so the first write blocks in acquire() until the test releases some.
    QSemaphore diskFree;
    QAtomicInt commits;
    // Stands in the place of the real write: it counts the attempt, waits for the semaphore and
    // only then replaces the file. The counter is atomic because the test reads it from another
    // thread.
    OrderedFileWriter writer([&](const QString &path, const QByteArray &content, QString *error) {
        commits.ref();
        diskFree.acquire();
        return OrderedFileWriter::replaceFile(path, content, error);
    });
    const QString list = m_dataDir + "/download.xml";
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = std::make_unique<DownloadManager>(&owner, new XLDLImpl(kEnginePath), &writer);
    // Whatever the outcome, the disk frees before the manager and the writer go.
    const auto freeDisk = qScopeGuard([&diskFree] { diskFree.release(1000); });
    const int id =
        manager->start(serve(QStringLiteral("held.bin"), 300000), QStringLiteral("held.bin"), QString(), false);
    // From here on the first list is known to hang on its way to the disk.
    WAIT_COMPARE(commits.loadAcquire(), 1, kTransferTimeoutMs);
    // The whole download, while the list with its task waits for the disk.
    WAIT_COMPARE(owner.finished, QVector<int>{id}, kTransferTimeoutMs);
    // The download has finished although its list has not been written: the manager did not wait
    // for the disk.
    QVERIFY(!QFileInfo::exists(list));
    // The finish changed the list again, but that content must queue behind the held one. A second
    // write beside it could be overtaken by the older content.
    QCOMPARE(commits.loadAcquire(), 1);
    // More permits than there can be writes left. This has to come before shutdown, which waits
    // for the last content to be on disk.
    diskFree.release(1000);
    manager->shutdown();
    // The list without the finished task, the last content handed over.
    const DownloadListFile::Contents saved = DownloadListFile(list).load();
    // The first content handed over still had the task in it. A last id with no record can only be
    // the newer one, so the order was kept.
    QCOMPARE(saved.lastId, id);
    QVERIFY(saved.records.isEmpty());
}

void TestDownloadManager::shutdownWritesPendingChanges() {
    // A burst of starts and stops with no turn of the event loop in between: what shutdown
    // leaves is the list as it stands, read back by the next run.
    const QUrl slow = serve(QStringLiteral("slow.bin"), 10000);
    // Lasts for all the requests, so no task can finish during the burst and alter the expected
    // list.
    QVERIFY(m_service->setFault(slow.path(), fault(0, -1, 3000, 0)));
    {
        RecordingDelegate owner(m_downloadDir, m_dataDir);
        auto manager = makeManager(&owner);
        for (int i = 1; i <= 300; ++i)
            QCOMPARE(manager->start(slow, QStringLiteral("g%1.apk").arg(i), QString(), false), i);
        // Removes the odd ids, which leaves the 150 even ones.
        for (int i = 1; i <= 300; i += 2)
            manager->stop(i, true, true);
        manager->shutdown();
        // Read straight after shutdown without a wait: by the time it returns the file must be
        // complete.
        const DownloadListFile::Contents saved = DownloadListFile(m_dataDir + "/download.xml").load();
        QCOMPARE(saved.lastId, 300);
        // The order of the starts is kept. Record i holds the name 2 * i + 2, so record 0 is
        // g2.apk and record 149 is g300.apk.
        QCOMPARE(saved.records.size(), 150);
        for (int i = 0; i < 150; ++i)
            QCOMPARE(saved.records.at(i).fileName, QStringLiteral("g%1.apk").arg(2 * i + 2));
    }
    // The kept tasks resume under their ids.
    m_service->clearFaults();
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Task 300 was kept and goes on under its id; g301.apk is new and gets the next one after the
    // saved last id.
    QCOMPARE(manager->start(slow, QStringLiteral("g300.apk"), QString(), false), 300);
    QCOMPARE(manager->start(slow, QStringLiteral("g301.apk"), QString(), false), 301);
    WAIT_COMPARE(owner.finished.size(), 2, kTransferTimeoutMs);
}

void TestDownloadManager::newTaskReplacesOlderOnesOfItsTarget() {
    // A failed engine task is never resumed: the next start of its target replaces it, and so
    // does a start of the target from another address.
    const QUrl absent(QStringLiteral("http://%1/absent/game.apk").arg(m_service->host()));
    const QUrl served = serve(QStringLiteral("game.apk"), 5000);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Nothing is served at this address, so the engine's task fails and stays in the list.
    QCOMPARE(manager->start(absent, QStringLiteral("game.apk"), QString(), true), 1);
    WAIT_COMPARE(owner.errors.size(), 1, kTransferTimeoutMs);
    // The same address, folder and name again: an HTTP task would keep id 1 here, the engine's
    // gets a new id.
    QCOMPARE(manager->start(absent, QStringLiteral("game.apk"), QString(), true), 2);
    // Two tasks for one target would write the same files, so the older one must leave the list.
    WAIT_VERIFY(!listText().contains(QStringLiteral("id=\"1\"")), kTransferTimeoutMs);
    // The address and the downloader differ this time, folder and name do not; the target alone
    // decides what is replaced.
    QCOMPARE(manager->start(served, QStringLiteral("game.apk"), QString(), false), 3);
    WAIT_VERIFY(owner.finished.contains(3), kTransferTimeoutMs);
    WAIT_VERIFY(!listText().contains(QStringLiteral("game.apk")), kTransferTimeoutMs);
    // Other targets are left alone.
    QCOMPARE(manager->start(absent, QStringLiteral("other.apk"), QString(), false), 4);
    // Earlier engine failures may still be in the vector, so the wait looks at the id of the
    // latest report and not at the count.
    WAIT_VERIFY(!owner.errors.isEmpty() && owner.errors.constLast().id == 4, kTransferTimeoutMs);
    QCOMPARE(manager->start(served, QStringLiteral("game.apk"), QString(), false), 5);
    WAIT_VERIFY(owner.finished.contains(5), kTransferTimeoutMs);
    // The failed other.apk must survive both the start and the finish of a task with another
    // target.
    WAIT_VERIFY(listText().contains(QStringLiteral("<other.apk ")), kTransferTimeoutMs);
}

void TestDownloadManager::refusedStarts_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");
    // Names that would place the file outside the chosen folder or in a folder below it, an empty
    // name, and an address that is not HTTP are all turned down before anything is fetched.
    QTest::newRow("file name leaves the folder") << QStringLiteral("http://h/x") << QStringLiteral("../x.apk");
    QTest::newRow("file name with a folder") << QStringLiteral("http://h/x") << QStringLiteral("a/x.apk");
    QTest::newRow("empty file name") << QStringLiteral("http://h/x") << QString();
    QTest::newRow("local file url") << QStringLiteral("file:///etc/passwd") << QStringLiteral("x.apk");
}

void TestDownloadManager::refusedStarts() {
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    RecordingDelegate owner(m_downloadDir, m_dataDir);
    auto manager = makeManager(&owner);
    // Each refusal gets an id and is reported as a failure once the caller holds the id.
    bool reportedInsideStart = false;
    owner.onError = [&](const RecordingDelegate::Error &) { reportedInsideStart = true; };
    // Both downloaders are tried with the same arguments, since the refusal must not depend on the
    // choice of engine.
    const int http = manager->start(QUrl(url), fileName, QString(), false);
    const int engine = manager->start(QUrl(url), fileName, QString(), true);
    QCOMPARE(http, 1);
    QCOMPARE(engine, 2);
    // No event loop has turned since the starts. A report from inside start() would reach the
    // owner before it knows the id the report is about.
    QVERIFY(!reportedInsideStart);
    WAIT_COMPARE(owner.errors.size(), 2, kTransferTimeoutMs);
    // The reports come in the order of the starts and carry the ids that start() returned.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(owner.errors.at(i).id, i + 1);
        QCOMPARE(owner.errors.at(i).code, NetWorkDelegate::RefusedStart);
        QVERIFY(!owner.errors.at(i).message.isEmpty());
    }
    // A refused start that is stopped before its report arrives reports nothing.
    owner.errors.clear();
    const int stopped = manager->start(QUrl(url), fileName, QString(), false);
    QCOMPARE(stopped, 3);
    // Stopped before the event loop turns, so the report still waiting for id 3 has to be dropped.
    manager->stop(stopped, true, true);
    QTest::qWait(50);
    QVERIFY(owner.errors.isEmpty());
    // The fourth id shows that the three refused starts used theirs up, and that the manager still
    // accepts a proper one.
    QCOMPARE(manager->start(QUrl(QStringLiteral("http://127.0.0.1:1/y")), QStringLiteral("y.apk"), QString(), false),
             4);
    // Removes the task at once, so that the list ends up empty with a last id of 4.
    manager->stop(4, true, true);
    // Refused tasks are not kept.
    WAIT_VERIFY(!listText().contains(QStringLiteral("x.apk")), kTransferTimeoutMs);
    WAIT_VERIFY(listText().contains(QStringLiteral("<id value=\"4\"/>")), kTransferTimeoutMs);
    // Without an owner there is no one to report to and no data folder to ask for: start() must
    // return 0, which is no task id, and shutdown must still work.
    DownloadManager orphan(nullptr, new XLDLImpl(kEnginePath));
    QCOMPARE(orphan.start(QUrl(QStringLiteral("http://127.0.0.1:1/y")), QStringLiteral("y.apk"), m_downloadDir, false),
             0);
    orphan.shutdown();
    // The download folder lies directly in the work folder, so "../x.apk" would have landed here.
    // Only the two subfolders may be in it.
    QVERIFY(QDir(m_work->path()).entryList(QDir::Files).isEmpty());
}

// Runs with a QCoreApplication: sockets, timers and queued reports need its event loop, but no
// display is required.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
