// Window messages between processes: a helper process owns "Kestrix助手" and reports on
// stdout what reaches its handler and on which thread.
#include "WindowOwnerProtocol.h"

#include <win/WindowDirectory.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <future>
#include <memory>

using namespace win;

namespace {
const QString MainTitle = QStringLiteral("Kestrix助手");
// Limit of a wait for the owner (which may run under a memory checker): ends once it answers.
constexpr int kOwnerLimitMs = 120000;
// The owner's exit code when the memory checker saw it touch freed memory.
constexpr int kMemoryError = 9;

// Touching freed memory seldom crashes at once: valgrind, where there is one, tells.
QStringList memoryChecker() {
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty())
        return {};
    return {valgrind, QStringLiteral("-q"), QStringLiteral("--error-exitcode=%1").arg(kMemoryError)};
}

// One windir-owner process.
class Owner {
public:
    // checker: a memory checker that the owner runs under, with its own arguments first.
    explicit Owner(const QStringList &args, const QStringList &checker = {}) {
        const QString owner = QStringLiteral(KX_TESTS_BIN_DIR "/windir-owner");
        m_process.setProgram(checker.isEmpty() ? owner : checker.first());
        m_process.setArguments(checker.isEmpty() ? args : checker.mid(1) + QStringList{owner} + args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Owner() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kOwnerLimitMs);
        }
    }

    // Waits for "ready"; false when the helper did not come up.
    bool waitReady() {
        const QString line = nextLine();
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() != 3 || parts.at(0) != QLatin1String("ready"))
            return false;
        m_pid = parts.at(1).toLongLong();
        m_handle = parts.at(2).toULongLong();
        return m_handle != 0;
    }
    // The next line the helper printed.
    QString nextLine() {
        QDeadlineTimer deadline(kOwnerLimitMs);
        while (!m_process.canReadLine() && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess &process() { return m_process; }
    qint64 pid() const { return m_pid; }
    WindowHandle handle() const { return m_handle; }

private:
    QProcess m_process;
    qint64 m_pid = 0;
    WindowHandle m_handle = 0;
};
} // namespace

class WindowMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void postsArriveOnReceiversGuiThread();
    void sendReturnsTheAnswer_data();
    void sendReturnsTheAnswer();
    void hungReceiverTimesOut();
    void nestedLoopInAHandler();
    void lastWindowUnregisteredByItsHandler();
    void lastWindowUnregisteredInANestedLoop();
    void closeGracefully();
    void killedOwnerVanishes();
    void findByPropertyAcrossProcesses();

private:
    std::unique_ptr<QTemporaryDir> m_root;
};

void WindowMessagesTest::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(m_root->path()));
}

void WindowMessagesTest::cleanup() {
    m_root.reset();
}

void WindowMessagesTest::postsArriveOnReceiversGuiThread() {
    Owner owner({MainTitle, QStringLiteral("MorvLudoraEx")});
    QVERIFY(owner.waitReady());
    const WindowHandle main = WindowDirectory::findByTitle(MainTitle);
    QCOMPARE(main, owner.handle());
    QCOMPARE(WindowDirectory::entry(main)->pid, owner.pid());

    QVERIFY(WindowDirectory::post(main, 1025));
    QVERIFY(WindowDirectory::post(main, 3188));
    QCOMPARE(owner.nextLine(), QStringLiteral("message 1025 0 0 gui=1"));
    QCOMPARE(owner.nextLine(), QStringLiteral("message 3188 0 0 gui=1"));
}

void WindowMessagesTest::sendReturnsTheAnswer_data() {
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("from the GUI thread") << false;
    QTest::newRow("from a worker thread") << true;
}

void WindowMessagesTest::sendReturnsTheAnswer() {
    QFETCH(bool, fromWorker);
    Owner owner({MainTitle});
    QVERIFY(owner.waitReady());
    const WindowHandle handle = owner.handle();
    auto sendIt = [handle] { return WindowDirectory::send(handle, windirtest::TestAdd, 40, 2, kOwnerLimitMs); };
    const SendResult result = fromWorker ? std::async(std::launch::async, sendIt).get() : sendIt();
    QVERIFY(result.delivered);
    QVERIFY(!result.timedOut);
    QCOMPARE(result.result, qint64(42));
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 40 2 gui=1").arg(windirtest::TestAdd));
}

void WindowMessagesTest::hungReceiverTimesOut() {
    Owner owner({MainTitle});
    QVERIFY(owner.waitReady());
    QVERIFY(WindowDirectory::post(owner.handle(), windirtest::TestBlock));
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 0 0 gui=1").arg(windirtest::TestBlock));

    const SendResult hung = WindowDirectory::send(owner.handle(), windirtest::TestAdd, 1, 1, 200);
    QVERIFY(hung.timedOut);
    QVERIFY(!hung.delivered);
    QCOMPARE(hung.result, qint64(0));

    // Once the GUI thread is back, the abandoned send is still handled and new ones answer.
    owner.process().write("go\n");
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 1 1 gui=1").arg(windirtest::TestAdd));
    const SendResult later = WindowDirectory::send(owner.handle(), windirtest::TestAdd, 2, 2, kOwnerLimitMs);
    QVERIFY(later.delivered);
    QCOMPARE(later.result, qint64(4));
}

