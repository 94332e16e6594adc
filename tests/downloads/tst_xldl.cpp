// The engine binding (against a recording stand-in and without any library), the records KX
// fills, and the engine libxldl.so itself against the local service.
#include "DownloadFixtures.h"
#include "PlainHttpServer.h"
#include "TestEnvironment.h"
#include "XLDLImpl.h"
#include "XlTaskRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// An absolute path from the build's program folder, so the engine tested is the one placed there
// and not another the loader might find.
const QString kEnginePath = QStringLiteral(KX_PROGRAM_DIR "/libxldl.so");
// libcurl's transfer codes, which the engine reports as they are.
constexpr int kCurlUnsupportedProtocol = 1;
// Expected for the row of six redirects: the engine follows five and gives up on the next.
constexpr int kCurlTooManyRedirects = 47;

// The offset counts bytes, hence the cast to char before adding. memcpy keeps the read valid
// whatever the alignment or type of the field.
template <typename T> std::int32_t intAt(const T &record, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, reinterpret_cast<const char *>(&record) + offset, sizeof value);
    return value;
}

// Reads up to the first zero unit, so the field at that byte offset must be terminated.
template <typename T> QString textAt(const T &record, std::size_t offset) {
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(reinterpret_cast<const char *>(&record) + offset));
}

// Offsets of non-zero bytes, for checking that nothing but the named fields was written.
template <typename T> QVector<std::size_t> nonZeroOffsets(const T &record) {
    QVector<std::size_t> offsets;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    // Goes over all bytes, padding included. An int shows up by its non-zero bytes: 1 stored at
    // 18364 gives just 18364, as the low byte comes first on a little-endian machine.
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        if (bytes[i])
            offsets.append(i);
    }
    return offsets;
}

// Fills the record's char16 field at offset with `units` copies of 'a' and no terminator.
void fillUnterminated(XlTaskParam *param, std::size_t offset, std::size_t units) {
    // The offset is in bytes but units are two bytes each: 520 units from 16532 end at 17572,
    // where the next field begins, so a larger count would spill into it.
    auto *field = reinterpret_cast<char16_t *>(reinterpret_cast<char *>(param) + offset);
    for (std::size_t i = 0; i < units; ++i)
        field[i] = u'a';
}

} // namespace

// Qt Test runs the slots in the order declared, a slot with a _data partner once per row. The
// first group checks the binding through the probe library's log, the second the bytes of the
// records, the third real downloads by the engine.
class TestXldl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void missingLibraryAnswersFailure();
    void createTaskByThunderResult_data();
    void createTaskByThunderResult();
    void createTaskByUrlFlag_data();
    void createTaskByUrlFlag();
    void forwardsArgumentsAndResults();
    void missingEntryPoint();
    void useSystemProxyRecord();
    void destructorUninitsAgain();

    void createRecordLayout();
    void defaultRecordLayout();
    void taskInfoPreset();
    void textBounds_data();
    void textBounds();

    void engineDownloadsFile();
    void engineFailureCodes_data();
    void engineFailureCodes();
    void engineRedirects_data();
    void engineRedirects();
    void engineTempFilesFoundByNameAndFolder();
    void engineResumesItsTempData();
    void engineLongFileNames_data();
    void engineLongFileNames();
    void engineRestartsRefusedRange();
    void engineRefusesBadRecords_data();
    void engineRefusesBadRecords();
    void engineUnknownHandle();

private:
    // A binding to the probe library, with the log emptied and the settable result at 0.
    std::unique_ptr<XLDLImpl> probe();
    // An initialised binding to the real engine, or null when it does not load or start, so
    // callers verify it before use.
    std::unique_ptr<XLDLImpl> engine();
    // Polls until the task finishes or fails and returns the last state seen; info keeps the
    // record of that last query.
    int waitForEnd(XLDL &engine, XlTaskHandle handle, XlTaskInfo *info);
    // Creates and starts a task for url into m_folder; 0 when the engine refused either.
    XlTaskHandle startDownload(XLDL &engine, const QString &url, const QString &fileName);
    // Puts a file of that size under the service's root and returns its URL, or an empty string
    // when it can't be written.
    QString serve(const QString &name, qint64 size);

    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<LocalService> m_service;
    // Emptied between tests, not replaced, so its path stays the same for the whole run.
    QTemporaryDir m_downloads;
    QString m_folder;
    // Entry points of the probe library itself, called past the binding to read and clear what it
    // recorded.
    const char *(*m_probeLog)() = nullptr;
    void (*m_probeReset)(std::int32_t) = nullptr;
};

