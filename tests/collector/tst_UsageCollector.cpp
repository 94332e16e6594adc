/*
 * Drives usage collectors against a local HTTP service and compares the query strings that reach
 * its /pv path with strings built by report(). One service runs for the whole suite; init()
 * empties its log and cleanup() removes its faults, so that a test sees its own requests alone.
 * Time comes from m_now, which a test moves by hand, and an InfoGate can hold the machine
 * information back until the test lets it go. The last test goes through the free functions
 * instead, where neither the clock nor the machine is fixed.
 */
#include "Collector.h"
#include "TestEnvironment.h"
#include "TestWait.h"
#include "UsageCollector.h"

#include <QUrlQuery>
#include <QtTest>

#include <atomic>
#include <future>

namespace {

// Where the test clock begins, and the time expected inside sessionid. It stays there even in
// reports made after a test has moved the clock on.
const qint64 kStart = 1700000000;
// Limit of a wait for reports to reach the local service; ends once they have.
constexpr int kSendWaitMs = 60000;

// Holds the information thread back until the test opens it; opens itself when it goes, so a
// failing test never leaves a collector waiting.
class InfoGate {
public:
    // The shared future is taken once, here, because a promise hands out its future only once;
    // future() then gives out copies.
    InfoGate() : m_opened(m_promise.get_future().share()) {}
    ~InfoGate() { open(); }
    // Runs twice when a test opens the gate itself, once from the test and once from the
    // destructor. The exchange lets just the first call through, since a second set_value() on the
    // same promise would throw.
    void open() {
        if (!m_open.exchange(true))
            m_promise.set_value();
    }
    std::shared_future<void> future() const { return m_opened; }

private:
    // Must stay declared ahead of m_opened: members are initialised in this order, and m_opened is
    // made from this promise.
    std::promise<void> m_promise;
    std::shared_future<void> m_opened;
    std::atomic<bool> m_open{false};
};

// Fixed values that commonPrefix() and report() repeat in their literals, so a change here has to
// be made there too. The space in the system name shows the encoding: it is expected as
// "Windows+7".
MachineInfo sampleMachine() {
    return MachineInfo{"00-1A-2B-3C-4D-5E", "Windows 7", "1920x1080", "zh-cn"};
}

// Everything a report carries besides its event, for the sample machine and collect.ini's
// defaults (no collect.ini beside the tests).
QString commonPrefix(const QString &source = {}) {
    // The first arg() may bring in text with a percent sign, as "77+%26+more" does. The second
    // still lands on %2, because arg() replaces the lowest marker and reads %26 as number 26.
    return QStringLiteral("appkey=100&product=002&source=%1&ver=1.0.691&userid=&mac=00-1A-2B-3C-4D-5E"
                          "&sessionid=%2-00-1A-2B-3C-4D-5E")
        .arg(source)
        .arg(kStart);
}

// The expected query, compared as a plain string, so the order of the fields counts as well as
// their values. Anything particular to one event, such as gameid or source2, goes into tail, after
// ln.
QString report(const QString &event, const QString &previous, int ol, const QString &tail = {},
               const QString &source = {}) {
    // The arg() calls bind to the literal alone, not to the prefix before it, so an encoded source
    // in the prefix is never searched for markers.
    return commonPrefix(source) + QStringLiteral("&currevent=%1&preevent=%2&ol=%3").arg(event, previous).arg(ol) +
           QStringLiteral("&os=Windows+7&sr=1920x1080&ln=zh-cn") + tail;
}

} // namespace

class UsageCollectorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startGameAndExitReports();
    void eventsChainTheirPredecessors();
    void sourceAndData();
    void faultLosesOnlyThatReport_data();
    void faultLosesOnlyThatReport();
    void eventsBeforeReadyAreSent();
    void failureBeforeReadyDoesNotStall();
    void stopDeliversTheExit();
    void stopIsBoundedWithoutService();
    void nothingIsSentAfterStop();
    void twoWorkersForInstallers();
    void plainInterface();

private:
    std::unique_ptr<UsageCollector> makeCollector(CollectorHost host = CollectorHost::KX, InfoGate *gate = nullptr);
    QStringList reports() const;

    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<LocalService> m_service;
    // Atomic because the collector reads it through the clock callback while the test changes it,
    // possibly on different threads.
    std::atomic<qint64> m_now{kStart};
};

