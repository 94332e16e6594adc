// Queues 10,000 usage events against the local service and prints how fast the reports go
// out and how many were lost. Usage: collector_bench [events] [kx|setrova]
#include "TestEnvironment.h"
#include "UsageCollector.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

// Points a collector at a local service, queues the events and waits for them to go out, with one
// timer covering both phases. The service has to be started before its host goes into the setup.
// At the end the collector's own counts stand beside the number of requests the service logged,
// and the exit code is 0 only when the sent count equals the events queued.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // At least 2, because the first and last events are queued whatever the number; text that is
    // not a number gives 0 from atoi and so ends up as 2.
    const int events = argc > 1 ? std::max(2, atoi(argv[1])) : 10000;
    const CollectorHost host =
        argc > 2 && qstrcmp(argv[2], "setrova") == 0 ? CollectorHost::Setrova : CollectorHost::KX;
    const char *first = host == CollectorHost::KX ? "client_start_success" : "install_start";
    const char *last = host == CollectorHost::KX ? "client_exit" : "install_success";

    TestSystemRoot root;
    LocalService service;
    if (!service.start()) {
        std::fprintf(stderr, "the local service did not start\n");
        return 1;
    }
    CollectorSetup setup = CollectorSetup::forHost(host);
    setup.usageLogHost = service.host();
    UsageCollector collector(setup);

    QElapsedTimer timer;
    timer.start();
    collector.addEvent(first, -1, nullptr);
    // For 10000 events i runs from 1 to 9998, which with the two outer events makes 10000; for 2
    // the loop does not run.
    for (int i = 1; i + 1 < events; ++i)
        collector.addEvent(i % 2 ? "game_open" : "game_close", i, nullptr);
    collector.addEvent(last, -1, nullptr);
    const qint64 queuedMs = timer.elapsed();
    const bool idle = collector.waitUntilIdle(std::chrono::minutes(10));
    // At least 1 ms, since the rate below divides by it.
    const qint64 elapsedMs = std::max<qint64>(1, timer.elapsed());
    collector.stop(std::chrono::milliseconds(0));

    const UsageCollector::Counts counts = collector.counts();
    const int logged = service.requestsTo(QStringLiteral("/pv")).size();
    std::printf("events %d, workers %d, queued in %lld ms, sent in %lld ms%s\n", events,
                host == CollectorHost::KX ? 1 : 2, queuedMs, elapsedMs, idle ? "" : " (timed out)");
    std::printf("reports/s %.0f\n", counts.sent * 1000.0 / elapsedMs);
    // Lost is whatever was not sent, so events still waiting after a timeout count too: 9990 sent
    // of 10000 gives 10.
    std::printf("sent %d, failed %d, lost %d, logged by the service %d\n", counts.sent, counts.failed,
                events - counts.sent, logged);
    return counts.sent == events ? 0 : 1;
}