void TestXldl::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
    m_service = std::make_unique<LocalService>();
    QVERIFY(m_service->start());
    QVERIFY(QFileInfo::exists(kEnginePath));
    // QLibrary does not unload when it goes out of scope, so the two pointers stay valid. The
    // bindings load the same path and so share this copy and its log.
    QLibrary probeLibrary(QStringLiteral(XL_PROBE_PATH));
    QVERIFY2(probeLibrary.load(), qPrintable(probeLibrary.errorString()));
    m_probeLog = reinterpret_cast<const char *(*)()>(probeLibrary.resolve("XlProbe_Log"));
    m_probeReset = reinterpret_cast<void (*)(std::int32_t)>(probeLibrary.resolve("XlProbe_Reset"));
    QVERIFY(m_probeLog && m_probeReset);
}

// Runs after each test and each data row. The service is shared, so faults or requests left in it
// would change the next row's behaviour and its request counts.
void TestXldl::cleanup() {
    m_service->clearFaults();
    m_service->clearLog();
    // This removes the folder itself too, so it has to be made again before the next download.
    QDir(m_downloads.path()).removeRecursively();
    QDir().mkpath(m_downloads.path());
    m_folder = m_downloads.path();
}

std::unique_ptr<XLDLImpl> TestXldl::probe() {
    // Cleared before the binding exists. Constructing it calls no entry point: the logs compared
    // below begin with the test's own first call.
    m_probeReset(0);
    return std::make_unique<XLDLImpl>(QStringLiteral(XL_PROBE_PATH));
}

std::unique_ptr<XLDLImpl> TestXldl::engine() {
    auto binding = std::make_unique<XLDLImpl>(kEnginePath);
    // On failure the binding is destroyed here, and the caller gets null.
    if (!binding->isLoaded() || !binding->init())
        return nullptr;
    m_folder = m_downloads.path();
    return binding;
}

QString TestXldl::serve(const QString &name, qint64 size) {
    // The file keeps its name under the root, so tests can compare a download with the original at
    // filesRoot.
    if (!DownloadFixtures::writeFile(m_service->filesRoot() + QLatin1Char('/') + name, size))
        return {};
    return QStringLiteral("http://%1/%2").arg(m_service->host(), name);
}

XlTaskHandle TestXldl::startDownload(XLDL &engine, const QString &url, const QString &fileName) {
    // On the heap because the record is large: its last flag alone sits at byte 18368.
    auto param = std::make_unique<XlTaskParam>();
    if (!XlTaskRecords::fillCreateRecord(param.get(), url, fileName, m_folder))
        return 0;
    const XlTaskHandle handle = engine.createTask(param.get());
    return handle && engine.startTask(handle) ? handle : 0;
}

int TestXldl::waitForEnd(XLDL &engine, XlTaskHandle handle, XlTaskInfo *info) {
    // A minute at most: a stuck task then fails the caller's comparison with its current state
    // instead of hanging the run.
    QElapsedTimer timer;
    timer.start();
    do {
        // Reset before each query, so a refused query shows as unqueried and not as the state of
        // the round before.
        XlTaskRecords::resetTaskInfo(info);
        engine.queryTaskInfoEx(handle, info);
        if (info->state == XlStateFinished || info->state == XlStateFailed)
            return info->state;
        // Waits with the event loop running, which a plain sleep would block.
        QTest::qWait(20);
    } while (timer.elapsed() < 60000);
    return info->state;
}

void TestXldl::missingLibraryAnswersFailure() {
    // The folder "absent" is never made, so loading is bound to fail.
    XLDLImpl binding(m_downloads.filePath(QStringLiteral("absent/libxldl.so")));
    QVERIFY(!binding.isLoaded());
    auto param = std::make_unique<XlTaskParam>();
    // A well-formed record, so the refusals below come from the missing library and not from the
    // data.
    QVERIFY(XlTaskRecords::fillCreateRecord(param.get(), QStringLiteral("http://127.0.0.1/a"), QStringLiteral("a"),
                                            m_downloads.path()));
    XlTaskInfo info;
    XlTaskRecords::resetTaskInfo(&info);
    QVERIFY(!binding.init());
    QCOMPARE(binding.createTask(param.get()), XlTaskHandle(0));
    QVERIFY(!binding.queryTaskInfoEx(1, &info));
    // The failed query leaves the preset in place, which is how a caller tells "no answer" from a
    // real state.
    QCOMPARE(info.state, std::int32_t(XlStateUnqueried));
    QVERIFY(!binding.startTask(1));
    QVERIFY(!binding.deleteTask(1));
    QVERIFY(!binding.forceStopTask(1));
    QVERIFY(!binding.delTempFile(param.get()));
    QVERIFY(!binding.createTaskByThunder(u"u", u"f", u"r", u"c", u"x"));
    QCOMPARE(binding.createTaskByURL(u"u", u"d", u"f", true), XlTaskHandle(0));
    // 0 is the fallback for this int result; with the probe loaded the same method gives -3.
    QCOMPARE(binding.setAdditionInfo(1, u"a", u"b", 0), 0);
    QVERIFY(!binding.useSystemProxy());
    QVERIFY(!binding.unInit());
}

