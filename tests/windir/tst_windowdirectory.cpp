// The window directory and messages within one process.
#include "PeerWait.h"
#include "WindowOwnerProtocol.h"

#include <win/ReplacingSaveFile.h>
#include <win/WindowDirectory.h>
#include <win/WindowMessageFrame.h>
#include <win/WindowMessageServer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace win;
using win::detail::WindowMessageFrame;

namespace {
// A window whose handler records what it got and on which thread.
struct RecordingWindow {
    // One call of the handler. The thread is judged during the call, since it cannot be told
    // afterwards.
    struct Received {
        quint32 message;
        quint64 wParam;
        qint64 lParam;
        bool onGuiThread;
    };
    // Declared before window, so it is constructed first and destroyed last: the handler can
    // append to it for as long as the window exists.
    QVector<Received> received;
    RegisteredWindow window;

    // The handler captures this, so a RecordingWindow must stay where it was constructed. TestAdd
    // answers the sum, 40 and 2 giving 42; other messages answer 0.
    explicit RecordingWindow(const QString &title, const QString &className = {})
        : window(title, className, [this](quint32 message, quint64 wParam, qint64 lParam) -> qint64 {
              received.append({message, wParam, lParam, QThread::currentThread() == qApp->thread()});
              return message == windirtest::TestAdd ? qint64(wParam) + lParam : 0;
          }) {}
};

// Has to match the folder the window directory uses below its root; files planted anywhere else
// would never be looked at.
QString entriesDir(const QString &root) {
    return root + QStringLiteral("/run/windows");
}

// A Unix socket file at path, as a listener leaves it; the socket stays open (held) when asked.
int plantSocket(const QString &path, bool held) {
    // Creates the parent folders too, so callers can plant a socket in a folder such as .Ab12Cd
    // that does not exist yet.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The path and its closing NUL must fit into sun_path. Linux gives it 108 bytes, so 107 bytes
    // of path pass and 108 are refused.
    if (size_t(native.size()) >= sizeof address.sun_path)
        return -1;
    qstrcpy(address.sun_path, native.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind alone creates the socket file; nothing listens on it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller now owns the descriptor and has to close it.
    if (held)
        return fd;
    ::close(fd);
    // Closing does not remove the file, which is how a killed process leaves one behind. So -1
    // means failure, 0 a socket that nobody holds, and a positive value a held one.
    return 0;
}
} // namespace

class WindowDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registerAndUnregister();
    void findByTitle_data();
    void findByTitle();
    void enumerateTopmostFirst();
    void properties();
    void postArrivesOnGuiThreadInOrder();
    void sendFromGuiThreadRunsHandlerDirectly();
    void sendFromWorkerThread();
    void missingWindow();
    void handlerMayDestroyItsWindow();
    void setForegroundRaisesAndActivates();
    void deepSystemRootUsesShortSocketPath();
    void garbageEntryFilesAreDropped();
    void unfinishedEntrySavesOfEndedWritersAreDropped();
    void socketsOfKilledStartsAreDropped();
    void frameRoundTrip();
    void malformedFrames_data();
    void malformedFrames();
    void garbageOnTheSocketIsSurvived();

private:
    // Replaced by init for each test and deleted by cleanup.
    std::unique_ptr<QTemporaryDir> m_root;
};

void WindowDirectoryTest::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Encoded as the file system expects it. Set before each test, which also undoes the deeper
    // root that deepSystemRootUsesShortSocketPath puts here.
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(m_root->path()));
}

void WindowDirectoryTest::cleanup() {
    // Windows are locals of the tests, so they have already unregistered when their folder goes.
    m_root.reset();
}

