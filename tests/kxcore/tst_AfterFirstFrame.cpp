// The start-up hand-off after a widget's first frame: when the job runs, and that it runs once.
#include "AfterFirstFrame.h"
#include "TestWait.h"

#include <QPointer>
#include <QWidget>
#include <QtTest>

namespace {
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};
} // namespace

class tst_AfterFirstFrame : public QObject {
    Q_OBJECT
private slots:
    void runsOnceAfterTheFirstFrame_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("painted");
        // Limits no first frame comes near, but in the row that takes the limit.
        QTest::newRow("never shown: at the first turn") << "none" << 60000 << false;
        QTest::newRow("shown: after its first paint") << "show" << 60000 << true;
        QTest::newRow("shown and hidden again: at the first turn") << "show hide" << 60000 << false;
        QTest::newRow("shown, no frame comes: after the limit") << "show frozen" << 100 << false;
    }
    void runsOnceAfterTheFirstFrame() {
        QFETCH(QString, before);
        QFETCH(int, limitMs);
        QFETCH(bool, painted);
        PaintCounter widget;
        widget.resize(120, 80);
        int runs = 0;
        int paintsAtRun = -1;
        QPointer<AfterFirstFrame> handOff = new AfterFirstFrame(&widget, limitMs, [&] {
            ++runs;
            paintsAtRun = widget.paints;
        });
        // A widget that does not paint stands for a window the desktop keeps out of sight.
        if (before.contains(QLatin1String("frozen")))
            widget.setUpdatesEnabled(false);
        if (before.contains(QLatin1String("show")))
            widget.show();
        if (before.contains(QLatin1String("hide")))
            widget.hide();
        QCOMPARE(runs, 0);
        // Beyond the rows' own limits: a slow machine's first frame may come late.
        WAIT_COMPARE(runs, 1, 120000);
        QCOMPARE(paintsAtRun > 0, painted);
        // Gone once it ran: later frames run nothing.
        WAIT_VERIFY(!handOff, 5000);
        widget.setUpdatesEnabled(true);
        widget.show();
        widget.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(tst_AfterFirstFrame)
#include "tst_AfterFirstFrame.moc"