void TestXldl::createTaskByThunderResult_data() {
    QTest::addColumn<int>("entryResult");
    QTest::addColumn<bool>("expected");
    // This entry point reports success as 0, the reverse of ForceStopTask, whose 0 is turned into
    // false.
    QTest::newRow("0 is success") << 0 << true;
    QTest::newRow("1") << 1 << false;
    // Both signs are tried, since a check such as "not above 0" would let -1 pass as success.
    QTest::newRow("-1") << -1 << false;
}

void TestXldl::createTaskByThunderResult() {
    QFETCH(int, entryResult);
    QFETCH(bool, expected);
    auto binding = probe();
    // Sets the answer for this row and empties the log again; probe() had left the answer at 0.
    m_probeReset(entryResult);
    QCOMPARE(binding->createTaskByThunder(u"u", u"f", u"r", u"c", u"x"), expected);
    QCOMPARE(QByteArray(m_probeLog()), QByteArray("CreateTaskByThunder;"));
}

void TestXldl::createTaskByUrlFlag_data() {
    QTest::addColumn<bool>("startNow");
    QTest::addColumn<QByteArray>("expectedLog");
    // The bool has to arrive as exactly 1 or 0.
    QTest::newRow("true") << true << QByteArray("CreateTaskByURL 1;");
    QTest::newRow("false") << false << QByteArray("CreateTaskByURL 0;");
}

void TestXldl::createTaskByUrlFlag() {
    QFETCH(bool, startNow);
    QFETCH(QByteArray, expectedLog);
    auto binding = probe();
    // The probe's handle comes back as it is, whichever flag was sent.
    QCOMPARE(binding->createTaskByURL(u"u", u"d", u"f", startNow), XlTaskHandle(9));
    QCOMPARE(QByteArray(m_probeLog()), expectedLog);
}

void TestXldl::forwardsArgumentsAndResults() {
    auto binding = probe();
    XlTaskInfo info;
    XlTaskRecords::resetTaskInfo(&info);
    std::int64_t size = 0;
    char16_t url[8] = {};
    QVERIFY(binding->init());
    // The null goes through to the entry point: the binding does not look into the record, and 7
    // is the probe's answer.
    QCOMPARE(binding->createTask(nullptr), XlTaskHandle(7));
    QVERIFY(binding->startTask(7));
    QVERIFY(binding->queryTaskInfoEx(7, &info));
    // Written by the probe through the pointer, which shows that the caller's own record is handed
    // over and not a copy.
    QCOMPARE(info.downloadedSize, std::int64_t(5));
    QVERIFY(binding->queryTaskInfo(7, &info));
    QCOMPARE(info.state, std::int32_t(XlStateFinished));
    QVERIFY(!binding->forceStopTask(7)); // the entry point answers 0
    QVERIFY(binding->deleteTask(7));
    // The speed limits return nothing, so the log below is the only proof that their numbers
    // arrive, and in the right order.
    binding->setSpeedLimit(300);
    binding->setUploadSpeedLimit(1, 2);
    QVERIFY(binding->getFileSizeWithUrl(u"u", &size));
    QCOMPARE(size, std::int64_t(42));
    QVERIFY(binding->parseThunderPrivateUrl(u"p", url, 8));
    // Ints are passed on unchanged, a negative one too, and not reduced to success or failure.
    QCOMPARE(binding->setAdditionInfo(7, u"n", u"v", 3), -3);
    QCOMPARE(binding->setFileIdAndSize(7, u"id", 10, 1), 4);
    QCOMPARE(binding->createBTTaskByThunder(u"t"), 6);
    // One comparison for the whole sequence: it shows that each method calls its own entry point
    // once, with its arguments in order.
    QCOMPARE(QByteArray(m_probeLog()),
             QByteArray("Init;CreateTask;StartTask 7;QueryTaskInfoEx 7;QueryTaskInfo 7;ForceStopTask 7;DeleteTask 7;"
                        "SetSpeedLimit 300;SetUploadSpeedLimit 1 2;GetFileSizeWithUrl;ParseThunderPrivateUrl 8;"
                        "SetAdditionInfo 7 3;SetFileIdAndSize 7 10 1;CreateBTTaskByThunder;"));
}