void WindowDirectoryTest::registerAndUnregister() {
    WindowHandle handle = 0;
    {
        // Ends with the inner block, so the checks after it see what the destructor leaves behind.
        RegisteredWindow window(QStringLiteral("Kestrix助手"), QStringLiteral("MorvLudoraEx"), {});
        QVERIFY2(window.isValid(), qPrintable(window.error()));
        handle = window.handle();
        window.setVisible(true);
        // Any number will do: it only has to come back unchanged from the entry.
        window.setNativeId(0x4200007);

        const auto entry = WindowDirectory::entry(handle);
        QVERIFY(entry);
        QCOMPARE(entry->title, QStringLiteral("Kestrix助手"));
        QCOMPARE(entry->className, QStringLiteral("MorvLudoraEx"));
        QCOMPARE(entry->pid, qint64(::getpid()));
        QVERIFY(entry->visible);
        QCOMPARE(entry->nativeId, quint64(0x4200007));
        QCOMPARE(WindowDirectory::windowsOfProcess(::getpid()).size(), 1);

        window.setTitle(QStringLiteral("Vemuro 应用播放器"));
        QCOMPARE(WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器")), handle);
        // The new title replaces the old one; a window is not found under both.
        QCOMPARE(WindowDirectory::findByTitle(QStringLiteral("Kestrix助手")), WindowHandle(0));
    }
    QVERIFY(!WindowDirectory::entry(handle));
    QVERIFY(WindowDirectory::enumerate().isEmpty());
    // QDir::System makes the listing include sockets, so this covers the process's socket as well
    // as the entry file.
    QVERIFY(QDir(entriesDir(m_root->path())).entryList(QDir::Files | QDir::System).isEmpty());
}

void WindowDirectoryTest::findByTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("expected"); // index of the window, -1 none

    // Both windows bear this title and the later one, index 1, lies on top. An empty class name
    // matches any class, here Other.
    QTest::newRow("title only, topmost of two") << "Kestrix助手"
                                                << "" << 1;
    // The class reaches the lower window, index 0, past the one on top.
    QTest::newRow("title and class") << "Kestrix助手"
                                     << "MorvLudoraEx" << 0;
    // Title and class have to match the same window; a matching title alone is not enough.
    QTest::newRow("class of another title") << "Kestrix助手"
                                            << "Dialog" << -1;
    QTest::newRow("other title") << "Vemuro 应用播放器"
                                 << "" << 2;
    QTest::newRow("title is exact") << "kestrix助手"
                                    << "" << -1;
    // An empty title finds nothing rather than the topmost window.
    QTest::newRow("empty title") << ""
                                 << "" << -1;
}

void WindowDirectoryTest::findByTitle() {
    QFETCH(QString, title);
    QFETCH(QString, className);
    QFETCH(int, expected);

    RegisteredWindow main(QStringLiteral("Kestrix助手"), QStringLiteral("MorvLudoraEx"), {});
    RegisteredWindow second(QStringLiteral("Kestrix助手"), QStringLiteral("Other"), {});
    RegisteredWindow player(QStringLiteral("Vemuro 应用播放器"), {}, {});
    // In the order that the expected column counts: 0 main, 1 second, 2 player.
    const WindowHandle handles[] = {main.handle(), second.handle(), player.handle()};
    QCOMPARE(WindowDirectory::findByTitle(title, className), expected < 0 ? WindowHandle(0) : handles[expected]);
}

void WindowDirectoryTest::enumerateTopmostFirst() {
    RegisteredWindow a(QStringLiteral("a"), {}, {});
    RegisteredWindow b(QStringLiteral("b"), {}, {});
    RegisteredWindow c(QStringLiteral("c"), {}, {});
    // Asks the directory anew on each call, so each comparison sees the current order.
    auto titles = [] {
        QStringList list;
        for (const WindowEntry &entry : WindowDirectory::enumerate())
            list << entry.title;
        return list.join(QLatin1Char(','));
    };
    // A new window goes on top, so registering a, b, c lists c, b, a.
    QCOMPARE(titles(), QStringLiteral("c,b,a"));
    a.raise();
    // Only the raised window moves; c and b keep their order.
    QCOMPARE(titles(), QStringLiteral("a,c,b"));
    b.setVisible(true); // showing does not reorder
    QCOMPARE(titles(), QStringLiteral("a,c,b"));
}

