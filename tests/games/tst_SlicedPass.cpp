// Work spread over turns of the event loop: every index once and in order, the first slices at
// once, the rest only on later turns, and a pass that is replaced or cancelled stops.
#include "SlicedPass.h"
#include "TestWait.h"

#include <QtTest>
#include <vector>

class tst_SlicedPass : public QObject {
    Q_OBJECT

private slots:
    void shortRangeIsDoneOnReturn() {
        SlicedPass pass;
        std::vector<int> seen;
        bool done = false;
        pass.start(
            10,
            [&](int begin, int end) {
                for (int i = begin; i < end; ++i)
                    seen.push_back(i);
            },
            [&] { done = true; });
        QVERIFY(done);
        QVERIFY(!pass.isRunning());
        QCOMPARE(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }

    void longRangeLeavesTheLoopBetweenTurns() {
        // Each step takes long enough that one turn cannot hold them all.
        SlicedPass pass;
        std::vector<int> seen;
        int turnsSeen = 0;
        int turn = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { ++turn; });
        ticks.start(0);
        bool done = false;
        int lastTurn = -1;
        pass.start(
            2000,
            [&](int begin, int end) {
                if (turn != lastTurn) {
                    ++turnsSeen;
                    lastTurn = turn;
                }
                QElapsedTimer busy;
                busy.start();
                while (busy.elapsed() < 2) {
                }
                for (int i = begin; i < end; ++i)
                    seen.push_back(i);
            },
            [&] { done = true; });
        QVERIFY(!done);
        QVERIFY(pass.isRunning());
        WAIT_VERIFY(done, 60000);
        QCOMPARE(int(seen.size()), 2000);
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(seen[size_t(i)], i);
        QVERIFY2(turnsSeen > 1, qPrintable(QString::number(turnsSeen)));
    }

    void replacedOrCancelledPassStops() {
        SlicedPass pass;
        int firstSteps = 0;
        bool firstDone = false;
        int secondSteps = 0;
        bool secondDone = false;
        const auto slow = [](int &steps) {
            return [&steps](int, int) {
                ++steps;
                QElapsedTimer busy;
                busy.start();
                while (busy.elapsed() < 5) {
                }
            };
        };
        pass.start(100000, slow(firstSteps), [&] { firstDone = true; });
        const int stepsBefore = firstSteps;
        // Replaced: the new pass runs, and no later turn goes on with the old one.
        pass.start(
            128, [&](int, int) { ++secondSteps; }, [&] { secondDone = true; });
        QVERIFY(secondDone);
        QCOMPARE(secondSteps, 2);
        QCoreApplication::processEvents();
        QCOMPARE(firstSteps, stepsBefore);
        QVERIFY(!firstDone);

        pass.start(100000, slow(firstSteps), [&] { firstDone = true; });
        pass.cancel();
        const int afterCancel = firstSteps;
        QCoreApplication::processEvents();
        QCOMPARE(firstSteps, afterCancel);
        QVERIFY(!firstDone);
        QVERIFY(!pass.isRunning());
    }
};

QTEST_GUILESS_MAIN(tst_SlicedPass)
#include "tst_SlicedPass.moc"