void TestXldl::missingEntryPoint() {
    auto binding = probe();
    QVERIFY(binding->isLoaded());
    // The probe has no such entry point. A library that lacks one still counts as loaded, and only
    // that method answers false.
    QVERIFY(!binding->stopTask(7));
    QVERIFY(binding->startTask(7));
    // No trace of the stop, so the binding did not fall back on another entry point such as
    // ForceStopTask.
    QCOMPARE(QByteArray(m_probeLog()), QByteArray("StartTask 7;"));
}

void TestXldl::useSystemProxyRecord() {
    auto binding = probe();
    // The method takes no arguments: the binding builds the proxy record itself, and the probe's
    // log is the only view of it.
    QVERIFY(binding->useSystemProxy());
    QCOMPARE(QByteArray(m_probeLog()), QByteArray("SetProxy 1 0 zero;"));
}

void TestXldl::destructorUninitsAgain() {
    auto binding = probe();
    QVERIFY(binding->unInit());
    // The destructor uninitialises even after an explicit unInit(), so a library must put up with
    // a second call. The log can still be read because the probe library stays loaded.
    binding.reset();
    QCOMPARE(QByteArray(m_probeLog()), QByteArray("UnInit;UnInit;"));
}

void TestXldl::createRecordLayout() {
    auto param = std::make_unique<XlTaskParam>();
    // Filled with 0xff first, so a byte the filler forgets to set stands out instead of passing as
    // zero.
    std::memset(param.get(), 0xff, sizeof(XlTaskParam));
    QVERIFY(XlTaskRecords::fillCreateRecord(param.get(), QStringLiteral("http://h/游戏.apk"),
                                            QStringLiteral("游戏.apk"), QStringLiteral("/dl/包")));
    // The offsets are written as numbers, not taken from the struct, so a change to the struct
    // that would break the layout shared with the library fails here.
    QCOMPARE(intAt(*param, 0), 0);
    QCOMPARE(textAt(*param, 4), QStringLiteral("http://h/游戏.apk"));
    // Each text starts where the one before ends: 4 + 8264 * 2 = 16532, then + 520 * 2 = 17572,
    // then + 262 * 2 = 18096.
    QCOMPARE(textAt(*param, 16532), QStringLiteral("游戏.apk"));
    QCOMPARE(textAt(*param, 17572), QStringLiteral("/dl/包"));
    QCOMPARE(intAt(*param, 18096), 0);
    QCOMPARE(intAt(*param, 18356), 0);
    QCOMPARE(intAt(*param, 18360), 0);
    QCOMPARE(intAt(*param, 18364), 1);
    QCOMPARE(intAt(*param, 18368), 1);
    // Nothing but the three texts and the two flags.
    std::memset(param->url, 0, sizeof param->url);
    // The texts are blanked once they have been compared, so what is still non-zero lies outside
    // them.
    std::memset(param->fileName, 0, sizeof param->fileName);
    std::memset(param->saveFolder, 0, sizeof param->saveFolder);
    QCOMPARE(nonZeroOffsets(*param), (QVector<std::size_t>{18364, 18368}));
}

void TestXldl::defaultRecordLayout() {
    // The same 0xff start as for the create record; this one has no URL, only what names the files
    // on disk.
    auto param = std::make_unique<XlTaskParam>();
    std::memset(param.get(), 0xff, sizeof(XlTaskParam));
    QVERIFY(XlTaskRecords::fillDefaultRecord(param.get(), QStringLiteral("a.apk"), QStringLiteral("/dl")));
    QCOMPARE(textAt(*param, 4), QString());
    QCOMPARE(textAt(*param, 16532), QStringLiteral("a.apk"));
    QCOMPARE(textAt(*param, 17572), QStringLiteral("/dl"));
    // Here the create record has 0, and the next int is 0 where the create record has 1.
    QCOMPARE(intAt(*param, 18360), 5);
    QCOMPARE(intAt(*param, 18364), 0);
    QCOMPARE(intAt(*param, 18368), 1);
    std::memset(param->fileName, 0, sizeof param->fileName);
    std::memset(param->saveFolder, 0, sizeof param->saveFolder);
    // 18364 is absent from the list because that flag is 0 in this record.
    QCOMPARE(nonZeroOffsets(*param), (QVector<std::size_t>{18360, 18368}));
}

void TestXldl::taskInfoPreset() {
    XlTaskInfo info;
    // Starts from 0xff, so the check below proves that the reset clears the whole record and not
    // just the state.
    std::memset(&info, 0xff, sizeof info);
    XlTaskRecords::resetTaskInfo(&info);
    QCOMPARE(intAt(info, 0), 2);
    // Only the low byte of the state, 2, is left; sizes and error code start at 0.
    QCOMPARE(nonZeroOffsets(info), QVector<std::size_t>{0});
}