void WindowDirectoryTest::properties() {
    RegisteredWindow plain(QStringLiteral("plain"), {}, {});
    RegisteredWindow update(QStringLiteral("update"), {}, {});
    QCOMPARE(WindowDirectory::findByProperty(QStringLiteral("Update")), WindowHandle(0));

    update.setProperty(QStringLiteral("Update"), 1);
    update.setProperty(QStringLiteral("Big"), Q_INT64_C(0x7fffffffffffff01)); // beyond a double's precision
    QCOMPARE(WindowDirectory::findByProperty(QStringLiteral("Update")), update.handle());
    QCOMPARE(WindowDirectory::property(update.handle(), QStringLiteral("Update")), qint64(1));
    // As a double the value would round to 2^63, which is 255 more and no longer fits a qint64.
    QCOMPARE(WindowDirectory::property(update.handle(), QStringLiteral("Big")), Q_INT64_C(0x7fffffffffffff01));
    // A property that was never set reads as 0, just like one set to 0; findByProperty is what
    // tells them apart.
    QCOMPARE(WindowDirectory::property(plain.handle(), QStringLiteral("Update")), qint64(0));

    update.removeProperty(QStringLiteral("Update"));
    QCOMPARE(WindowDirectory::findByProperty(QStringLiteral("Update")), WindowHandle(0));
    QCOMPARE(WindowDirectory::property(update.handle(), QStringLiteral("Update")), qint64(0));
    // Big is still set on the update window, but handle 0 names no window and so reads 0.
    QCOMPARE(WindowDirectory::property(0, QStringLiteral("Big")), qint64(0));
}

void WindowDirectoryTest::postArrivesOnGuiThreadInOrder() {
    RecordingWindow main(QStringLiteral("Kestrix助手"));
    // True means that the message was accepted; the handler has not run yet.
    QVERIFY(WindowDirectory::post(main.window.handle(), 1025));
    QVERIFY(WindowDirectory::post(main.window.handle(), 3188, 7, -9));
    QVERIFY(main.received.isEmpty()); // a post never runs the handler in the caller
    // Lets events run until both messages are in. Only then is their order compared, and the -9
    // shows that the sign survives the trip.
    WAIT_COMPARE(main.received.size(), 2, kPeerWaitMs);
    QCOMPARE(main.received.at(0).message, 1025u);
    QCOMPARE(main.received.at(1).message, 3188u);
    QCOMPARE(main.received.at(1).wParam, quint64(7));
    QCOMPARE(main.received.at(1).lParam, qint64(-9));
    QVERIFY(main.received.at(0).onGuiThread && main.received.at(1).onGuiThread);
}

void WindowDirectoryTest::sendFromGuiThreadRunsHandlerDirectly() {
    RecordingWindow main(QStringLiteral("Kestrix助手"));
    // This thread is also the one that serves the window. Had send waited for an answer through
    // the socket, nobody could have given it, and the 100 ms would have run out.
    const SendResult result = WindowDirectory::send(main.window.handle(), windirtest::TestAdd, 40, 2, 100);
    QVERIFY(result.delivered);
    QVERIFY(!result.timedOut);
    QCOMPARE(result.result, qint64(42));
    // Checked without waiting: the handler had run by the time send returned.
    QCOMPARE(main.received.size(), 1);
}

void WindowDirectoryTest::sendFromWorkerThread() {
    RecordingWindow main(QStringLiteral("Kestrix助手"));
    const WindowHandle handle = main.window.handle();
    // Only the handle is captured; the worker thread never touches the window object.
    QFuture<SendResult> future =
        QtConcurrent::run([handle] { return WindowDirectory::send(handle, windirtest::TestAdd, 1, 2, 5000); });
    // Keeps events running while the worker waits. Asking for future.result() straight away would
    // block the thread that has to answer.
    WAIT_VERIFY(future.isFinished(), kPeerWaitMs);
    QVERIFY(future.result().delivered);
    QCOMPARE(future.result().result, qint64(3));
    QCOMPARE(main.received.size(), 1);
    QVERIFY(main.received.at(0).onGuiThread);

    // The GUI thread is not serving its socket while it waits here: the send times out.
    const SendResult blocked = std::async(std::launch::async, [handle] {
                                   return WindowDirectory::send(handle, windirtest::TestAdd, 1, 2, 200);
                               }).get();
    // get() above holds up this thread until the worker's 200 ms are over. A send that timed out
    // counts as not delivered and its result is 0.
    QVERIFY(blocked.timedOut);
    QVERIFY(!blocked.delivered);
    QCOMPARE(blocked.result, qint64(0));
}

