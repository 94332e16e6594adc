// The game list's row: what it shows after each of its record's signals, the install animation,
// the retry box, the uninstall menu and the icon.
#include "ConnectLikeTheHall.h"
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "MorvQRCodeWidget.h"
#include "TestEnvironment.h"
#include "WindowWait.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

using Emit = std::function<void(MorvApkInfo &)>;

const QString kStart = QStringLiteral("开始游戏");
// Serves here as a non-empty serverSource and as the text the QR code is checked against; these
// tests don't fetch it themselves.
const QString kAddress = QStringLiteral("http://127.0.0.1:18080/apks/com.kestrix.sample.starfleet-4.apk");
const QString kUpdate = QStringLiteral("更新游戏");

// Asks this thread's event dispatcher which timers are registered to the object itself. A QTimer
// child would be registered under its own address and missed, so the list speaks for timers the
// row starts with startTimer. An empty list means no animation is running, and two entries would
// mean a second timer was started over the first.
QList<int> installTimerIntervals(QObject *item) {
    QList<int> intervals;
    for (const QAbstractEventDispatcher::TimerInfo &timer :
         QAbstractEventDispatcher::instance()->registeredTimers(item))
        intervals << timer.interval;
    return intervals;
}

} // namespace

// Lets QFETCH and addColumn carry the function through the data table. The macro specialises a Qt
// template, so it has to stand at global scope, after the alias is declared and outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Emit)

class tst_GameListItem : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSystemRoot> m_root;
    // The parent window of the row and its owner: m_item is a plain pointer that dies with this
    // widget.
    std::unique_ptr<QWidget> m_list;
    std::unique_ptr<MorvApkInfo> m_record;
    MorvGameListItem *m_item = nullptr;

    QString iconDir() const { return m_root->path() + QStringLiteral("/program folder/icon"); }
    // Builds the row on m_list and wires the record's signals to it. The name goes into the record
    // first because the row takes its label from there, and tests likewise set size or
    // serverSource before calling this. The row isn't shown here, so tests that need exposure or
    // pointer events call show() themselves.
    MorvGameListItem *makeItem(const QString &name = QStringLiteral("星际舰队")) {
        m_record->name = name;
        m_item = new MorvGameListItem(m_list.get(), m_record.get(), iconDir());
        // A wrong count gives just a warning: QCOMPARE leaves with a bare return, which doesn't
        // compile in a function that returns a pointer.
        if (connectLikeTheHall(m_record.get(), m_item) != 14)
            qWarning("not every record signal reached the item");
        return m_item;
    }
    // Searches the whole tree below the row by object name and type. A renamed or retyped widget
    // gives null, and most callers use the result without a check, so the names here must match
    // those the row sets.
    template <typename T> T *child(const char *name) const { return m_item->findChild<T *>(QLatin1String(name)); }
    QLabel *status() const { return child<QLabel>("lb_status"); }
    QProgressBar *bar() const { return child<QProgressBar>("progressBar"); }
    QPushButton *startBtn() const { return child<QPushButton>("startBtn"); }
    QCheckBox *retryBox() const { return child<QCheckBox>("pauseChbox"); }
    // Reads the widget's own hidden flag. isVisible() would also need every parent to be visible,
    // and so would be false for all children of a row that hasn't been shown.
    static bool shown(const QWidget *w) { return !w->isHidden(); }

    // Goes by C++ type with dynamic_cast, so the match doesn't depend on the class having its own
    // meta-object. It looks at direct children of the row and no deeper.
    QList<MorvQRCodeWidget *> qrCodes() const {
        QList<MorvQRCodeWidget *> codes;
        for (QObject *child : m_item->children()) {
            if (auto *code = dynamic_cast<MorvQRCodeWidget *>(child))
                codes << code;
        }
        return codes;
    }
    // The pointer moved there (offscreen, the platform's pointer of this process): the window
    // system's enter, leave and move events follow.
    static void movePointer(QWidget *to, QPoint at) { QTest::mouseMove(to, at); }

    // Delivers the event straight to the row and returns while the menu is still open. The row's
    // handler therefore must not block in QMenu::exec(), or the tests would never get the menu
    // back. The result is null when no menu was made, and may be an earlier menu if one is still a
    // child of the row.
    QMenu *openContextMenu() {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), m_item->mapToGlobal(QPoint(20, 20)));
        QCoreApplication::sendEvent(m_item, &event);
        return m_item->findChild<QMenu *>();
    }