void TestXldl::textBounds_data() {
    QTest::addColumn<int>("urlLength");
    QTest::addColumn<int>("fileNameLength");
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<bool>("fits");
    // Each field holds its capacity minus one unit for the terminator.
    QTest::newRow("all at their limits") << 8263 << 519 << 261 << true;
    // The other texts are one character long, so a refusal can come from this one alone. The next
    // two rows do the same for their field.
    QTest::newRow("url one too long") << 8264 << 1 << 1 << false;
    QTest::newRow("file name one too long") << 1 << 520 << 1 << false;
    QTest::newRow("folder one too long") << 1 << 1 << 262 << false;
}

void TestXldl::textBounds() {
    QFETCH(int, urlLength);
    QFETCH(int, fileNameLength);
    QFETCH(int, folderLength);
    QFETCH(bool, fits);
    auto param = std::make_unique<XlTaskParam>();
    const QString fileName(fileNameLength, QLatin1Char('f'));
    const QString folder(folderLength, QLatin1Char('d'));
    QCOMPARE(XlTaskRecords::fillCreateRecord(param.get(), QString(urlLength, QLatin1Char('u')), fileName, folder),
             fits);
    // A refusal leaves nothing behind: with a folder of 262 the URL and file name would fit, but
    // they must not stay in the record.
    if (!fits)
        QVERIFY(nonZeroOffsets(*param).isEmpty());
    // The default record carries no URL, so the row with the long URL is refused above and
    // accepted here.
    const bool targetFits = fileNameLength < 520 && folderLength < 262;
    QCOMPARE(XlTaskRecords::fillDefaultRecord(param.get(), fileName, folder), targetFits);
}

void TestXldl::engineDownloadsFile() {
    // 3145745 bytes, not a round number of blocks, so a lost last piece would show.
    const QString url = serve(QStringLiteral("engine.bin"), 3 * 1024 * 1024 + 17);
    auto binding = engine();
    QVERIFY(binding);
    auto param = std::make_unique<XlTaskParam>();
    QVERIFY(XlTaskRecords::fillCreateRecord(param.get(), url, QStringLiteral("engine.bin"), m_folder));
    const XlTaskHandle handle = binding->createTask(param.get());
    QVERIFY(handle != 0);
    XlTaskInfo info;
    XlTaskRecords::resetTaskInfo(&info);
    QVERIFY(binding->queryTaskInfoEx(handle, &info));
    // Creating a task does not start it.
    QCOMPARE(info.state, std::int32_t(XlStateIdle));
    QVERIFY(binding->startTask(handle));
    QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFinished));
    QCOMPARE(info.totalSize, std::int64_t(3 * 1024 * 1024 + 17));
    QCOMPARE(info.downloadedSize, info.totalSize);
    QVERIFY(DownloadFixtures::sameContent(m_folder + "/engine.bin", m_service->filesRoot() + "/engine.bin"));
    // The side files with the partial data and its description are gone once the download is
    // complete.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("engine.bin")});
    QVERIFY(binding->deleteTask(handle));
    // A deleted handle is unknown from then on.
    QVERIFY(!binding->queryTaskInfoEx(handle, &info));
    QVERIFY(binding->unInit());
}

void TestXldl::engineFailureCodes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("errorCode");
    // Status 0 sets no fault: the 404 comes from the service itself, which has no such file.
    QTest::newRow("missing file") << QStringLiteral("/absent.bin") << 0 << 404;
    QTest::newRow("server error") << QStringLiteral("/broken.bin") << 500 << 500;
}

void TestXldl::engineFailureCodes() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, errorCode);
    // Written for both rows, so the 500 is answered for a file that does exist.
    serve(QStringLiteral("broken.bin"), 1000);
    if (status)
        QVERIFY(m_service->setFault(path, {status, -1, 0, false, 0}));
    auto binding = engine();
    QVERIFY(binding);
    const QString url = QStringLiteral("http://%1%2").arg(m_service->host(), path);
    // The last argument starts the task at once, so no startTask() follows. The utf16() pointers
    // belong to the two strings, which stay unchanged during the call.
    const XlTaskHandle handle =
        binding->createTaskByURL(reinterpret_cast<const char16_t *>(url.utf16()),
                                 reinterpret_cast<const char16_t *>(m_folder.utf16()), u"out.bin", true);
    QVERIFY(handle != 0);
    XlTaskInfo info;
    QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFailed));
    // The HTTP status is reported as the error code as it is.
    QCOMPARE(info.errorCode, errorCode);
    QVERIFY(!QFileInfo::exists(m_folder + "/out.bin"));
    // An error page is never taken for data.
    QCOMPARE(QFileInfo(m_folder + "/out.bin.dltmp").size(), qint64(0));
    binding->unInit();
}