void WindowDirectoryTest::missingWindow() {
    WindowHandle gone = 0;
    {
        RegisteredWindow window(QStringLiteral("short-lived"), {}, {});
        gone = window.handle();
    }
    // A handle whose window has ended, the null handle and a number that no window here was given.
    for (WindowHandle handle : {gone, WindowHandle(0), WindowHandle(0x123456789)}) {
        QVERIFY(!WindowDirectory::post(handle, 1025));
        QVERIFY(!WindowDirectory::setForeground(handle));
        const SendResult result = WindowDirectory::send(handle, 1025, 0, 0, 100);
        QVERIFY(!result.delivered);
        // No window is a different failure from a slow one: neither flag is set, while a window
        // that does not answer in time sets timedOut.
        QVERIFY(!result.timedOut);
    }
}

void WindowDirectoryTest::handlerMayDestroyItsWindow() {
    // Declared ahead of the window it will hold, because the handler captures this pointer by
    // reference in order to reset it.
    std::unique_ptr<RegisteredWindow> window;
    int calls = 0;
    window = std::make_unique<RegisteredWindow>(QStringLiteral("closing"), QString(),
                                                [&](quint32 message, quint64, qint64) -> qint64 {
                                                    ++calls;
                                                    // The reset destroys the window while its handler is
                                                    // still running. After it the lambda only returns a
                                                    // constant and uses no capture, and the caller of
                                                    // the handler must cope with a window that is gone.
                                                    if (message == WM_CLOSE)
                                                        window.reset();
                                                    return 0;
                                                });
    const WindowHandle handle = window->handle();
    QVERIFY(WindowDirectory::post(handle, WM_CLOSE));
    // Accepted because the window still exists: no event has been handled since the first post.
    QVERIFY(WindowDirectory::post(handle, WM_CLOSE));
    WAIT_VERIFY(!window, kPeerWaitMs);
    QTest::qWait(50); // the second post meets no window
    // The second WM_CLOSE had been accepted, yet it must not reach the handler of a destroyed
    // window.
    QCOMPARE(calls, 1);
    QVERIFY(!WindowDirectory::entry(handle));
}

void WindowDirectoryTest::setForegroundRaisesAndActivates() {
    RegisteredWindow bottom(QStringLiteral("bottom"), {}, {});
    RegisteredWindow top(QStringLiteral("top"), {}, {});
    int activations = 0;
    // Counts the calls, so that being activated twice would show as well.
    bottom.setActivationHandler([&] { ++activations; });
    QVERIFY(WindowDirectory::setForeground(bottom.handle()));
    // The activation arrives through the event loop, so it is awaited first. By then the window
    // must also be at the front of the order.
    WAIT_COMPARE(activations, 1, kPeerWaitMs);
    QCOMPARE(WindowDirectory::enumerate().first().handle, bottom.handle());
}

void WindowDirectoryTest::deepSystemRootUsesShortSocketPath() {
    QString deep = m_root->path() + QStringLiteral("/长路径");
    // Measured in encoded bytes, not characters, because the limit on a socket path is one of
    // bytes. At 150 or more the root alone exceeds the 108 bytes of sun_path, so no socket below
    // it could be bound.
    while (QFile::encodeName(deep).size() < 150)
        deep += QStringLiteral("/folder-with-a-long-name");
    QVERIFY(QDir().mkpath(deep));
    // Replaces the root that init set and has to come before the window registers.
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(deep));

    const QString socketPath = detail::WindowMessageServer::socketPathFor(::getpid());
    QVERIFY(socketPath.startsWith(QStringLiteral("/tmp/")));
    {
        // In a block of its own, so that the window has ended before the check that its socket is
        // gone.
        RecordingWindow window(QStringLiteral("Kestrix助手"));
        QVERIFY2(window.window.isValid(), qPrintable(window.window.error()));
        QVERIFY(QFile::exists(socketPath));

        const WindowHandle handle = window.window.handle();
        QFuture<SendResult> future =
            QtConcurrent::run([handle] { return WindowDirectory::send(handle, windirtest::TestAdd, 20, 1, 5000); });
        WAIT_VERIFY(future.isFinished(), kPeerWaitMs);
        // Sent from a worker thread, so the answer shows that sender and owner agree on the short
        // path.
        QCOMPARE(future.result().result, qint64(21));
    }
    QVERIFY(!QFile::exists(socketPath));
    // rmdir succeeds only on an empty folder, so this shows that nothing else was left there. It
    // also tidies up, since the folder lies outside m_root.
    QVERIFY(QDir().rmdir(QFileInfo(socketPath).path()));
}

