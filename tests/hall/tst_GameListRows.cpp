// The game list's rows: their order, items only for rows that come into view, and a late item
// showing just what an item made at once would show after the same record signals.
#include "ConnectLikeTheHall.h"
#include "GameListRows.h"
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "TestEnvironment.h"
#include "WindowWait.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

using Signals = std::function<void(MorvApkInfo &)>;

// The view in these tests is 560 high, so 560 / 113 = 4.96: four rows fit whole and the fifth
// almost.
const QSize kRowSize(270, 113);

// What a row shows, widget by widget.
QStringList lookOf(const MorvGameListItem *item) {
    // Describes hidden widgets as fully as shown ones, so two rows are equal only if their
    // leftover text, values and sizes agree too; those would come to light at a later signal. A
    // list of strings lets QCOMPARE name the first widget that differs.
    const auto *status = item->findChild<QLabel *>(QStringLiteral("lb_status"));
    const auto *bar = item->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    const auto *start = item->findChild<QPushButton *>(QStringLiteral("startBtn"));
    const auto *retry = item->findChild<QCheckBox *>(QStringLiteral("pauseChbox"));
    const auto shown = [](const QWidget *w) {
        return w->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown");
    };
    return {shown(status) + QLatin1Char(' ') + status->text() + QLatin1Char(' ') + status->styleSheet(),
            shown(bar) + QStringLiteral(" %1 %2-%3 %4x%5")
                             .arg(bar->value())
                             .arg(bar->minimum())
                             .arg(bar->maximum())
                             .arg(bar->width())
                             .arg(bar->height()),
            shown(start) + QLatin1Char(' ') + start->text() + (start->isEnabled() ? " enabled" : " disabled"),
            shown(retry) + (retry->isChecked() ? " checked" : " unchecked")};
}

// The caller takes ownership. makeGames() puts each record into m_games, from which cleanup()
// deletes it.
MorvApkInfo *record(int i) {
    auto *game = new MorvApkInfo;
    game->packagename = QStringLiteral("com.kestrix.rows.game%1").arg(i);
    game->name = QStringLiteral("游戏%1").arg(i);
    return game;
}

} // namespace

Q_DECLARE_METATYPE(Signals)

class tst_GameListRows : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QListWidget> m_view;
    GameListRows *m_rows = nullptr;
    // A test that deletes a record itself must take it out of this list first, or cleanup() would
    // delete it twice.
    QList<MorvApkInfo *> m_games; // owned
    // Counts the calls to the item factory, so a test can tell how many items were built and not
    // just which rows have one.
    int m_made = 0;

    QString iconDir() const { return m_root->path() + QStringLiteral("/icon"); }
    // Numbering goes on from the size of m_games: a call for 2 and then one for 3 give games 0-1
    // and 2-4. The new records join m_games after the loop, so the base stays fixed while
    // counting.
    QList<MorvApkInfo *> makeGames(int count) {
        QList<MorvApkInfo *> games;
        for (int i = 0; i < count; ++i)
            games << record(m_games.size() + i);
        m_games << games;
        return games;
    }
    QList<MorvApkInfo *> order() const {
        QList<MorvApkInfo *> games;
        for (int r = 0; r < m_view->count(); ++r)
            games << m_rows->gameOf(m_view->item(r));
        return games;
    }