void TestXldl::engineRedirects_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("target"); // where the last hop points ("served": the file); empty: no Location
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("errorCode");
    const QString file = QStringLiteral("served");
    QTest::newRow("one redirect") << 1 << file << int(XlStateFinished) << 0;
    QTest::newRow("five redirects") << 5 << file << int(XlStateFinished) << 0;
    // One past the limit: five redirects are followed, the sixth is not.
    QTest::newRow("six redirects") << 6 << file << int(XlStateFailed) << kCurlTooManyRedirects;
    QTest::newRow("to a local file") << 1 << QStringLiteral("file:///etc/passwd") << int(XlStateFailed)
                                     << kCurlUnsupportedProtocol;
    // Hop 1 answers 302, and without a target to follow that status itself becomes the error code.
    QTest::newRow("moved without location") << 1 << QString() << int(XlStateFailed) << 302;
}

void TestXldl::engineRedirects() {
    QFETCH(int, hops);
    QFETCH(QString, target);
    QFETCH(int, state);
    QFETCH(int, errorCode);
    const QString served = serve(QStringLiteral("moved.bin"), 250000);
    // A second server for the redirects alone. The file stays on the local service, so its request
    // is not counted below.
    PlainHttpServer server(QByteArray(), true);
    QVERIFY(server.listen());
    // /hop1 -> /hop2 -> ... (relative targets), the last one to the target itself.
    const QByteArray last = target == QLatin1String("served") ? served.toUtf8() : target.toUtf8();
    // Odd hops answer 302 and even ones 301. With two hops, /hop1 sends 302 to /hop2, which sends
    // 301 to the target.
    for (int hop = 1; hop <= hops; ++hop)
        server.redirect("/hop" + QByteArray::number(hop), hop % 2 ? 302 : 301,
                        hop < hops ? "/hop" + QByteArray::number(hop + 1) : last);
    auto binding = engine();
    QVERIFY(binding);
    const XlTaskHandle handle =
        startDownload(*binding, server.url(QStringLiteral("/hop1")), QStringLiteral("moved.bin"));
    QVERIFY(handle);
    XlTaskInfo info;
    QCOMPARE(waitForEnd(*binding, handle, &info), state);
    // The sixth redirect is still requested, and only its target is not: six hops give six
    // requests.
    QCOMPARE(server.requestHeads().size(), qMin(hops, 6));
    if (state == XlStateFinished) {
        QVERIFY(DownloadFixtures::sameContent(m_folder + "/moved.bin", m_service->filesRoot() + "/moved.bin"));
    } else {
        QCOMPARE(info.errorCode, errorCode);
        QVERIFY(!QFileInfo::exists(m_folder + "/moved.bin"));
        // No redirect page is taken for data.
        QCOMPARE(QFileInfo(m_folder + "/moved.bin.dltmp").size(), qint64(0));
    }
    binding->unInit();
}

void TestXldl::engineTempFilesFoundByNameAndFolder() {
    const QString url = serve(QStringLiteral("cut.bin"), 200000);
    // The reply breaks off after 70000 of the 200000 bytes.
    QVERIFY(m_service->setFault(QStringLiteral("/cut.bin"), {0, 70000, 0, false, 1}));
    auto binding = engine();
    QVERIFY(binding);
    const XlTaskHandle handle = startDownload(*binding, url, QStringLiteral("cut.bin"));
    QVERIFY(handle);
    XlTaskInfo info;
    QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFailed));
    // What arrived before the cut is kept in full beside the target name.
    QCOMPARE(QFileInfo(m_folder + "/cut.bin.dltmp").size(), qint64(70000));
    QVERIFY(QFileInfo::exists(m_folder + "/cut.bin.dlcfg"));
    QVERIFY(binding->forceStopTask(handle));
    // Deleting the task leaves the side files on disk; removing them is a separate call.
    QVERIFY(binding->deleteTask(handle));
    // After the task is gone, the default record alone finds the data.
    auto param = std::make_unique<XlTaskParam>();
    QVERIFY(XlTaskRecords::fillDefaultRecord(param.get(), QStringLiteral("cut.bin"), m_folder));
    QVERIFY(binding->delTempFile(param.get()));
    QVERIFY(QDir(m_folder).entryList(QDir::Files).isEmpty());
    // Nothing is left to find, so the second call answers false.
    QVERIFY(!binding->delTempFile(param.get()));
    binding->unInit();
}