void WindowDirectoryTest::garbageEntryFilesAreDropped() {
    // One good entry among the bad ones: it has to survive the clean-up and be the only one
    // listed.
    RegisteredWindow window(QStringLiteral("Kestrix助手"), {}, {});
    const QString dir = entriesDir(m_root->path());
    // From text that is no JSON to a complete object. The last one has a negative pid, and its
    // handle, 0123456789abcdef in hex, differs from its file name, which ends in f2.
    const QByteArray garbage[] = {
        "\x00\xff not json",
        "[1,2,3]",
        R"({"handle":"1","pid":"1"})",
        R"({"handle":"81985529216486895","pid":"-4","started":"0","title":"x","class":"","visible":true,"z":"1","nativeId":"0","properties":{}})",
    };
    int index = 0;
    QStringList names;
    for (const QByteArray &bytes : garbage) {
        // An entry's file name is its handle in 16 hex digits, padded with zeros: the first is
        // 0123456789abcdef.json, the next ends in f0. Only names of this form count as entries.
        const QString name = QStringLiteral("%1.json").arg(0x0123456789abcdefULL + index++, 16, 16, QLatin1Char('0'));
        QFile file(dir + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        names << name;
    }
    QFile foreign(dir + QStringLiteral("/notes.json")); // not an entry name: left alone
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    // Each call swallows one matching warning, and one that never comes fails the test. So there
    // are four calls for four bad files, all made before the look that triggers the warnings.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dropping unreadable entry")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dropping unreadable entry")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dropping unreadable entry")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dropping unreadable entry")));
    // The look itself removes the bad files; there is no separate clean-up call.
    const QVector<WindowEntry> entries = WindowDirectory::enumerate();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().handle, window.handle());
    for (const QString &name : names)
        QVERIFY2(!QFile::exists(dir + QLatin1Char('/') + name), qPrintable(name));
    QVERIFY(foreign.exists());
    QCOMPARE(WindowDirectory::enumerate().size(), 1); // nothing left to warn about
}

// An entry save that a kill ended half-way goes at the next look; one under way stays and
// takes its name.
void WindowDirectoryTest::unfinishedEntrySavesOfEndedWritersAreDropped() {
    RegisteredWindow window(QStringLiteral("Kestrix助手"), {}, {});
    const QString dir = entriesDir(m_root->path());
    // The name of an entry's temporary file: a dot, the entry's name, then the save suffix. The
    // foreign one has the suffix but no entry name inside, so it must be left alone.
    const QString killed = dir + QStringLiteral("/.0123456789abcdef.json.kxsave-Ab12Cd");
    const QString foreign = dir + QStringLiteral("/.notes.json.kxsave-Ab12Cd");
    for (const QString &path : {killed, foreign}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"handle":)");
    }
    const QString underWay = dir + QStringLiteral("/fedcba9876543210.json");
    // Its temporary file has the same form of name as the killed one, so the name alone cannot
    // decide which of the two goes.
    ReplacingSaveFile save(underWay);
    QVERIFY(save.open());
    QVERIFY(save.write("{}"));

    // Unfinished saves do not count as windows; this look is also the one that drops the killed
    // save.
    QCOMPARE(WindowDirectory::enumerate().size(), 1);
    QVERIFY(!QFile::exists(killed));
    QVERIFY(QFile::exists(foreign));
    // The temporary name begins with a dot, so it is listed only with QDir::Hidden.
    QCOMPARE(
        QDir(dir).entryList({QStringLiteral(".fedcba9876543210.json.kxsave-*")}, QDir::Files | QDir::Hidden).size(), 1);
    // Would fail if the look had taken the temporary file away from under the open save.
    QVERIFY2(save.commit(), qPrintable(save.errorString()));
    QVERIFY(QFile::remove(underWay)); // no entry: the next look would drop it with a warning
}