private slots:
    void init() {
        m_root = std::make_unique<TestSystemRoot>();
        m_list = std::make_unique<QWidget>();
        m_list->resize(300, 200);
        // Comes before any row exists: a child made on a visible parent stays hidden until it is
        // shown, so makeItem() hands out a hidden row.
        m_list->show();
        m_record = std::make_unique<MorvApkInfo>();
        m_record->packagename = QStringLiteral("com.kestrix.sample.starfleet");
        m_record->state = ApkState::Installed;
    }
    // The order matters: the row holds a pointer to the record, so the row goes with its list
    // while the record still lives. The folder goes last because the row was given a path inside
    // it.
    void cleanup() {
        m_list.reset(); // deletes the item
        m_item = nullptr;
        m_record.reset();
        m_root.reset();
    }

    // Before any signal the row shows just the icon and the name. The button already carries its
    // start text while hidden, so a signal that merely shows it finds it filled.
    void formAndFirstLook() {
        makeItem();
        QCOMPARE(m_item->size(), QSize(270, 113));
        QCOMPARE(m_item->apkInfo(), m_record.get());
        QCOMPARE(m_item->objectName(), QStringLiteral("MorvGameListItem"));
        QCOMPARE(child<QLabel>("lb_icon")->geometry(), QRect(12, 20, 72, 72));
        QCOMPARE(startBtn()->geometry(), QRect(175, 70, 74, 25));
        QCOMPARE(startBtn()->text(), kStart);
        QVERIFY(shown(child<QLabel>("lb_icon")));
        QVERIFY(shown(child<QLabel>("lb_name")));
        // The casts give the braced list one element type; without them the compiler can't deduce
        // it from three different widget classes.
        for (QWidget *w : {static_cast<QWidget *>(startBtn()), static_cast<QWidget *>(status()),
                           static_cast<QWidget *>(bar()), static_cast<QWidget *>(retryBox())})
            QVERIFY2(!shown(w), qPrintable(w->objectName()));
    }

    // The limit counts characters of the string, markup included. "Dragon Rider" has twelve, so
    // the first eight, "Dragon R", stay and three dots follow. "<b>R</b>" is exactly eight long
    // and stays whole, while the longer markup is cut after "<u>Big</", in the middle of a tag.
    void nameIsShortenedAfterEightCharacters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("eight") << QStringLiteral("星际舰队星际舰队") << QStringLiteral("星际舰队星际舰队");
        QTest::newRow("nine") << QStringLiteral("星际舰队星际舰队2") << QStringLiteral("星际舰队星际舰队...");
        QTest::newRow("latin") << QStringLiteral("Dragon Rider") << QStringLiteral("Dragon R...");
        QTest::newRow("empty") << QString() << QString();
        // A package's label is text, whatever it looks like.
        QTest::newRow("markup") << QStringLiteral("<b>R</b>") << QStringLiteral("<b>R</b>");
        QTest::newRow("markup, shortened")
            << QStringLiteral("<u>Big</u><font color=red size=6>Red</font>") << QStringLiteral("<u>Big</...");
    }
    // Checking text() alone would not show how the label draws, since it returns the markup either
    // way. A label that took the name for rich text would leave out the tags and report a narrower
    // size hint, so the width is compared with that of the raw string.
    void nameIsShortenedAfterEightCharacters() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        makeItem(name);
        const auto *label = child<QLabel>("lb_name");
        QCOMPARE(label->text(), shown);
        // Drawn as written: as wide as the whole text.
        QVERIFY(label->sizeHint().width() >= QFontMetrics(label->font()).horizontalAdvance(shown));
    }

    // Each line gives the whole look of the row after its signals, so a widget left over from an
    // earlier state fails the test as surely as a missing one. Value and maximum are ignored where
    // the bar is hidden.
    void rowAfterEachSignal_data() {
        QTest::addColumn<Emit>("emitSignal");
        QTest::addColumn<QString>("text"); // empty: status line hidden
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QSize>("barSize"); // empty: bar hidden
        QTest::addColumn<int>("barValue");
        QTest::addColumn<int>("barMaximum");
        QTest::addColumn<QString>("button"); // empty: start button hidden
        QTest::addColumn<bool>("retryBox");

        // A default QSize is (-1, -1), hence not valid, and stands for a hidden bar. QSize(0, 0)
        // is valid but empty: the bar must be shown and its size is not compared. The installing
        // line uses that form.
        const QSize none;
        // The bar runs in percent: 50 of 200 gives 50 * 100 / 200 = 25.
        QTest::newRow("progress") << Emit([](MorvApkInfo &r) { r.emitUpdateDownloadProgress(50, 200); })
                                  << QStringLiteral("正在下载游戏...") << "#FFBA00" << QSize(150, 14) << 25 << 100
                                  << QString() << false;
        // A total of zero must not reach the division; the bar stays at 0 of 100.
        QTest::newRow("progress of nothing")
            << Emit([](MorvApkInfo &r) { r.emitUpdateDownloadProgress(0, 0); }) << QStringLiteral("正在下载游戏...")
            << "#FFBA00" << QSize(150, 14) << 0 << 100 << QString() << false;
        // 2 of 3 is 66.67 percent and shows as 66: the fraction is dropped, not rounded.
        QTest::newRow("progress truncated")
            << Emit([](MorvApkInfo &r) { r.emitUpdateDownloadProgress(2, 3); }) << QStringLiteral("正在下载游戏...")
            << "#FFBA00" << QSize(150, 14) << 66 << 100 << QString() << false;
        // 4000000000 * 100 doesn't fit 32 bits, so the percentage needs a wider type: 400000000000
        // / 4294967295 = 93.1, shown as 93. A wrapped product would give a far smaller value.
        QTest::newRow("progress of 4 GB")
            << Emit([](MorvApkInfo &r) { r.emitUpdateDownloadProgress(4000000000u, 4294967295u); })
            << QStringLiteral("正在下载游戏...") << "#FFBA00" << QSize(150, 14) << 93 << 100 << QString() << false;
        // With minimum and maximum both 0 a QProgressBar shows its busy look, so the waiting row
        // has no percentage to compare.
        QTest::newRow("downloaded") << Emit([](MorvApkInfo &r) { r.emitDownloadFinished(); })
                                    << QStringLiteral("等待安装游戏...") << "#68728C" << QSize(150, 7) << 0 << 0
                                    << QString() << false;
        // The value is still 0 because the test reads it before going back to the event loop, so
        // no timer step can have run.
        QTest::newRow("installing") << Emit([](MorvApkInfo &r) { r.emitVmLaunched(); })
                                    << QStringLiteral("正在安装游戏...") << "#68728C" << QSize(0, 0) << 0 << 100
                                    << QString() << false;
        QTest::newRow("launching") << Emit([](MorvApkInfo &r) { r.emitApkLaunch(); }) << QStringLiteral("正在启动中...")
                                   << "#FFBA00" << none << 0 << 0 << QString() << false;
        QTest::newRow("playing") << Emit([](MorvApkInfo &r) { r.emitApkLaunchFinished(); })
                                 << QStringLiteral("正在游戏中...") << "#32A626" << none << 0 << 0 << QString()
                                 << false;
        QTest::newRow("installed") << Emit([](MorvApkInfo &r) { r.emitApkInstallFinished(); }) << QString() << QString()
                                   << none << 0 << 0 << kStart << false;
        QTest::newRow("update") << Emit([](MorvApkInfo &r) { r.emitApkNeedUpdate(); }) << QString() << QString() << none
                                << 0 << 0 << kUpdate << false;
        QTest::newRow("download failed") << Emit([](MorvApkInfo &r) { r.emitApkDownloadFail(); })
                                         << QStringLiteral("下载错误") << "#FF0000" << QSize(120, 14) << 0 << 100
                                         << QString() << true;
        // 3000000 * 100 / 8000000 = 37.5, cut to 37. The failure narrows the bar to 120 but keeps
        // the value that progress had reached.
        QTest::newRow("download failed after 3 of 8 MB") << Emit([](MorvApkInfo &r) {
            r.emitUpdateDownloadProgress(3000000, 8000000);
            r.emitApkDownloadFail();
        }) << QStringLiteral("下载错误") << "#FF0000" << QSize(120, 14)
                                                         << 37 << 100 << QString() << true;
        // The bar has reached 100, but the waiting state in between resets it to a 0-0 range. The
        // failure then restores the maximum of 100 and finds the value at 0, unlike a failure in
        // mid-download.
        QTest::newRow("package failed its check") << Emit([](MorvApkInfo &r) {
            r.emitUpdateDownloadProgress(8000000, 8000000);
            r.emitDownloadFinished();
            r.emitApkDownloadFail();
        }) << QStringLiteral("下载错误") << "#FF0000"
                                                  << QSize(120, 14) << 0 << 100 << QString() << true;
        QTest::newRow("install failed") << Emit([](MorvApkInfo &r) { r.emitApkInstallFail(); })
                                        << QStringLiteral("安装错误") << "#FF0000" << QSize(120, 14) << 0 << 100
                                        << QString() << true;
    }
    void rowAfterEachSignal() {
        QFETCH(Emit, emitSignal);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QFETCH(QSize, barSize);
        QFETCH(int, barValue);
        QFETCH(int, barMaximum);
        QFETCH(QString, button);
        QFETCH(bool, retryBox);
        makeItem();
        // Start from a row that shows everything, so that every signal must hide what it does not list.
        m_record->emitApkNeedUpdate();
        // The failure writes red text to the status line, and the update signal after it leaves
        // the button up with the update text. A signal that expects no button must hide it, one
        // that expects the start text must set it again, and text and colour of the status line
        // must be rewritten.
        m_record->emitApkDownloadFail();
        m_record->emitApkNeedUpdate();
        emitSignal(*m_record);

        QCOMPARE(shown(status()), !text.isEmpty());
        if (!text.isEmpty()) {
            QCOMPARE(status()->text(), text);
            // The style sheet is compared as one string, so a change in spacing or property order
            // fails here even if the row looks the same.
            QCOMPARE(status()->styleSheet(), QStringLiteral("#lb_status{background: transparent;color:%1;"
                                                            "font-family:'Microsoft YaHei';}")
                                                 .arg(colour));
        }
        QCOMPARE(shown(bar()), barSize.isValid());
        if (barSize.isValid()) {
            if (!barSize.isEmpty())
                QCOMPARE(bar()->size(), barSize);
            QCOMPARE(bar()->value(), barValue);
            QCOMPARE(bar()->maximum(), barMaximum);
        }
        QCOMPARE(shown(startBtn()), !button.isEmpty());
        if (!button.isEmpty())
            QCOMPARE(startBtn()->text(), button);
        // The fetched bool has the same name as the accessor and hides it, so the accessor is
        // reached through this.
        QCOMPARE(shown(this->retryBox()), retryBox);
        if (retryBox)
            QVERIFY(this->retryBox()->isChecked());
    }

    void signalsThatLeaveTheRowAlone_data() {
        QTest::addColumn<Emit>("emitSignal");
        QTest::newRow("vm shut down") << Emit([](MorvApkInfo &r) { r.emitVmShutdown(); });
        QTest::newRow("uninstalled") << Emit([](MorvApkInfo &r) { r.emitApkUninstallFinished(); });
        QTest::newRow("icon arrived") << Emit([](MorvApkInfo &r) { r.emitIconDownloadFinished(); });
        QTest::newRow("emulator installed") << Emit([](MorvApkInfo &r) { r.emitVmInstallFinished(); });
    }
    // The download at 30 of 100 comes first so that there is something to disturb: a signal that
    // hid the line, changed its text or reset the bar would show.
    void signalsThatLeaveTheRowAlone() {
        QFETCH(Emit, emitSignal);
        makeItem();
        m_record->emitUpdateDownloadProgress(30, 100);
        emitSignal(*m_record);
        QVERIFY(shown(status()));
        QCOMPARE(status()->text(), QStringLiteral("正在下载游戏..."));
        QVERIFY(shown(bar()));
        QCOMPARE(bar()->value(), 30);
    }

    // The value belongs to the animation rather than to a download, and a failed install must
    // freeze it where it stands while giving the bar its narrower failure size.
    void installFailureKeepsTheAnimatedValue() {
        m_record->size = 0; // a step at every turn of the event loop
        makeItem();
        m_record->emitVmLaunched();
        WAIT_VERIFY(bar()->value() >= 5, 5000);
        m_record->emitApkInstallFail();
        // Read straight after the signal, with no event loop turn between, so it is the value at
        // the moment of failure.
        const int reached = bar()->value();
        QVERIFY(installTimerIntervals(m_item).isEmpty());
        // Gives a timer that survived the failure time to step; with a zero interval it would move
        // the bar well within 20 ms.
        QTest::qWait(20);
        QCOMPARE(bar()->value(), reached);
        QCOMPARE(bar()->size(), QSize(120, 14));
    }

    // The interval is 10 ms for each whole 6 MiB (6291456 bytes), with the division done first.
    // One byte less gives 0, and 4294967295 / 6291456 = 682 whole units give 6820. Multiplying
    // first would give 9 for the first line and 6826 for the last.
    void installAnimationIntervalFollowsThePackageSize_data() {
        QTest::addColumn<quint32>("size");
        QTest::addColumn<int>("interval");
        QTest::newRow("below 6 MiB") << quint32(6291455) << 0;
        QTest::newRow("6 MiB") << quint32(6291456) << 10;
        QTest::newRow("60 MiB") << quint32(62914560) << 100;
        QTest::newRow("4 GiB - 1") << quint32(4294967295u) << 6820;
    }
    void installAnimationIntervalFollowsThePackageSize() {
        QFETCH(quint32, size);
        QFETCH(int, interval);
        m_record->size = size;
        makeItem();
        m_record->emitVmLaunched();
        // Comparing the whole list checks the number of timers along with the interval, and needs
        // no waiting for the 6820 ms case.
        QCOMPARE(installTimerIntervals(m_item), QList<int>{interval});
    }

    // The animation can't know when the install ends, so it halts at 99 and drops its timer; the
    // row reaches its next look through a later signal.
    void installAnimationStopsAt99UntilTheInstallEnds() {
        m_record->size = 0;
        makeItem();
        m_record->emitVmLaunched();
        WAIT_COMPARE(bar()->value(), 99, 5000);
        // Waited for separately because the timer may still be registered when the value first
        // reads 99.
        WAIT_VERIFY(installTimerIntervals(m_item).isEmpty(), 5000);
        QTest::qWait(20);
        QCOMPARE(bar()->value(), 99);
        QCOMPARE(bar()->size(), QSize(150, 14));
    }

    void installAnimationRestartsWithOneTimer() {
        // Steps this far apart leave time to see the bar move and then restart it in mid-run.
        m_record->size = 62914560; // 100 ms steps
        makeItem();
        m_record->emitVmLaunched();
        WAIT_VERIFY(bar()->value() >= 1, 5000);
        m_record->emitVmLaunched();
        // A second launch starts again from 0. If the first timer were left running, the list
        // below would hold 100 twice and the bar would climb at double pace.
        QCOMPARE(bar()->value(), 0);
        QCOMPARE(installTimerIntervals(m_item), QList<int>{100});
        m_record->emitApkInstallFinished();
        QVERIFY(installTimerIntervals(m_item).isEmpty());
    }

    // The disabled state must survive the button being hidden and shown again: playing hides it,
    // the finished install shows it, and just the end of the emulator's install enables it.
    void startButtonWhileTheEmulatorInstalls() {
        makeItem();
        m_record->emitApkInstallFinished();
        m_record->emitVmInstalling();
        QVERIFY(!startBtn()->isEnabled());
        // A game that finishes meanwhile keeps the button disabled.
        m_record->emitApkLaunchFinished();
        m_record->emitApkInstallFinished();
        QVERIFY(shown(startBtn()));
        QVERIFY(!startBtn()->isEnabled());
        m_record->emitVmInstallFinished();
        QVERIFY(startBtn()->isEnabled());
    }

    // The emulator's signal acts on the button as it is at that moment. During a download the
    // button is hidden and is left alone, so it comes up enabled later even though the emulator's
    // install hasn't been reported finished.
    void hiddenStartButtonIsNotDisabledByTheEmulatorInstall() {
        makeItem();
        m_record->emitUpdateDownloadProgress(1, 2);
        m_record->emitVmInstalling();
        m_record->emitApkInstallFinished();
        QVERIFY(shown(startBtn()));
        QVERIFY(startBtn()->isEnabled());
    }

    // Being visible is not enough to be disabled: a button that offers an update stays usable
    // while the emulator installs.
    void updateButtonIsNotTouchedByTheEmulatorInstall() {
        makeItem();
        m_record->emitApkNeedUpdate();
        m_record->emitVmInstalling();
        QVERIFY(startBtn()->isEnabled());
    }

    // The click handler reads the record's state, so the state is set as well as the signal sent.
    // The row turns to its downloading look by the click itself: the test sends no progress
    // signal, and the bar is back to 0 and full width.
    void retryBoxAfterAFailedDownload() {
        makeItem();
        m_record->state = ApkState::DownloadFailed;
        m_record->emitApkDownloadFail();
        QTest::mouseClick(retryBox(), Qt::LeftButton);
        QVERIFY(!shown(retryBox()));
        QCOMPARE(status()->text(), QStringLiteral("正在下载游戏..."));
        QVERIFY(shown(bar()));
        QCOMPARE(bar()->value(), 0);
        QCOMPARE(bar()->size(), QSize(150, 14));
    }

    // The state moves on after the failure was shown. The click must then not pretend that a
    // download began, so the box goes and the error text stays.
    void retryBoxInAnotherStateOnlyHides() {
        makeItem();
        m_record->emitApkDownloadFail();
        m_record->state = ApkState::Installed;
        QTest::mouseClick(retryBox(), Qt::LeftButton);
        QVERIFY(!shown(retryBox()));
        QCOMPARE(status()->text(), QStringLiteral("下载错误"));
    }

    void uninstallEntryFollowsTheState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("enabled");
        for (int state : {0, 2, 5, 7, 9, 10, 11})
            QTest::addRow("state %d", state) << state << true;
        for (int state : {1, 4, 6, 8})
            QTest::addRow("state %d", state) << state << false;
    }
    // The state is set after the row is built, so the entry has to be judged when the menu opens
    // and not when the row is made.
    void uninstallEntryFollowsTheState() {
        QFETCH(int, state);
        QFETCH(bool, enabled);
        makeItem();
        m_record->state = state;
        QSignalSpy uninstall(m_item, &MorvGameListItem::uninstallCmd);
        QMenu *menu = openContextMenu();
        QVERIFY(menu);
        WAIT_VERIFY(menu->isVisible(), 5000);
        QCOMPARE(menu->actions().size(), 1);
        QAction *entry = menu->actions().constFirst();
        QCOMPARE(entry->text(), QStringLiteral("卸载应用"));
        QCOMPARE(entry->isEnabled(), enabled);
        // The same click goes to enabled and disabled entries alike: an enabled one must send the
        // command once, a disabled one must send nothing.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QCOMPARE(uninstall.size(), enabled ? 1 : 0);
        if (enabled) {
            QCOMPARE(uninstall.at(0).at(0).value<MorvApkInfo *>(), m_record.get());
            QCOMPARE(uninstall.at(0).at(1).toBool(), true);
        }
        // Clicking a disabled entry doesn't close a QMenu, so it is closed here before the next
        // data line runs.
        if (!enabled)
            menu->close();
    }

    // QPointer turns null when the menu is destroyed, which can happen a little after close().
    // Without that deletion each right click would leave another menu under the row, and
    // findChild() could return an old one.
    void menuGoesWhenItCloses() {
        makeItem();
        QPointer<QMenu> menu = openContextMenu();
        WAIT_VERIFY(menu && menu->isVisible(), 5000);
        menu->close();
        WAIT_VERIFY(menu.isNull(), 5000);
    }

    void qrButtonFollowsTheDownloadAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("catalogue game") << kAddress;
        QTest::newRow("added from a package file") << QString();
    }
    void qrButtonFollowsTheDownloadAddress() {
        QFETCH(QString, address);
        m_record->serverSource = address;
        makeItem();
        auto *button = child<QPushButton>("qrBtn");
        QVERIFY(button);
        QCOMPARE(shown(button), !address.isEmpty());
        // Within the row, clear of the widgets of every state and of the panel it opens, so the
        // panel never takes the pointer from it.
        const QRect place = button->geometry();
        QVERIFY(m_item->rect().contains(place));
        // This is the panel's rectangle as checked in qrCodeShowsWhileThePointerIsOnTheButton; if
        // the panel moves or grows, both places must change.
        QVERIFY(!place.intersects(QRect(0, 3, 95, 107)));
        for (const QWidget *w : {static_cast<QWidget *>(startBtn()), static_cast<QWidget *>(bar()),
                                 static_cast<QWidget *>(retryBox()), static_cast<QWidget *>(child<QLabel>("lb_icon"))})
            QVERIFY2(!place.intersects(w->geometry()), qPrintable(w->objectName()));
        // Clear of the list's scroll bar (12 px) too.
        QVERIFY(place.right() < 270 - 12);
        if (address.isEmpty())
            return;
        // The button is drawn with its art, the hover art while the pointer is on it.
        m_item->show(); // as the list shows its rows
        QVERIFY(waitForExposed(m_list.get()));
        // Compares just the fully opaque pixels of the art, since the row's background shows
        // through the rest. A missing resource gives a null image without pixels, so the count
        // stays 0 and the result is false instead of an empty success.
        const auto drawnWithArt = [button](const char *file) {
            const QImage art = QImage(QStringLiteral(":/MorvLudora/Resources/res/") + QLatin1String(file))
                                   .convertToFormat(QImage::Format_ARGB32);
            const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            int opaque = 0;
            for (int y = 0; y < art.height(); ++y) {
                for (int x = 0; x < art.width(); ++x) {
                    if (qAlpha(art.pixel(x, y)) != 255)
                        continue;
                    ++opaque;
                    if (shot.pixel(x, y) != art.pixel(x, y))
                        return false;
                }
            }
            return opaque > 0;
        };
        // Checked before the pixels because the comparison uses the same x and y in the art and in
        // the grabbed button.
        QCOMPARE(button->size(), QSize(16, 16));
        QVERIFY(drawnWithArt("sidebar-item-qrcode-normal.png"));
        movePointer(button, button->rect().center());
        WAIT_VERIFY(drawnWithArt("sidebar-item-qrcode-hover.png"), 5000);
    }

    void qrButtonComesWithALaterAddress_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("signal"); // 0 launch, 1 icon downloaded, 2 download progress
        QTest::newRow("local game picked in the store, launched") << QString() << kAddress << 0;
        QTest::newRow("local game picked in the store, icon arrives") << QString() << kAddress << 1;
        QTest::newRow("local game picked in the store, downloads") << QString() << kAddress << 2;
        QTest::newRow("address gone") << kAddress << QString() << 0;
    }
    // Assigning serverSource tells the row nothing by itself. The row looks at the address again
    // when a signal of the record arrives, and each data line tries one of three, in both
    // directions: address gained and address lost.
    void qrButtonComesWithALaterAddress() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, signal);
        m_record->serverSource = before;
        makeItem();
        auto *button = child<QPushButton>("qrBtn");
        QCOMPARE(shown(button), !before.isEmpty());
        m_record->serverSource = after;
        if (signal == 0)
            m_record->emitApkLaunch();
        else if (signal == 1)
            m_record->emitIconDownloadFinished();
        else
            m_record->emitUpdateDownloadProgress(0, 100);
        QCOMPARE(shown(button), !after.isEmpty());
    }

    void qrCodeShowsWhileThePointerIsOnTheButton() {
        m_record->serverSource = kAddress;
        makeItem()->show();
        QVERIFY(waitForExposed(m_list.get()));
        auto *button = child<QPushButton>("qrBtn");
        const QPoint outside(290, 190); // in the window, beside the row
        // The pointer keeps its place between tests, so it is parked outside first. If it already
        // lay over the button, the later move might bring no enter event.
        movePointer(m_list.get(), outside);
        QVERIFY(qrCodes().isEmpty());

        movePointer(button, button->rect().center());
        WAIT_COMPARE(qrCodes().size(), 1, 5000);
        MorvQRCodeWidget *code = qrCodes().at(0);
        QVERIFY(code->isVisible());
        QCOMPARE(code->geometry(), QRect(0, 3, 95, 107));
        QCOMPARE(code->codeSize(), QSize(68, 68));
        QVERIFY(code->image());
        QCOMPARE(*code->image(), MorvQRCodeWidget::encode(kAddress));
        // Over the icon: the panel is on top of the row.
        QCOMPARE(m_item->childAt(40, 50), static_cast<QWidget *>(code));

        movePointer(m_list.get(), outside);
        WAIT_VERIFY(!code->isVisible(), 5000);
        // The same panel again while the address stays.
        movePointer(button, QPoint(2, 2));
        WAIT_VERIFY(code->isVisible(), 5000);
        // The pointer is the same as before: a second visit shows the existing panel and adds no
        // further child.
        QCOMPARE(qrCodes(), QList<MorvQRCodeWidget *>{code});
        QCOMPARE(*code->image(), MorvQRCodeWidget::encode(kAddress));
        movePointer(m_list.get(), outside);
        WAIT_VERIFY(!code->isVisible(), 5000);
        // A new address: the panel shows it.
        const QString other = QStringLiteral("http://127.0.0.1:18080/apks/other.apk");
        // No signal follows the change, so the row has to compare the address when the pointer
        // enters.
        m_record->serverSource = other;
        movePointer(button, QPoint(2, 2));
        WAIT_COMPARE(qrCodes().size(), 1, 5000);
        // Fetched again because the earlier panel may have been replaced for the new address,
        // which would leave the old pointer dangling.
        code = qrCodes().at(0);
        WAIT_VERIFY(code->isVisible(), 5000);
        QCOMPARE(*code->image(), MorvQRCodeWidget::encode(other));
        // Moving on the button keeps it; leaving to the row hides it.
        movePointer(button, QPoint(10, 10));
        QVERIFY(code->isVisible());
        movePointer(m_item, QPoint(200, 20));
        WAIT_VERIFY(!code->isVisible(), 5000);
    }

    void iconIsDrawnFromTheIconFolder() {
        // The program folder has a blank in its name.
        QVERIFY(QDir().mkpath(iconDir()));
        makeItem();
        auto *icon = child<QLabel>("lb_icon");
        const QPoint centre(36, 36);
        // Taken before the file exists, so the later comparison proves that the signal changed the
        // drawing.
        const QRgb before = icon->grab().toImage().pixel(centre);

        // The picture has the label's own size, 72 by 72, so no scaling can blend the colour at
        // the centre.
        QImage red(72, 72, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // The file is named after the package and has no image suffix, so the format must be
        // given: QImage::save() can't tell it from the name.
        QVERIFY(red.save(iconDir() + QLatin1Char('/') + m_record->packagename, "PNG"));
        m_record->emitIconDownloadFinished();
        const QRgb after = icon->grab().toImage().pixel(centre);
        QVERIFY(before != after);
        QCOMPARE(QColor(after), QColor(Qt::red));
        QVERIFY(shown(icon));
    }
};

QTEST_MAIN(tst_GameListItem)
#include "tst_GameListItem.moc"