void UsageCollectorTest::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
    m_service = std::make_unique<LocalService>();
    QVERIFY(m_service->start());
    // Has to follow start(): the port, which is part of the host, is unknown until the service
    // reports it.
    m_root->setServiceHost(m_service->host());
}

void UsageCollectorTest::init() {
    m_now = kStart;
    m_service->clearLog();
}

// A fault whose count was not used up would otherwise hit the next test's first report.
void UsageCollectorTest::cleanup() {
    m_service->clearFaults();
}

// Builds a collector on the local service, the sample machine and the test clock. The clock
// callback keeps this object's address, so the collector must not outlive it.
std::unique_ptr<UsageCollector> UsageCollectorTest::makeCollector(CollectorHost host, InfoGate *gate) {
    CollectorSetup setup;
    setup.host = host;
    setup.usageLogHost = m_service->host();
    std::shared_future<void> opened;
    if (gate)
        opened = gate->future();
    // Without a gate the future stays invalid and the information is returned at once. The lambda
    // holds its own copy, so it does not depend on the InfoGate object still existing.
    setup.machineInfo = [opened] {
        if (opened.valid())
            opened.wait();
        return sampleMachine();
    };
    setup.clock = [this] { return m_now.load(); };
    return std::make_unique<UsageCollector>(setup);
}

// The queries in the order the service logged them, still encoded. A request the service answered
// with a fault is among them, so this list can be longer than the collector's sent count.
QStringList UsageCollectorTest::reports() const {
    QStringList queries;
    for (const QJsonObject &request : m_service->requestsTo(QStringLiteral("/pv")))
        queries << request.value(QStringLiteral("query")).toString();
    return queries;
}

void UsageCollectorTest::startGameAndExitReports() {
    auto collector = makeCollector();
    collector->addEvent("client_start_success", -1, nullptr);
    WAIT_COMPARE(reports(), QStringList{report("client_start_success", {}, 1)}, kSendWaitMs);

    m_now += 60;
    collector->addEvent("game_open", 1234, nullptr);
    // An ordinary event waits for its successor: its "ol" is the time until then.
    QVERIFY(collector->waitUntilIdle(std::chrono::milliseconds(kSendWaitMs)));
    QCOMPARE(reports().size(), 1);

    // These 25 seconds become the "ol" of game_open. The 60 before it appear in no report, since
    // client_start_success had already left with its fixed 1.
    m_now += 25;
    collector->addEvent("client_exit", -1, nullptr);
    collector->stop();
    QCOMPARE(reports(), QStringList({report("client_start_success", {}, 1),
                                     report("game_open", "client_start_success", 25, "&gameid=1234"),
                                     report("client_exit", "game_open", 1)}));
    QCOMPARE(collector->counts().sent, 3);
}

void UsageCollectorTest::eventsChainTheirPredecessors() {
    auto collector = makeCollector();
    collector->addEvent("client_start_success", -1, nullptr);
    WAIT_COMPARE(collector->counts().sent, 1, kSendWaitMs); // the session has begun at kStart
    collector->addEvent("game_setup", 7, nullptr);
    collector->addEvent("game_open", 7, nullptr); // the same second: ol 0
    m_now += 3;
    collector->addEvent("game_close", 7, nullptr);
    WAIT_COMPARE(reports().size(), 3, kSendWaitMs);
    QCOMPARE(reports(), QStringList({report("client_start_success", {}, 1),
                                     report("game_setup", "client_start_success", 0, "&gameid=7"),
                                     report("game_open", "game_setup", 3, "&gameid=7")}));
    // game_close has no successor yet, so it is held back: four events were added and three were
    // sent.
    QCOMPARE(collector->counts().waiting, 1);
}

void UsageCollectorTest::sourceAndData() {
    auto collector = makeCollector();
    collector->setSource("77 & more");
    collector->addEvent("game_download_passive", 12, "key 9");
    collector->addEvent("client_exit", -1, nullptr);
    collector->stop();
    // The space turns into a plus and the ampersand into %26; left bare, it would end the source
    // field early.
    const QString source = QStringLiteral("77+%26+more");
    QCOMPARE(reports(), QStringList({report("game_download_passive", {}, 0, "&gameid=12&source2=key+9", source),
                                     report("client_exit", "game_download_passive", 1, {}, source)}));
}