void TestXldl::engineResumesItsTempData() {
    const QString url = serve(QStringLiteral("resume.bin"), 300000);
    // The trailing 1 limits the cut to the first request, so the second attempt can complete.
    // 123457 is no round block size, so a resume point rounded to blocks would be noticed.
    QVERIFY(m_service->setFault(QStringLiteral("/resume.bin"), {0, 123457, 0, false, 1}));
    auto binding = engine();
    QVERIFY(binding);
    XlTaskHandle handle = startDownload(*binding, url, QStringLiteral("resume.bin"));
    XlTaskInfo info;
    QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFailed));
    // The first task is gone before the second starts, so the resume can rely only on the files on
    // disk.
    QVERIFY(binding->deleteTask(handle));

    handle = startDownload(*binding, url, QStringLiteral("resume.bin"));
    QVERIFY(handle);
    QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFinished));
    QVERIFY(DownloadFixtures::sameContent(m_folder + "/resume.bin", m_service->filesRoot() + "/resume.bin"));
    const auto requests = m_service->requestsTo(QStringLiteral("/resume.bin"));
    QCOMPARE(requests.size(), 2);
    // Bytes 0 to 123456 are there, so the next one wanted is 123457.
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(1), QStringLiteral("Range")), QStringLiteral("bytes=123457-"));
    QVERIFY(QDir(m_folder).entryList(QDir::Files) == QStringList{QStringLiteral("resume.bin")});
    binding->unInit();
}

void TestXldl::engineLongFileNames_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("fits"); // the target name is within the folder's 255-byte limit
    QTest::newRow("245 characters") << QString(241, QLatin1Char('a')) + ".apk" << true;
    // The target fits, but adding ".dltmp" would give 256 bytes, so the side files need a shorter
    // name. At 245 the sum is 251 and still fits.
    QTest::newRow("250 characters") << QString(246, QLatin1Char('b')) + ".apk" << true;
    QTest::newRow("255 characters") << QString(251, QLatin1Char('c')) + ".apk" << true;
    // The limit counts bytes: this character takes three in UTF-8, and 85 * 3 = 255.
    QTest::newRow("255 bytes of CJK") << QString(85, QChar(0x6E38)) << true;
    QTest::newRow("256 characters") << QString(252, QLatin1Char('d')) + ".apk" << false;
    // The longest name the record can hold, so it is the engine that has to refuse it.
    QTest::newRow("519 characters") << QString(515, QLatin1Char('e')) + ".apk" << false;
}

void TestXldl::engineLongFileNames() {
    QFETCH(QString, fileName);
    QFETCH(bool, fits);
    const QString url = serve(QStringLiteral("long.bin"), 200000);
    auto binding = engine();
    QVERIFY(binding);
    XlTaskInfo info;
    // Creating and starting still succeed. The task then fails with a file error before it sends a
    // request or leaves a file.
    if (!fits) {
        const XlTaskHandle handle = startDownload(*binding, url, fileName);
        QVERIFY(handle);
        QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFailed));
        QCOMPARE(info.errorCode, int(XlErrorFile));
        QVERIFY(m_service->requestsTo(QStringLiteral("/long.bin")).isEmpty());
        QVERIFY(QDir(m_folder).entryList(QDir::Files).isEmpty());
        binding->unInit();
        return;
    }
    // Cut short twice: the side files of the first attempt are found and deleted by name and
    // folder alone, those of the second are resumed by the next task.
    QVERIFY(m_service->setFault(QStringLiteral("/long.bin"), {0, 70000, 0, false, 2}));
    auto param = std::make_unique<XlTaskParam>();
    QVERIFY(XlTaskRecords::fillDefaultRecord(param.get(), fileName, m_folder));
    // Both rounds start with an empty folder: the first has no files yet, and the second comes
    // after the deletion.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const XlTaskHandle handle = startDownload(*binding, url, fileName);
        QVERIFY(handle);
        QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFailed));
        QVERIFY(binding->deleteTask(handle));
        const QStringList sideFiles = QDir(m_folder).entryList(QDir::Files);
        QCOMPARE(sideFiles.size(), 2);
        // Measured in encoded bytes, as the file system does, not in characters.
        for (const QString &name : sideFiles)
            QVERIFY(QFile::encodeName(name).size() <= 255);
        if (attempt == 0)
            QVERIFY(binding->delTempFile(param.get()));
        // Empty after round 0, where the data was deleted; after round 1 it stays for the third
        // task.
        QCOMPARE(QDir(m_folder).isEmpty(), attempt == 0);
    }
    const XlTaskHandle handle = startDownload(*binding, url, fileName);
    QCOMPARE(waitForEnd(*binding, handle, &info), int(XlStateFinished));
    QVERIFY(DownloadFixtures::sameContent(m_folder + "/" + fileName, m_service->filesRoot() + "/long.bin"));
    QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{fileName});
    const auto requests = m_service->requestsTo(QStringLiteral("/long.bin"));
    QCOMPARE(requests.size(), 3);
    // The second request has no range because the first attempt's data had been deleted; the third
    // continues from the second's 70000 bytes.
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(1), QStringLiteral("Range")), QString());
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(2), QStringLiteral("Range")), QStringLiteral("bytes=70000-"));
    binding->unInit();
}