// A handler that runs a modal loop (a dialog) sees its sender hang up meanwhile, and more
// messages arrive while it runs; the receiver keeps working and handles them.
void WindowMessagesTest::nestedLoopInAHandler() {
    Owner owner({MainTitle}, memoryChecker());
    QVERIFY(owner.waitReady());
    QVERIFY(WindowDirectory::post(owner.handle(), windirtest::TestNested));
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 0 0 gui=1").arg(windirtest::TestNested));
    QVERIFY(WindowDirectory::post(owner.handle(), 1025));
    QCOMPARE(owner.nextLine(), QStringLiteral("message 1025 0 0 gui=1"));
    QCOMPARE(owner.nextLine(), QStringLiteral("nested done"));
    QCOMPARE(WindowDirectory::send(owner.handle(), windirtest::TestAdd, 2, 3, kOwnerLimitMs).result, qint64(5));
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 2 3 gui=1").arg(windirtest::TestAdd));
    QVERIFY(WindowDirectory::post(owner.handle(), WM_CLOSE));
    QVERIFY(owner.process().waitForFinished(kOwnerLimitMs));
    QCOMPARE(owner.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(owner.process().exitCode() != kMemoryError, "the receiver touched freed memory");
    QCOMPARE(owner.process().exitCode(), 0);
}

// A window that unregisters itself in its handler, the process's last one (as the emulator's
// front end does on its quit message), takes the message socket with it; the read that
// delivered the message returns into nothing freed.
void WindowMessagesTest::lastWindowUnregisteredByItsHandler() {
    Owner owner({MainTitle}, memoryChecker());
    QVERIFY(owner.waitReady());
    QVERIFY(WindowDirectory::post(owner.handle(), windirtest::TestUnregister));
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 0 0 gui=1").arg(windirtest::TestUnregister));
    QVERIFY(owner.process().waitForFinished(kOwnerLimitMs));
    QCOMPARE(owner.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(owner.process().exitCode() != kMemoryError, "the receiver touched freed memory");
    QCOMPARE(owner.process().exitCode(), 0);
    QVERIFY(!WindowDirectory::entry(owner.handle()));
}

// The last window goes in a nested loop of another message's handler (a modal box that the
// quit message reaches): the read below that handler returns into nothing freed either.
void WindowMessagesTest::lastWindowUnregisteredInANestedLoop() {
    Owner owner({MainTitle}, memoryChecker());
    QVERIFY(owner.waitReady());
    QVERIFY(WindowDirectory::post(owner.handle(), windirtest::TestNested));
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 0 0 gui=1").arg(windirtest::TestNested));
    QVERIFY(WindowDirectory::post(owner.handle(), windirtest::TestUnregister));
    QCOMPARE(owner.nextLine(), QStringLiteral("message %1 0 0 gui=1").arg(windirtest::TestUnregister));
    QCOMPARE(owner.nextLine(), QStringLiteral("nested done"));
    QVERIFY(owner.process().waitForFinished(kOwnerLimitMs));
    QCOMPARE(owner.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(owner.process().exitCode() != kMemoryError, "the receiver touched freed memory");
    QCOMPARE(owner.process().exitCode(), 0);
    QVERIFY(!WindowDirectory::entry(owner.handle()));
}

void WindowMessagesTest::closeGracefully() {
    // What the updater does with a running hall: probe, then close.
    Owner owner({MainTitle});
    QVERIFY(owner.waitReady());
    const QVector<WindowEntry> windows = WindowDirectory::windowsOfProcess(owner.pid());
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows.first().visible);
    const SendResult probe = WindowDirectory::send(windows.first().handle, WM_QUERYENDSESSION, 0, 0, kOwnerLimitMs);
    QVERIFY(probe.delivered);
    QCOMPARE(probe.result, qint64(1));
    QVERIFY(WindowDirectory::post(windows.first().handle, WM_CLOSE));
    QVERIFY(owner.process().waitForFinished(kOwnerLimitMs));
    QCOMPARE(owner.process().exitCode(), 0);
    QVERIFY(!WindowDirectory::entry(windows.first().handle));
}

void WindowMessagesTest::killedOwnerVanishes() {
    Owner owner({MainTitle});
    QVERIFY(owner.waitReady());
    const WindowHandle handle = owner.handle();
    const QString dir = m_root->path() + QStringLiteral("/run/windows");
    QVERIFY(!QDir(dir).entryList(QDir::Files | QDir::System).isEmpty());

    owner.process().kill(); // SIGKILL: no clean-up of its own
    QVERIFY(owner.process().waitForFinished(kOwnerLimitMs));

    QCOMPARE(WindowDirectory::findByTitle(MainTitle), WindowHandle(0));
    QVERIFY(!WindowDirectory::post(handle, 1025));
    const SendResult result = WindowDirectory::send(handle, 1025, 0, 0, 200);
    QVERIFY(!result.delivered);
    QVERIFY(!result.timedOut);
    // Entry and socket of the dead process are gone from the directory.
    QVERIFY2(QDir(dir).entryList(QDir::Files | QDir::System).isEmpty(),
             qPrintable(QDir(dir).entryList(QDir::Files | QDir::System).join(QLatin1Char(' '))));
}

void WindowMessagesTest::findByPropertyAcrossProcesses() {
    Owner plain({QStringLiteral("Other")});
    QVERIFY(plain.waitReady());
    Owner update({QStringLiteral("Kestrix助手升级"), QStringLiteral("Dialog"), QStringLiteral("Update")});
    QVERIFY(update.waitReady());
    QCOMPARE(WindowDirectory::findByProperty(QStringLiteral("Update")), update.handle());
    QCOMPARE(WindowDirectory::property(update.handle(), QStringLiteral("Update")), qint64(1));
    QVERIFY(WindowDirectory::post(update.handle(), 0x467));
    QCOMPARE(update.nextLine(), QStringLiteral("message 1127 0 0 gui=1"));
}

QTEST_GUILESS_MAIN(WindowMessagesTest)
#include "tst_windowmessages.moc"