private slots:
    void init() {
        m_root = std::make_unique<TestSystemRoot>();
        m_view = std::make_unique<QListWidget>();
        m_view->resize(270, 560);
        m_made = 0;
        // The factory just builds and counts. No signal is connected here, so everything a row
        // shows in these tests has reached it through GameListRows.
        m_rows = new GameListRows(m_view.get(), kRowSize, [this](MorvApkInfo *game, QWidget *parent) {
            ++m_made;
            return new MorvGameListItem(parent, game, iconDir());
        });
        m_view->show();
        QVERIFY(waitForExposed(m_view.get()));
    }
    // The view goes first, and its items with it, while the records they point to still exist.
    void cleanup() {
        m_view.reset();
        qDeleteAll(m_games);
        m_games.clear();
        m_root.reset();
    }

    // Prepending one by one puts the newest on top, and a batch must end up the same way: its last
    // game is the top row. The five rows are all in view, so each must have its item without a
    // turn of the event loop.
    void batchLiesAsOneInsertionPerGame() {
        const QList<MorvApkInfo *> early = makeGames(2);
        m_rows->prepend(early.at(0));
        m_rows->prepend(early.at(1));
        const QList<MorvApkInfo *> batch = makeGames(3);
        m_rows->prependAll(batch);
        QCOMPARE(order(), (QList<MorvApkInfo *>{batch.at(2), batch.at(1), batch.at(0), early.at(1), early.at(0)}));
        for (int r = 0; r < m_view->count(); ++r) {
            QCOMPARE(m_view->item(r)->sizeHint(), kRowSize);
            MorvGameListItem *item = m_rows->itemOf(order().at(r));
            QVERIFY(item);
            QCOMPARE(m_view->itemWidget(m_view->item(r)), item);
            QCOMPARE(item->apkInfo(), order().at(r));
        }
        QVERIFY(m_rows->contains(batch.at(1)));
        QVERIFY(!m_rows->contains(nullptr));

        // Rows that follow go below, in the order given, and get their items as they come in view.
        const QList<MorvApkInfo *> below = makeGames(2);
        m_rows->appendAll(below);
        QCOMPARE(order().mid(5), below);
        WAIT_VERIFY(m_rows->itemOf(below.at(1)), 5000);
        QCOMPARE(m_view->itemWidget(m_view->item(6)), m_rows->itemOf(below.at(1)));
    }

    void onlyRowsInViewGetItems() {
        const QList<MorvApkInfo *> games = makeGames(500);
        m_rows->prependAll(games);
        QCOMPARE(m_view->count(), 500);
        // Lets item creation that waits for the event loop happen before counting, so the limit
        // below isn't met merely because nothing has run yet.
        QCoreApplication::processEvents();
        // The view shows five rows; none below has an item.
        QVERIFY2(m_made <= 8, qPrintable(QString::number(m_made)));
        // Each row either has its item or is waiting for it, so the two numbers add up to the 500
        // rows.
        QCOMPARE(m_rows->waiting(), 500 - m_made);
        QVERIFY(m_rows->itemOf(games.constLast())); // the top row
        QCOMPARE(m_rows->itemOf(games.constFirst()), nullptr);

        m_view->scrollToBottom();
        WAIT_VERIFY(m_rows->itemOf(games.constFirst()), 5000);
        QVERIFY(m_rows->itemOf(games.constFirst())->isVisible());
        // Twice the first limit, for two places visited. The jump to the bottom must not build
        // items for the hundreds of rows it passes.
        QVERIFY2(m_made <= 16, qPrintable(QString::number(m_made)));
        // Half the scroll range puts about row 247 at the top, so row 250 lies among the five in
        // view.
        m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum() / 2);
        WAIT_VERIFY(m_rows->itemOf(m_rows->gameOf(m_view->item(250))), 5000);
    }

    // Each entry is a history, and the item made after it must look as if it had lived through it.
    // Several can't be rebuilt from the last signal alone, because what a signal does depends on
    // the ones before.
    void lateItemShowsWhatTheRecordSignalled_data() {
        QTest::addColumn<Signals>("signalled");
        QTest::newRow("nothing") << Signals([](MorvApkInfo &) {});
        QTest::newRow("download progress") << Signals([](MorvApkInfo &g) {
            g.emitUpdateDownloadProgress(10, 100);
            g.emitUpdateDownloadProgress(35, 100);
            g.emitUpdateDownloadProgress(60, 100);
        });
        QTest::newRow("failed download") << Signals([](MorvApkInfo &g) {
            g.emitUpdateDownloadProgress(40, 100);
            g.emitApkDownloadFail();
        });
        // The failure keeps the value it finds, so the late item must show 55: neither the earlier
        // 70 nor the 0 left by the finished download.
        QTest::newRow("failed install keeps the bar's value") << Signals([](MorvApkInfo &g) {
            g.emitUpdateDownloadProgress(70, 100);
            g.emitDownloadFinished();
            g.emitUpdateDownloadProgress(55, 100);
            g.emitApkInstallFail();
        });
        // The button is shown, then disabled, then hidden by the launch, then shown again still
        // disabled. Leaving out either of the first two signals would bring it up enabled.
        QTest::newRow("emulator install across an install") << Signals([](MorvApkInfo &g) {
            g.emitApkInstallFinished();
            g.emitVmInstalling();
            g.emitApkLaunch();
            g.emitApkInstallFinished();
        });
        QTest::newRow("emulator installed again") << Signals([](MorvApkInfo &g) {
            g.emitApkInstallFinished();
            g.emitVmInstalling();
            g.emitVmInstallFinished();
            g.emitVmShutdown();
        });
        QTest::newRow("update offered") << Signals([](MorvApkInfo &g) {
            g.emitApkInstallFinished();
            g.emitApkNeedUpdate();
            g.emitIconDownloadFinished();
        });
        QTest::newRow("playing") << Signals([](MorvApkInfo &g) {
            g.emitApkLaunch();
            g.emitApkLaunchFinished();
        });
        // The item is made from within the signal that fills the kept list.
        QTest::newRow("kept list full at a progress report") << Signals([](MorvApkInfo &g) {
            g.emitApkDownloadFail();
            for (int i = 0; i < 31; ++i) {
                g.emitUpdateDownloadProgress(uint(i), 100);
                g.emitApkDownloadFail();
            }
            g.emitUpdateDownloadProgress(77, 100);
        });
        // 50 pairs and the finished install make 101 signals, well past the 64 of the case above;
        // the result must still match.
        QTest::newRow("long out of view") << Signals([](MorvApkInfo &g) {
            for (int i = 0; i < 50; ++i) {
                g.emitUpdateDownloadProgress(uint(i), 100);
                g.emitApkDownloadFail();
            }
            g.emitApkInstallFinished();
        });
    }
    void lateItemShowsWhatTheRecordSignalled() {
        QFETCH(Signals, signalled);
        // One game out of view, and the same game's item made at once, as the reference.
        QList<MorvApkInfo *> games = makeGames(30);
        m_rows->prependAll(games);
        MorvApkInfo *late = games.constFirst(); // the bottom row
        // The case is worth something only if the row has no item yet; with 30 rows the bottom one
        // is far below the view.
        QVERIFY(!m_rows->itemOf(late));
        MorvApkInfo *reference = makeGames(1).constFirst();
        // The same package and name make both items start alike, so a difference can come only
        // from the signals.
        reference->packagename = late->packagename;
        reference->name = late->name;
        QWidget beside;
        auto *shown = new MorvGameListItem(&beside, reference, iconDir());
        // The reference must be connected before the history is played, since it sees the signals
        // live while the other row has to catch up.
        QCOMPARE(connectLikeTheHall(reference, shown), 14);

        signalled(*late);
        signalled(*reference);
        m_view->scrollToBottom();
        WAIT_VERIFY(m_rows->itemOf(late), 5000);
        QCOMPARE(lookOf(m_rows->itemOf(late)), lookOf(shown));
        // From now on the item follows the record itself.
        late->emitApkLaunch();
        reference->emitApkLaunch();
        QCOMPARE(lookOf(m_rows->itemOf(late)), lookOf(shown));
    }

    // Takes one row that never had an item and one that has, since the two are removed from
    // different states.
    void removedRowGoesAndMayComeBack() {
        const QList<MorvApkInfo *> games = makeGames(20);
        m_rows->prependAll(games);
        MorvApkInfo *waiting = games.constFirst();
        MorvApkInfo *made = games.constLast();
        m_rows->remove(waiting);
        m_rows->remove(made);
        QCOMPARE(m_view->count(), 18);
        QVERIFY(!m_rows->contains(waiting) && !m_rows->contains(made));
        QVERIFY(!order().contains(waiting) && !order().contains(made));
        // m_made still counts the item of the removed top row, so m_made - 1 items are left. If 5
        // were made, 18 - 4 = 14 rows wait.
        QCOMPARE(m_rows->waiting(), 18 - (m_made - 1));
        // A removed record is not barred: it goes back in on top, and being in view it gets its
        // item at once.
        m_rows->prepend(waiting);
        QCOMPARE(order().constFirst(), waiting);
        QVERIFY(m_rows->itemOf(waiting));
    }

    void recordThatGoesTakesItsRow() {
        const QList<MorvApkInfo *> games = makeGames(20);
        m_rows->prependAll(games);
        // The bottom game is still waiting for its item and the top one has it; deleting either
        // record must take its row away at once, with no event loop turn before the count.
        for (MorvApkInfo *game : {games.constFirst(), games.constLast()}) {
            m_games.removeOne(game);
            delete game;
        }
        QCOMPARE(m_view->count(), 18);
        QVERIFY(!order().contains(nullptr));
        // A later record is a new game, whatever its address.
        MorvApkInfo *again = makeGames(1).constFirst();
        // The allocator may hand out the memory of a deleted record again, so an entry kept under
        // the old pointer would make the new game look as if it were already listed.
        QVERIFY(!m_rows->contains(again));
        m_rows->prepend(again);
        QCOMPARE(m_view->count(), 19);
    }
};

QTEST_MAIN(tst_GameListRows)
#include "tst_GameListRows.moc"