void UsageCollectorTest::faultLosesOnlyThatReport_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<int>("failed");
    // A reply of any status is a delivered report; a broken connection is not, and is not retried.
    QTest::newRow("500 reply") << 500 << false << 0;
    // Status 0 makes setFault() leave the status out of its request, so that only the drop is
    // asked for.
    QTest::newRow("reset connection") << 0 << true << 1;
}

void UsageCollectorTest::faultLosesOnlyThatReport() {
    QFETCH(int, status);
    QFETCH(bool, drop);
    QFETCH(int, failed);

    auto collector = makeCollector();
    collector->addEvent("client_start_success", -1, nullptr);
    WAIT_COMPARE(collector->counts().sent, 1, kSendWaitMs);

    LocalService::Fault fault;
    fault.status = status;
    fault.drop = drop;
    fault.count = 1;
    // Set after the first report has been counted, so the single fault falls on one of the four
    // that follow.
    QVERIFY(m_service->setFault(QStringLiteral("/pv"), fault));
    collector->addEvent("game_open", 5, nullptr);
    collector->addEvent("game_close", 5, nullptr);
    collector->addEvent("game_open", 6, nullptr);
    collector->addEvent("client_exit", -1, nullptr);
    collector->stop();

    const UsageCollector::Counts counts = collector->counts();
    QCOMPARE(counts.failed, failed);
    // Five events in all: with the 500 reply 5 are sent and 0 failed, with the reset connection 4
    // and 1. The service logs five either way.
    QCOMPARE(counts.sent, 5 - failed);
    QCOMPARE(counts.waiting, 0);
    QCOMPARE(reports().size(), 5);
    QVERIFY(reports().last().contains(QStringLiteral("currevent=client_exit&preevent=game_open")));
}

void UsageCollectorTest::eventsBeforeReadyAreSent() {
    InfoGate gate;
    auto collector = makeCollector(CollectorHost::KX, &gate);
    collector->addEvent("client_start_success", -1, nullptr);
    collector->addEvent("game_open", 3, nullptr);
    collector->addEvent("game_close", 3, nullptr);
    // The wait is meant to run out: three events are queued and the closed gate keeps them from
    // leaving.
    QVERIFY(!collector->waitUntilIdle(std::chrono::milliseconds(200)));
    QVERIFY(reports().isEmpty());

    // No later event comes: the information thread's readiness alone lets them go.
    gate.open();
    // Two of three: the start event needs no successor and game_open has one, while game_close
    // goes on waiting.
    WAIT_COMPARE(collector->counts().sent, 2, kSendWaitMs);
    QCOMPARE(reports(), QStringList({report("client_start_success", {}, 1),
                                     report("game_open", "client_start_success", 0, "&gameid=3")}));
}

void UsageCollectorTest::failureBeforeReadyDoesNotStall() {
    InfoGate gate;
    auto collector = makeCollector(CollectorHost::KX, &gate);
    for (const char *name : {"game_setup", "game_open", "game_close", "game_open"})
        collector->addEvent(name, 8, nullptr);
    LocalService::Fault fault;
    fault.drop = true;
    fault.count = 1;
    QVERIFY(m_service->setFault(QStringLiteral("/pv"), fault));

    gate.open();
    // The first one fails; the two behind it that have successors still go, with no new event.
    WAIT_COMPARE(collector->counts().sent, 2, kSendWaitMs);
    // Of four events the last has no successor and stays. Three reach the service, where one is
    // dropped, which leaves 2 sent and 1 failed.
    QCOMPARE(collector->counts().failed, 1);
    QCOMPARE(reports().size(), 3);
}

void UsageCollectorTest::stopDeliversTheExit() {
    auto collector = makeCollector();
    collector->addEvent("client_start_success", -1, nullptr);
    WAIT_COMPARE(collector->counts().sent, 1, kSendWaitMs);
    // The exit's report outlasts the pause: stop still waits for it.
    LocalService::Fault slow;
    slow.delayMs = 1500;
    slow.count = 1;
    QVERIFY(m_service->setFault(QStringLiteral("/pv"), slow));
    collector->addEvent("client_exit", -1, nullptr);
    collector->stop();
    QCOMPARE(collector->counts().sent, 2);
    QCOMPARE(collector->workerCount(), 0);
    QCOMPARE(reports().size(), 2);
    QVERIFY(reports().last().contains(QStringLiteral("currevent=client_exit&preevent=client_start_success")));
}