// A start killed while it bound its socket (.XXXXXX/s) or before its first entry (<pid>.sock)
// leaves a socket that no process holds: the next look removes it. A socket still held, one of a
// living process and names of another form stay.
void WindowDirectoryTest::socketsOfKilledStartsAreDropped() {
    // Supplies a pid that did belong to a process but no longer does.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), QStringList());
    QVERIFY(ended.waitForStarted(30000));
    const qint64 endedPid = ended.processId();
    // Waiting also reaps the child; until then its pid would still be in the process table.
    QVERIFY(ended.waitForFinished(30000));
    QProcess living;
    // Only has to outlive the look below; it is killed right after it.
    living.start(QStringLiteral("/bin/sleep"), {QStringLiteral("120")});
    QVERIFY(living.waitForStarted(30000));

    const QString dir = entriesDir(m_root->path());
    const QString killedBinding = dir + QStringLiteral("/.Ab12Cd");
    const QString killedBeforeEntry = dir + QStringLiteral("/%1.sock").arg(endedPid);
    const QString stillBinding = dir + QStringLiteral("/.Ef34Gh");
    const QString livingOwner = dir + QStringLiteral("/%1.sock").arg(living.processId());
    const QString foreignName = dir + QStringLiteral("/notes.sock");
    const QString foreignFolder = dir + QStringLiteral("/.Ij56Kl");
    QCOMPARE(plantSocket(killedBinding + QStringLiteral("/s"), false), 0);
    QCOMPARE(plantSocket(killedBeforeEntry, false), 0);
    // Kept open across the look: the descriptor is all that tells this folder from the killed one.
    const int held = plantSocket(stillBinding + QStringLiteral("/s"), true);
    QVERIFY(held > 0);
    // Nobody holds this socket either. It stays only because the pid in its name belongs to a
    // living process.
    QCOMPARE(plantSocket(livingOwner, false), 0);
    QCOMPARE(plantSocket(foreignName, false), 0);
    QCOMPARE(plantSocket(foreignFolder + QStringLiteral("/s"), false), 0);
    // A second file makes this more than the folder of an interrupted bind, so the folder and its
    // socket stay although nobody holds the socket.
    QFile beside(foreignFolder + QStringLiteral("/notes.txt"));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();

    // Sockets are no entries, so the list is empty. The same call does the sweeping, so the held
    // socket and the living process may go only after it.
    QVERIFY(WindowDirectory::enumerate().isEmpty());
    ::close(held);
    living.kill();
    living.waitForFinished(30000);
    // The folder itself has to go, not just the socket inside it.
    QVERIFY(!QFileInfo::exists(killedBinding));
    QVERIFY(!QFileInfo::exists(killedBeforeEntry));
    QVERIFY(QFileInfo::exists(stillBinding + QStringLiteral("/s")));
    QVERIFY(QFileInfo::exists(livingOwner));
    QVERIFY(QFileInfo::exists(foreignName));
    QVERIFY(QFileInfo::exists(foreignFolder + QStringLiteral("/s")));
}

void WindowDirectoryTest::frameRoundTrip() {
    WindowMessageFrame frame;
    frame.kind = WindowMessageFrame::Reply;
    // The top bit is set here and in wParam, and lParam is negative, so a field that is narrowed
    // or changes its sign on the way shows up.
    frame.serial = 0xfedcba98;
    frame.status = WindowMessageFrame::Delivered;
    frame.handle = 0x0123456789abcdefULL;
    frame.message = 3188;
    frame.wParam = ~quint64(0);
    frame.lParam = -2;
    const QByteArray bytes = frame.encode();
    QCOMPARE(bytes.size(), WindowMessageFrame::Size);
    QString error;
    const auto decoded = WindowMessageFrame::decode(bytes, &error);
    QVERIFY2(decoded, qPrintable(error));
    // Encoding the decoded frame again compares the encoded fields at once, without naming each of
    // them.
    QCOMPARE(decoded->encode(), bytes);
    QCOMPARE(decoded->lParam, qint64(-2));
    QCOMPARE(decoded->wParam, ~quint64(0));
}

