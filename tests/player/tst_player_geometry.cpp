// The player's geometry around the emulator's view: centring, shrinking a view that does not
// fit the screen, the flags the full-screen switch reads, and how the ticks settle.
#include "PlayerGeometry.h"

#include <QtTest>

class TestPlayerGeometry : public QObject {
    Q_OBJECT
private slots:
    void firstTick_data();
    void firstTick();
    void oversizedViewSettles();
    void heightChangeAloneKeepsTheLayout();
    void forgottenLayoutIsLaidOutAgain();
};

void TestPlayerGeometry::firstTick_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<bool>("shrink");
    QTest::addColumn<QRect>("player");
    QTest::addColumn<bool>("beyondConfig");
    QTest::addColumn<bool>("configTooLarge");

    QTest::newRow("fits, centred") << QSize(1920, 1040) << QSize(960, 600) << QSize(960, 600) << false
                                   << QRect(449, 201, 1022, 638) << false << false;
    // Too high but portrait: kept, the player is as high as the screen and cuts the view off.
    QTest::newRow("portrait too high") << QSize(1366, 728) << QSize(960, 600) << QSize(600, 960) << false
                                       << QRect(352, 0, 662, 728) << false << false;
    QTest::newRow("landscape too high") << QSize(1366, 728) << QSize(1440, 900) << QSize(1000, 700) << true
                                        << QRect(152, 0, 1062, 728) << false << true;
    QTest::newRow("portrait too wide") << QSize(1366, 728) << QSize(960, 600) << QSize(1400, 1500) << true
                                       << QRect(-48, 0, 1462, 728) << true << false;
    QTest::newRow("larger than the frame") << QSize(1920, 1040) << QSize(960, 600) << QSize(1920, 1200) << true
                                           << QRect(-31, 0, 1982, 1040) << true << false;
    QTest::newRow("frame itself too large") << QSize(1366, 728) << QSize(1920, 1200) << QSize(1440, 900) << true
                                            << QRect(-68, 0, 1502, 728) << false << true;
    QTest::newRow("exactly the largest view")
        << QSize(1366, 728) << QSize(960, 600) << QSize(1304, 690) << false << QRect(0, 0, 1366, 728) << false << false;
}

void TestPlayerGeometry::firstTick() {
    QFETCH(QSize, screen);
    QFETCH(QSize, frame);
    QFETCH(QSize, view);
    PlayerGeometry geometry(screen);
    const PlayerGeometry::Step step = geometry.follow(view, frame);
    QTEST(step.shrink, "shrink");
    QVERIFY(step.relayout);
    QTEST(step.player, "player");
    QTEST(geometry.shrunkBeyondConfig(), "beyondConfig");
    QTEST(geometry.configTooLarge(), "configTooLarge");
    QCOMPARE(geometry.lastLaidOutWidth(), view.width());
}

// Each tick reads the size the previous one placed last: a 1920 x 1200 view on a 1920 x 1040
// screen is shrunk, set back by the re-layout, shrunk again, and laid out at the screen's size
// in the third tick, where it stays.
void TestPlayerGeometry::oversizedViewSettles() {
    PlayerGeometry geometry(QSize(1920, 1040));
    QSize view(1920, 1200);
    struct Expected {
        bool shrink;
        bool relayout;
        QRect player;
    };
    const Expected ticks[] = {
        {true, true, QRect(-31, 0, 1982, 1040)},
        {true, false, QRect()},
        {false, true, QRect(0, 0, 1920, 1040)},
        {false, false, QRect()},
        {false, false, QRect()},
    };
    for (const Expected &expected : ticks) {
        const PlayerGeometry::Step step = geometry.follow(view, QSize(960, 600));
        QCOMPARE(step.shrink, expected.shrink);
        QCOMPARE(step.relayout, expected.relayout);
        if (step.relayout)
            QCOMPARE(step.player, expected.player);
        else if (step.shrink)
            view = geometry.largestView();
    }
    QCOMPARE(view, QSize(1858, 1002));
    QCOMPARE(PlayerGeometry::sidebarRect(QSize(1920, 1040)), QRect(1860, 37, 60, 1003));
}

void TestPlayerGeometry::heightChangeAloneKeepsTheLayout() {
    PlayerGeometry geometry(QSize(1920, 1040));
    QVERIFY(geometry.follow(QSize(960, 600), QSize(960, 600)).relayout);
    const PlayerGeometry::Step step = geometry.follow(QSize(960, 540), QSize(960, 600));
    QVERIFY(!step.relayout);
    QVERIFY(!step.shrink);
    QCOMPARE(PlayerGeometry::sidebarRect(QSize(662, 728)), QRect(602, 37, 60, 691));
}

// A view put back at its place is laid out around again at its own size.
void TestPlayerGeometry::forgottenLayoutIsLaidOutAgain() {
    PlayerGeometry geometry(QSize(1920, 1040));
    QVERIFY(geometry.follow(QSize(960, 600), QSize(960, 600)).relayout);
    QVERIFY(!geometry.follow(QSize(960, 600), QSize(960, 600)).relayout);
    geometry.forgetLayout();
    const PlayerGeometry::Step step = geometry.follow(QSize(960, 600), QSize(960, 600));
    QVERIFY(step.relayout);
    QCOMPARE(step.player, QRect(449, 201, 1022, 638));
    QCOMPARE(geometry.lastLaidOutWidth(), 960);
}

QTEST_GUILESS_MAIN(TestPlayerGeometry)
#include "tst_player_geometry.moc"