void UsageCollectorTest::stopIsBoundedWithoutService() {
    CollectorSetup setup;
    setup.usageLogHost = QStringLiteral("127.0.0.1:1"); // nothing listens
    setup.machineInfo = sampleMachine;
    UsageCollector collector(setup);
    collector.addEvent("client_start_success", -1, nullptr);
    collector.addEvent("client_exit", -1, nullptr);
    collector.stop();
    QCOMPARE(collector.counts().failed, 2);
    QCOMPARE(collector.workerCount(), 0);
}

void UsageCollectorTest::nothingIsSentAfterStop() {
    auto collector = makeCollector();
    collector->addEvent("client_start_success", -1, nullptr);
    collector->stop();
    collector->addEvent("client_exit", -1, nullptr);
    collector->stop(); // a second stop returns at once
    QCOMPARE(collector->counts().sent, 1);
    // The event added after stop() is still counted as waiting, but no worker is left to send it.
    QCOMPARE(collector->counts().waiting, 1);
    QCOMPARE(reports().size(), 1);
}

void UsageCollectorTest::twoWorkersForInstallers() {
    auto collector = makeCollector(CollectorHost::Setrova);
    WAIT_COMPARE(collector->workerCount(), 2, 5000);
    collector->setSource("42");
    collector->addEvent("install_start", -1, nullptr);
    collector->addEvent("install_success", -1, nullptr);
    collector->stop();
    QStringList sent = reports();
    // Two workers may deliver in either order. Sorting makes it fixed: the strings first differ at
    // "install_st" against "install_su", so install_start comes first.
    sent.sort();
    QCOMPARE(sent, QStringList({report("install_start", {}, 1, {}, "42"),
                                report("install_success", "install_start", 1, {}, "42")}));
}

// The process's collector through the plain interface, with the real machine information.
void UsageCollectorTest::plainInterface() {
    collectorEvent("client_start_success"); // not started: ignored
    reportGameOpen(1);
    collectorSetSource("lost");
    collectorStop();

    collectorStart();
    collectorStart(); // the same collector
    collectorSetSource("77");
    collectorEvent("client_start_success");
    reportGameSetup(11);
    reportGameOpen(11);
    reportGameClose(11);
    reportGameDownloadActive(12);
    reportGameDownloadPassive(13, "ck");
    collectorEvent("client_exit");
    collectorStop();
    collectorStop();

    // Read only after collectorStop(), which has by then delivered the exit event and what waited
    // before it. Nothing from the calls made before collectorStart() may show up here.
    const QStringList sent = reports();
    const QStringList events{"client_start_success",  "game_setup", "game_open", "game_close", "game_download_active",
                             "game_download_passive", "client_exit"};
    QCOMPARE(sent.size(), events.size());
    const QStringList keys{"appkey",    "product",  "source", "ver", "userid", "mac", "sessionid",
                           "currevent", "preevent", "ol",     "os",  "sr",     "ln"};
    for (int i = 0; i < sent.size(); ++i) {
        const QUrlQuery query(sent[i]);
        QStringList seen;
        for (const auto &item : query.queryItems())
            seen << item.first;
        QStringList expected = keys;
        // Entries 1 to 5 are the game events, which carry an id. Entry 5, the passive download,
        // also carries the "ck" given with it.
        if (i >= 1 && i <= 5)
            expected << QStringLiteral("gameid");
        if (i == 5)
            expected << QStringLiteral("source2");
        QCOMPARE(seen, expected);
        QCOMPARE(query.queryItemValue(QStringLiteral("currevent")), events[i]);
        // For the first event the expected value is a null QString, which compares equal to the
        // empty value of "preevent=".
        QCOMPARE(query.queryItemValue(QStringLiteral("preevent")), i ? events[i - 1] : QString());
        QCOMPARE(query.queryItemValue(QStringLiteral("source")), QStringLiteral("77"));
        QCOMPARE(query.queryItemValue(QStringLiteral("appkey")), QStringLiteral("100"));
        QCOMPARE(query.queryItemValue(QStringLiteral("ver")), QStringLiteral("1.0.691"));
    }
    QCOMPARE(QUrlQuery(sent[5]).queryItemValue(QStringLiteral("source2")), QStringLiteral("ck"));
}

// Creates a QCoreApplication rather than a GUI one, so the test runs without a display.
QTEST_GUILESS_MAIN(UsageCollectorTest)
#include "tst_UsageCollector.moc"