void WindowDirectoryTest::malformedFrames_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A valid frame to start from. Most rows spoil a single thing in it, so a refusal can be
    // traced to that one.
    WindowMessageFrame post;
    post.handle = 5;
    post.message = 1025;
    const QByteArray good = post.encode();
    // Works on a copy, so the rows do not add up.
    auto patched = [&good](int at, char value) {
        QByteArray bytes = good;
        bytes[at] = value;
        return bytes;
    };
    QTest::newRow("short") << good.left(47);
    QTest::newRow("long") << good + 'x';
    QTest::newRow("magic") << patched(0, 'X');
    QTest::newRow("version") << patched(4, 9);
    QTest::newRow("kind zero") << patched(6, 0);
    // The offsets are tied to the frame layout: version at 4, kind at 6, status at 12, handle at
    // 16, reserved at 28. They have to move along with it.
    QTest::newRow("kind unknown") << patched(6, 5);
    QTest::newRow("status on a post") << patched(12, 1);
    // One byte is enough: the handle is 5, so clearing its lowest byte, which is stored first,
    // makes it 0.
    QTest::newRow("handle zero") << patched(16, 0);
    QTest::newRow("reserved") << patched(28, 1);
    // The right length, so that the refusal comes from the contents and not from the size.
    QTest::newRow("zeros") << QByteArray(WindowMessageFrame::Size, '\0');
}

void WindowDirectoryTest::malformedFrames() {
    QFETCH(QByteArray, bytes);
    QString error;
    QVERIFY(!WindowMessageFrame::decode(bytes, &error));
    // A refusal has to give its reason too.
    QVERIFY(!error.isEmpty());
}

void WindowDirectoryTest::garbageOnTheSocketIsSurvived() {
    RecordingWindow main(QStringLiteral("Kestrix助手"));
    // The test's own socket: this process is the server and also the peer that sends it garbage.
    const QString path = detail::WindowMessageServer::socketPathFor(::getpid());

    WindowMessageFrame reply; // only owners send replies
    reply.kind = WindowMessageFrame::Reply;
    reply.handle = main.window.handle();
    // Both have the full frame size. The first is meaningless bytes; the second was encoded by the
    // frame class and is refused for its kind.
    const QByteArray attacks[] = {QByteArray(WindowMessageFrame::Size, '\xff'), reply.encode()};
    for (const QByteArray &attack : attacks) {
        QLocalSocket peer;
        peer.connectToServer(path);
        QVERIFY(peer.waitForConnected(1000));
        // One expected warning per peer, set up before the event loop gets to read the bytes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("bad frame")));
        peer.write(attack);
        QVERIFY(peer.waitForBytesWritten(1000));
        // The server answers a bad frame by dropping the connection. Both ends live on this
        // thread, so events must run for the peer to notice.
        WAIT_COMPARE(peer.state(), QLocalSocket::UnconnectedState, kPeerWaitMs);
    }
    {
        QLocalSocket half; // a frame cut short by a peer that goes away
        half.connectToServer(path);
        QVERIFY(half.waitForConnected(1000));
        // Fewer bytes than a frame. The socket closes at the end of the block, so the rest never
        // comes.
        half.write(QByteArray(20, 'k'));
        QVERIFY(half.waitForBytesWritten(1000));
    }
    // None of the three peers reached the window's handler.
    QVERIFY(main.received.isEmpty());
    // A proper message still gets through afterwards, so the bad peers did not stop the server.
    QVERIFY(WindowDirectory::post(main.window.handle(), 1025));
    WAIT_COMPARE(main.received.size(), 1, kPeerWaitMs);
}

// A QCoreApplication is enough: its thread is the one these tests call the GUI thread.
QTEST_GUILESS_MAIN(WindowDirectoryTest)
#include "tst_windowdirectory.moc"
