// Closing running processes by name and messages to their windows, with real processes.
#include "TestWait.h"

#include <CloseProcess.h>
#include <win/Processes.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The same name serves to start the probe and to look it up, so a probe left over from elsewhere
// would be found and closed as well.
const QString ProbeName = QStringLiteral("KxCloseProbe.exe");

// Runs the probe program as a child and speaks with it through its standard output: first a "ready
// <pid>" line, then a line for a message it received. waitReady() has to succeed before pid() and
// running() mean anything.
class Probe {
public:
    explicit Probe(const QStringList &args) {
        m_process.setProgram(QStringLiteral(KX_TESTS_BIN_DIR "/") + ProbeName);
        m_process.setArguments(args);
        // Error output goes straight to that of the test, which keeps the channel read here free
        // for the protocol lines.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    // A probe that refused to close is still running when its test ends. Left alive, it would be
    // found by name in a later test such as findProcessByName(), which starts by expecting none.
    ~Probe() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // "ready 1234" gives pid 1234. Another line, or an empty one after a timeout or an early exit,
    // gives 0 and therefore false.
    bool waitReady() {
        const QByteArray line = nextLine();
        m_pid = line.startsWith("ready ") ? line.mid(6).toLongLong() : 0;
        return m_pid > 0;
    }
    // Every line the probe printed so far.
    QByteArray output() {
        // The text accumulates over the calls, so repeated polling loses nothing and startsWith()
        // still refers to the first line after "ready", which waitReady() has already consumed.
        m_process.waitForReadyRead(100);
        m_output += m_process.readAll();
        return m_output;
    }
    qint64 pid() const { return m_pid; }
    // Asks the system by pid, so the answer does not depend on whether QProcess has already
    // noticed the child's exit.
    bool running() const { return win::isProcessRunning(m_pid); }

private:
    QByteArray nextLine() {
        QDeadlineTimer deadline(15000);
        // The wait also ends when the probe exits, so a failed start does not use up the full 15
        // seconds.
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
    QByteArray m_output;
    qint64 m_pid = 0;
};

CloseProcess::Timing shortTiming() {
    CloseProcess::Timing timing;
    timing.answerTimeoutMs = 5000;
    timing.exitWaitMs = 1000;
    timing.terminateGraceMs = 500;
    timing.firstWindowWaitMs = 2000;
    return timing;
}

} // namespace

// Each test starts its own probes, calls CloseProcess on them and judges by two things: which
// processes are left, and which messages the probes printed.
class TestCloseProcess : public QObject {
    Q_OBJECT
private slots:
    void init();
    void closeAllByName_data();
    void closeAllByName();
    void findProcessByName();
    void postToProcessWindows();

private:
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestCloseProcess::init() {
    m_root = std::make_unique<QTemporaryDir>();
    // The variable must be set before a probe is started, because a child takes over the
    // environment as it is at that moment.
    qputenv("KX_SYSTEM_ROOT", m_root->path().toUtf8());
}

void TestCloseProcess::closeAllByName_data() {
    QTest::addColumn<QList<QStringList>>("probes");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<bool>>("stillRunning");
    // The close waits for a window to come or for the process to end: the caller's event loop
    // runs meanwhile.
    QTest::addColumn<bool>("waits");
    // How long the close waits for a process's first window.
    QTest::addColumn<int>("firstWindowWaitMs");
    const int shortWait = shortTiming().firstWindowWaitMs;
    QTest::newRow("two that agree") << QList<QStringList>{{}, {}} << true << QList<bool>{false, false} << false
                                    << shortWait;
    // A false result does not mean that nothing happened: the two probes that agreed are gone, and
    // the refusing one is left running.
    QTest::newRow("the third refuses") << QList<QStringList>{{}, {}, {"--answer", "0"}} << false
                                       << QList<bool>{false, false, true} << false << shortWait;
    QTest::newRow("no window") << QList<QStringList>{{"--no-window"}} << true << QList<bool>{false} << true
                               << shortWait;
    // In its start-up: it is closed once its window is there, never terminated. The window must
    // come within the wait however loaded the machine; the wait ends as soon as it is there.
    QTest::newRow("window comes late") << QList<QStringList>{{"--window-after", "200", "--ignore-term"}} << true
                                       << QList<bool>{false} << true << 60000;
    QTest::newRow("window ignores the close")
        << QList<QStringList>{{"--ignore-close"}} << true << QList<bool>{false} << true << shortWait;
    // Asking is not the last resort: a process that ignores both the close and the polite
    // termination is still expected to be gone, with a true result.
    QTest::newRow("ignores the polite termination")
        << QList<QStringList>{{"--ignore-close", "--ignore-term"}} << true << QList<bool>{false} << true << shortWait;
}

void TestCloseProcess::closeAllByName() {
    QFETCH(QList<QStringList>, probes);
    QFETCH(bool, result);
    QFETCH(QList<bool>, stillRunning);
    QFETCH(bool, waits);
    QFETCH(int, firstWindowWaitMs);
    std::vector<std::unique_ptr<Probe>> running;
    for (const QStringList &args : probes) {
        running.push_back(std::make_unique<Probe>(args));
        QVERIFY(running.back()->waitReady());
    }
    bool loopRan = false;
    // A zero timer fires once an event loop runs. Between its start and the check of loopRan the
    // test runs no loop of its own, so a fired timer shows that CloseAllByName() processed events
    // while waiting. Rows with waits = false leave the matter open.
    QTimer turn;
    turn.setSingleShot(true);
    connect(&turn, &QTimer::timeout, [&loopRan] { loopRan = true; });
    turn.start(0);
    CloseProcess::Timing timing = shortTiming();
    timing.firstWindowWaitMs = firstWindowWaitMs;
    QCOMPARE(CloseProcess(timing).CloseAllByName(ProbeName), result);
    if (waits)
        QVERIFY2(loopRan, "the event loop did not run while the close waited");
    for (size_t i = 0; i < running.size(); ++i) {
        QCOMPARE(running[i]->running(), stillRunning.at(int(i)));
        // Every window there was, or came, got the close once the session could end.
        if (!probes.at(int(i)).contains("--no-window") && !stillRunning.at(int(i)))
            QVERIFY2(running[i]->output().contains("message 16\n"), running[i]->output().constData());
    }
}

void TestCloseProcess::findProcessByName() {
    QCOMPARE(CloseProcess::FindProcessByName(ProbeName, true), qint64(0));
    Probe probe({});
    QVERIFY(probe.waitReady());
    QCOMPARE(CloseProcess::FindProcessByName(ProbeName, true), probe.pid());
    // With true as second argument a lower-case name without ".exe" matches the probe. With false
    // the same text finds nothing and the result is 0.
    QCOMPARE(CloseProcess::FindProcessByName(QStringLiteral("kxcloseprobe"), true), probe.pid());
    QCOMPARE(CloseProcess::FindProcessByName(QStringLiteral("kxcloseprobe"), false), qint64(0));
}

void TestCloseProcess::postToProcessWindows() {
    Probe agrees({});
    Probe refuses({"--answer", "0"});
    QVERIFY(agrees.waitReady());
    QVERIFY(refuses.waitReady());
    CloseProcess closer(shortTiming());
    // 0x40A is 1034 in decimal, the form in which the probe prints it. Message 17 goes first as a
    // question; a probe started with "--answer 0" declines it, and 1034 is then withheld from that
    // process.
    QVERIFY(closer.PostToProcessWindows(agrees.pid(), 0x40A));
    // The message is posted, so the call can return before the probe has handled and printed it.
    // Hence the polling.
    WAIT_VERIFY(agrees.output().contains("message 1034\n"), 5000);
    QVERIFY(agrees.output().startsWith("message 17\n"));
    QVERIFY(!closer.PostToProcessWindows(refuses.pid(), 0x40A));
    QVERIFY(refuses.output().contains("message 17\n"));
    QVERIFY(!refuses.output().contains("message 1034"));
    QVERIFY(agrees.running() && refuses.running());
}

QTEST_GUILESS_MAIN(TestCloseProcess)
#include "tst_CloseProcess.moc"