void TestXldl::engineRestartsRefusedRange() {
    // Kept data longer than the file: the server refuses the range and the engine starts over.
    const QString url = serve(QStringLiteral("shrunk.bin"), 5000);
    QVERIFY(DownloadFixtures::writeFile(m_folder + "/shrunk.bin.dltmp", 9000, 7));
    // The side file holds the URL the data came from. With it in place the engine takes the 9000
    // bytes as a start and asks to continue.
    QFile info(m_folder + "/shrunk.bin.dlcfg");
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(url.toUtf8());
    // Closed before the engine starts, so the URL is on disk and not in a buffer.
    info.close();
    auto binding = engine();
    QVERIFY(binding);
    const XlTaskHandle handle = startDownload(*binding, url, QStringLiteral("shrunk.bin"));
    QVERIFY(handle);
    XlTaskInfo state;
    QCOMPARE(waitForEnd(*binding, handle, &state), int(XlStateFinished));
    QVERIFY(DownloadFixtures::sameContent(m_folder + "/shrunk.bin", m_service->filesRoot() + "/shrunk.bin"));
    const auto requests = m_service->requestsTo(QStringLiteral("/shrunk.bin"));
    // The first request asks from byte 9000 of a 5000-byte file; the second asks for the whole
    // file, without a range.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(0), QStringLiteral("Range")), QStringLiteral("bytes=9000-"));
    QCOMPARE(DownloadFixtures::requestHeader(requests.at(1), QStringLiteral("Range")), QString());
    binding->unInit();
}

void TestXldl::engineRefusesBadRecords_data() {
    QTest::addColumn<int>("defect");
    QTest::newRow("file name without terminator") << 0;
    QTest::newRow("folder without terminator") << 1;
    QTest::newRow("url without terminator") << 2;
    QTest::newRow("relative folder") << 3;
    QTest::newRow("file name with a folder") << 4;
    QTest::newRow("not http") << 5;
    // Half of a surrogate pair has no valid UTF-8 form, so it can't be turned into a file name.
    QTest::newRow("lone surrogate") << 6;
}

void TestXldl::engineRefusesBadRecords() {
    QFETCH(int, defect);
    auto binding = engine();
    QVERIFY(binding);
    auto param = std::make_unique<XlTaskParam>();
    QString url = QStringLiteral("http://%1/x.bin").arg(m_service->host());
    QString fileName = QStringLiteral("x.bin");
    QString folder = m_folder;
    if (defect == 3)
        folder = QStringLiteral("relative/dir");
    if (defect == 4)
        fileName = QStringLiteral("../x.bin");
    if (defect == 5)
        url = QStringLiteral("file:///etc/passwd");
    if (defect == 6)
        fileName = QString(QChar(0xD800)) + QStringLiteral("x");
    // The filler checks only that the texts fit and accepts every row, so the refusal below is the
    // engine's own.
    QVERIFY(XlTaskRecords::fillCreateRecord(param.get(), url, fileName, folder));
    // Done after filling, because the filler writes a terminator. Each count is the field's full
    // capacity, which leaves no room for one.
    if (defect == 0)
        fillUnterminated(param.get(), offsetof(XlTaskParam, fileName), 520);
    if (defect == 1)
        fillUnterminated(param.get(), offsetof(XlTaskParam, saveFolder), 262);
    if (defect == 2)
        fillUnterminated(param.get(), offsetof(XlTaskParam, url), 8264);
    // Refused when the task is created, before there is a handle to start.
    QCOMPARE(binding->createTask(param.get()), XlTaskHandle(0));
    binding->unInit();
}

void TestXldl::engineUnknownHandle() {
    auto binding = engine();
    QVERIFY(binding);
    XlTaskInfo info;
    XlTaskRecords::resetTaskInfo(&info);
    QVERIFY(!binding->queryTaskInfoEx(12345, &info));
    QCOMPARE(info.state, std::int32_t(XlStateUnqueried));
    QVERIFY(!binding->startTask(12345));
    QVERIFY(!binding->deleteTask(12345));
    QVERIFY(binding->unInit());
    // A second call answers false and does no harm, which matters because the binding's destructor
    // makes one as well.
    QVERIFY(!binding->unInit());
}

// Needs no display, but still gives the event loop that qWait() runs.
QTEST_GUILESS_MAIN(TestXldl)
#include "tst_xldl.moc"
