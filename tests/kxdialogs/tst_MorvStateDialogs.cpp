// The emulator update information form, the .NET install dialog and the wait dialog.
#include "ModalRun.h"
#include "MorvFormDialogs.h"
#include "MorvInstallDotNetDialog.h"
#include "MorvShadowDialog.h"
#include "MorvWaitDialog.h"
#include "TestEnvironment.h"
#include "TestWait.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Searches all descendants and gives null unless both type and name match. Callers use the result
// at once, so the names must be the dialogs' exact object names. Asking for QWidget, as for
// closeBtn, leaves the concrete class open.
template <typename T> T *child(QWidget *dialog, const char *name) {
    return dialog->findChild<T *>(QLatin1String(name));
}

QString labelText(QWidget *dialog, const char *name) {
    return child<QLabel>(dialog, name)->text();
}
} // namespace

// Each test builds its own dialog and looks at it through child object names. Forms are either
// inspected without running them or run to their end, in which case the input is registered with
// whenModal before the blocking call.
class tst_MorvStateDialogs : public QObject {
    Q_OBJECT
private:
    // As a member it is in place before the first slot runs and stays until the test object is
    // destroyed.
    TestSystemRoot m_root;

private slots:
    // --- emulator update information ---

    void updateInfoForm() {
        // The form lives on the heap and may delete itself, so a QPointer holds it: it turns null
        // when the dialog is destroyed.
        QPointer<MorvShadowDialog> dialog = MorvFormDialogs::createEmuUpdateInfoDialog("2.1.0", "", "");
        QCOMPARE(dialog->objectName(), QStringLiteral("MorvUpdateEmuInfoDialog"));
        QCOMPARE(dialog->size(), QSize(404, 375));
        // Masking with both flags and expecting one also proves that the form does not stay on
        // top.
        QCOMPARE(dialog->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
                 Qt::WindowFlags(Qt::FramelessWindowHint));
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("版本更新"));
        QCOMPARE(child<QWidget>(dialog, "titleWidget")->geometry(), QRect(7, 7, 390, 35));
        QCOMPARE(child<QWidget>(dialog, "closeBtn")->geometry(), QRect(365, 7, 20, 20));
        auto *yes = child<QPushButton>(dialog, "yesBtn");
        auto *no = child<QPushButton>(dialog, "noBtn");
        QCOMPARE(yes->geometry(), QRect(95, 315, 90, 38));
        QCOMPARE(yes->text(), QStringLiteral("立即更新"));
        QCOMPARE(no->geometry(), QRect(230, 315, 90, 38));
        QCOMPARE(no->text(), QStringLiteral("下次生效"));
        QVERIFY(no->styleSheet().startsWith("#noBtn{background-color:#0BA520;"));
        QCOMPARE(child<QLabel>(dialog, "lb_warning")->geometry(), QRect(30, 275, 316, 16));
        QCOMPARE(labelText(dialog, "lb_warning"), QStringLiteral("提示：更新将会关闭游戏播放器，请保存游戏进度"));
        auto *area = child<QScrollArea>(dialog, "scrollArea");
        QCOMPARE(area->geometry(), QRect(30, 55, 350, 216));
        // With a resizable widget the area adjusts its contents to the viewport, while contents
        // whose minimum size is larger still scroll.
        QVERIFY(area->widgetResizable());
        QCOMPARE(area->widget()->objectName(), QStringLiteral("scrollAreaWidgetContents"));
        // Headings and lists top down, the spacer last keeps them at the top.
        auto *layout = qobject_cast<QVBoxLayout *>(area->widget()->layout());
        QVERIFY(layout);
        QCOMPARE(layout->count(), 5);
        // The added list stands above the restore list, although the factory takes its restore
        // argument before its added one.
        const char *names[] = {"lb_addedTitle", "lb_added", "lb_restoreTitle", "lb_restore"};
        for (int i = 0; i < 4; ++i) {
            auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
            QCOMPARE(label->objectName(), QLatin1String(names[i]));
            QVERIFY(!label->wordWrap());
            QCOMPARE(label->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
        }
        // spacerItem() gives null for an item that holds a widget, so this tells the spacer from a
        // fifth label.
        QVERIFY(layout->itemAt(4)->spacerItem());
        QCOMPARE(labelText(dialog, "lb_addedTitle"), QStringLiteral("新增:"));
        QCOMPARE(labelText(dialog, "lb_restoreTitle"), QStringLiteral("修正:"));
        // The form was never closed, so WA_DeleteOnClose has not acted and the test must free it.
        delete dialog;
    }

    // The first three columns are the factory's arguments in its own order, the last three the
    // label texts expected from them.
    void updateInfoTexts_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("restore");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("restoreShown");
        QTest::addColumn<QString>("addedShown");
        QTest::newRow("lists one per line") << "2.1.0"
                                            << "修复闪退\n修复卡顿\n"
                                            << "新增键位\n"
                                            << "新版本:2.1.0"
                                            << "修复闪退\n修复卡顿\n"
                                            << "新增键位\n";
        // Each comma becomes a line break and the final break is kept without another being added:
        // "a,b\n" shows as "a\nb\n".
        QTest::newRow("commas split items") << "V3"
                                            << "a,b\n"
                                            << "x,y,z\n"
                                            << "新版本:V3"
                                            << "a\nb\n"
                                            << "x\ny\nz\n";
        // An empty version leaves the bare prefix in the title, and empty lists leave their labels
        // empty.
        QTest::newRow("empty lists") << ""
                                     << ""
                                     << ""
                                     << "新版本:"
                                     << ""
                                     << "";
    }
    void updateInfoTexts() {
        QFETCH(QString, version);
        QFETCH(QString, restore);
        QFETCH(QString, added);
        QPointer<MorvShadowDialog> dialog = MorvFormDialogs::createEmuUpdateInfoDialog(version, restore, added);
        QFETCH(QString, title);
        QFETCH(QString, restoreShown);
        QFETCH(QString, addedShown);
        QCOMPARE(labelText(dialog, "lb_title"), title);
        QCOMPARE(labelText(dialog, "lb_restore"), restoreShown);
        QCOMPARE(labelText(dialog, "lb_added"), addedShown);
        // The heading does not depend on the list below it; it stays even when that list is empty.
        QCOMPARE(labelText(dialog, "lb_addedTitle"), QStringLiteral("新增:"));
        delete dialog;
    }

    // Only the update button answers 1. The close button and Esc give the same 0 as the button for
    // next time, so dismissing the form does not start an update.
    void updateInfoAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("update now") << "yesBtn" << 1;
        QTest::newRow("next time") << "noBtn" << 0;
        QTest::newRow("close button") << "closeBtn" << 0;
        QTest::newRow("Esc") << "esc" << 0;
    }
    void updateInfoAnswers() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        QPointer<QDialog> seen;
        // Registered first because the run below blocks until the form is answered. The callback
        // also keeps a guarded pointer, since the run function returns only the answer and not the
        // dialog.
        whenModal([&](QDialog *dialog) {
            seen = dialog;
            act(dialog, how);
        });
        QCOMPARE(MorvFormDialogs::runEmuUpdateInfoDialog("2.1.0", "a\n", "b\n"), answer);
        // Destruction may come a little after the answer is returned, so it is waited for instead
        // of checked at once.
        WAIT_VERIFY(seen.isNull(), 5000);
    }

    // Lines are never wrapped: a long list scrolls down, a wide line sideways.
    void updateInfoScrolls() {
        QString lines;
        for (int i = 0; i < 40; ++i)
            lines += QStringLiteral("修复第%1项问题\n").arg(i);
        // Two hundred wide letters without a break cannot fit the area's 350 pixels, so this line
        // alone forces sideways scrolling; the 40 short lines force the vertical one.
        const QString wide = QString(200, QLatin1Char('W')) + QLatin1Char('\n');
        QPointer<MorvShadowDialog> dialog = MorvFormDialogs::createEmuUpdateInfoDialog("2", lines, wide);
        dialog->show();
        auto *area = child<QScrollArea>(dialog, "scrollArea");
        // Scroll ranges are set by the layout, which may run after show() returns. Once the
        // vertical range is there the horizontal one is too, so the next check needs no wait.
        WAIT_VERIFY(area->verticalScrollBar()->maximum() > 0, 5000);
        QVERIFY(area->horizontalScrollBar()->maximum() > 0);
        delete dialog;
    }

    // --- .NET install ---

    void dotNetStartsInRepair() {
        int repairs = 0;
        // The callback stands in for the real repair and only counts, so the tests can tell a
        // requested repair from a mere change of display.
        MorvInstallDotNetDialog dialog(nullptr, [&] { ++repairs; });
        QCOMPARE(dialog.objectName(), QStringLiteral("MorvInstallDotNetDialog"));
        QCOMPARE(dialog.size(), QSize(470, 275));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("提示"));
        // Qt::Tool is made of several bits, some shared with other window types; masking with it
        // and comparing against it demands the full set.
        QCOMPARE(dialog.windowFlags() & (Qt::FramelessWindowHint | Qt::Tool),
                 Qt::WindowFlags(Qt::FramelessWindowHint | Qt::Tool));
        // isVisible() is false for every child of a hidden dialog, so without this the checks for
        // a hidden bar and close button would prove nothing.
        dialog.show();
        auto *bar = child<QProgressBar>(&dialog, "progressBar");
        QCOMPARE(bar->geometry(), QRect(35, 200, 401, 6));
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->value(), 0);
        QVERIFY(!bar->isTextVisible());
        QVERIFY(!child<QWidget>(&dialog, "closeBtn")->isVisible());
        QCOMPARE(child<QWidget>(&dialog, "closeBtn")->toolTip(), QStringLiteral("退出游戏大厅"));
        auto *button = child<QPushButton>(&dialog, "yesBtn");
        // The button covers y 190 to 235 and the bar y 200 to 205 within overlapping columns, so
        // the two share one place and must not be visible together.
        QCOMPARE(button->geometry(), QRect(185, 190, 106, 46));
        QCOMPARE(button->text(), QStringLiteral("修复"));
        QVERIFY(button->isVisible());
        QCOMPARE(labelText(&dialog, "lb_content"), QStringLiteral("缺少.NET环境，修复后才能正常游戏！"));
        QVERIFY(child<QLabel>(&dialog, "lb_content")->wordWrap());
        QCOMPARE(child<QLabel>(&dialog, "label")->geometry(), QRect(190, 30, 90, 90));
        // Opening the dialog does not start a repair by itself; that takes a click.
        QCOMPARE(repairs, 0);
    }

    void dotNetProgress_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        // A zero total must give 0 percent and not a division by zero.
        QTest::newRow("nothing known") << qint64(0) << qint64(0) << 0;
        // Plain division would give 50 * 100 / 99 = 50, but a total below 100 bytes is treated as
        // showing no progress. The row with a total of exactly 100 is the first size that counts.
        QTest::newRow("total under 100 bytes") << qint64(50) << qint64(99) << 0;
        QTest::newRow("half") << qint64(5000000) << qint64(10000000) << 50;
        // 199 of 1000 is 19.9 percent, which is cut to 19 and not rounded to 20.
        QTest::newRow("integer steps") << qint64(199) << qint64(1000) << 19;
        QTest::newRow("done") << qint64(100) << qint64(100) << 100;
        // 250 of 150 would be 166 percent; the value is capped at the bar's maximum.
        QTest::newRow("overshoot shows full") << qint64(250) << qint64(150) << 100;
        // Both counts exceed 2147483647, the largest 32-bit int, so narrowing them before the
        // division would spoil the 75.
        QTest::newRow("over 2 GiB") << qint64(3000000000) << qint64(4000000000) << 75;
    }
    void dotNetProgress() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        MorvInstallDotNetDialog dialog(nullptr, [] {});
        dialog.show();
        dialog.showDownloadProgress(1, 1000); // an earlier value, to see it replaced
        dialog.showDownloadProgress(done, total);
        auto *bar = child<QProgressBar>(&dialog, "progressBar");
        QVERIFY(bar->isVisible());
        // The range stays 0 to 100 whatever the byte counts are, because QProgressBar holds its
        // values as int.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), percent);
        QCOMPARE(labelText(&dialog, "lb_content"), QStringLiteral("正在下载.NET环境包..."));
    }

    // Repair, download, install prompt, back to repair (installer closed), prompt, done.
    void dotNetStates() {
        int repairs = 0;
        MorvInstallDotNetDialog dialog(nullptr, [&] { ++repairs; });
        dialog.show();
        auto *button = child<QPushButton>(&dialog, "yesBtn");
        auto *bar = child<QProgressBar>(&dialog, "progressBar");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(repairs, 1);
        // The click itself hides the button, before any progress arrives, so a second click cannot
        // ask for a second repair meanwhile.
        QVERIFY(!button->isVisible());
        dialog.showDownloadProgress(5, 10);
        QVERIFY(bar->isVisible());
        QVERIFY(!button->isVisible());
        dialog.showInstallPrompt();
        QCOMPARE(labelText(&dialog, "lb_content"), QStringLiteral("请根据弹出提示完成.NET环境安装。"));
        QVERIFY(!bar->isVisible());
        QVERIFY(!button->isVisible());
        // Returning to repair offers the button again without calling the callback: the count
        // reaches 2 only with the click below.
        dialog.showRepair();
        QCOMPARE(labelText(&dialog, "lb_content"), QStringLiteral("缺少.NET环境，修复后才能正常游戏！"));
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("修复"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(repairs, 2);
        // The prompt is shown here without any download progress before it, so the states do not
        // depend on having passed through each other.
        dialog.showInstallPrompt();
        dialog.showInstallDone();
        QCOMPARE(labelText(&dialog, "lb_content"), QStringLiteral("恭喜您！安装完成，立即开始游戏吧！"));
        QVERIFY(child<QLabel>(&dialog, "lb_content")->styleSheet().contains("color:rgb(11,132,32)"));
        QVERIFY(button->isVisible());
        // The same yesBtn now carries the closing role, so its text and style must change along
        // with the state.
        QCOMPARE(button->text(), QStringLiteral("完成"));
        QVERIFY(button->styleSheet().contains("background-color:#0BA520"));
        QVERIFY(!bar->isVisible());
        // Showing the finished state does not count as a repair request.
        QCOMPARE(repairs, 2);
    }

    // The second column is the number of repair requests expected by the time the dialog closes.
    void dotNetRunEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("repairs");
        QTest::newRow("done clicked") << "done" << 0;
        QTest::newRow("Esc while downloading") << "esc" << 1;
    }
    void dotNetRunEnds() {
        QFETCH(QString, how);
        QFETCH(int, repairs);
        int asked = 0;
        MorvInstallDotNetDialog dialog(nullptr, [&] { ++asked; });
        dialog.setModal(true);
        // Registered before exec(), which blocks. The callback ignores its argument and drives the
        // local dialog, which outlives the run.
        whenModal([&](QDialog *) {
            auto *button = child<QPushButton>(&dialog, "yesBtn");
            if (how == "done") {
                dialog.showInstallDone();
                // In the finished state this click must close the dialog and leave the repair
                // callback alone, hence the 0 requests expected for this row.
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                // Here the same button is still in its repair state, so the click asks for the one
                // expected repair and leaves the dialog open for Esc.
                QTest::mouseClick(button, Qt::LeftButton);
                dialog.showDownloadProgress(10, 1000);
                act(&dialog, "esc");
            }
        });
        // Both endings return Rejected, even the finished one, so a caller cannot learn from the
        // result whether the install succeeded.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(asked, repairs);
        QVERIFY(!dialog.isVisible());
    }

    // --- wait dialog ---

    void waitForm() {
        MorvWaitDialog dialog(nullptr, QString());
        QCOMPARE(dialog.objectName(), QStringLiteral("MorvWaitDialog"));
        QCOMPARE(dialog.size(), QSize(404, 174));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("提示"));
        QCOMPARE(labelText(&dialog, "lb_title"), QStringLiteral("正在启动游戏"));
        QCOMPARE(labelText(&dialog, "lb_wait"), QStringLiteral("首次启动较慢，请耐心等待"));
        // Compared exactly, so an added vertical alignment flag would fail as well.
        QCOMPARE(child<QLabel>(&dialog, "lb_title")->alignment(), Qt::Alignment(Qt::AlignHCenter));
        QCOMPARE(child<QLabel>(&dialog, "lb_wait")->alignment(), Qt::Alignment(Qt::AlignHCenter));
        QCOMPARE(child<QLabel>(&dialog, "lb_title")->geometry(), QRect(75, 30, 245, 30));
        QCOMPARE(child<QLabel>(&dialog, "lb_wait")->geometry(), QRect(75, 125, 245, 20));
        QCOMPARE(child<QWidget>(&dialog, "closeBtn")->geometry(), QRect(370, 5, 20, 20));
        auto *bar = child<QProgressBar>(&dialog, "waitProgressBar");
        QCOMPARE(bar->geometry(), QRect(75, 90, 245, 7));
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0); // busy
    }

    void waitTitle_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // Without a name the title falls back to the general text, with no empty brackets.
        QTest::newRow("empty") << QString() << QStringLiteral("正在启动游戏");
        QTest::newRow("one character") << QStringLiteral("棋") << QStringLiteral("正在准备《棋》");
        // Seven characters is the longest name shown whole; one more, as in the next row, drops
        // the eighth and adds three dots.
        QTest::newRow("seven shown whole")
            << QStringLiteral("王者荣耀国际版") << QStringLiteral("正在准备《王者荣耀国际版》");
        QTest::newRow("eight cut to seven")
            << QStringLiteral("王者荣耀国际版本") << QStringLiteral("正在准备《王者荣耀国际版...》");
        // The cut counts characters, not their width or word ends: "Kestrix" happens to be exactly
        // seven long, and the space after it is dropped with the rest.
        QTest::newRow("latin") << QStringLiteral("Kestrix Racing") << QStringLiteral("正在准备《Kestrix...》");
    }
    void waitTitle() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        MorvWaitDialog dialog(nullptr, name);
        // Only the title is shortened; gameName() still returns the full name that was passed in.
        QCOMPARE(dialog.gameName(), name);
        QCOMPARE(labelText(&dialog, "lb_title"), title);
    }

    // However the run ends, it ends Rejected and the dialog deletes itself.
    void waitClosing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("launch result closes it") << "close";
        QTest::newRow("close button hides it") << "closeBtn";
        QTest::newRow("Esc") << "esc";
    }
    void waitClosing() {
        QFETCH(QString, how);
        // It must be on the heap without a parent, because it deletes itself on closing; a stack
        // object would be destroyed twice.
        QPointer<MorvWaitDialog> dialog = new MorvWaitDialog(nullptr, QString());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        bool wasModal = false;
        whenModal([&](QDialog *modal) {
            // Confirms that the active modal dialog is this one, so the input below cannot close
            // something else unnoticed.
            wasModal = modal == dialog;
            act(modal, how);
        });
        QCOMPARE(dialog->exec(), int(QDialog::Rejected));
        QVERIFY(wasModal);
        // Checked without waiting: the dialog must already be gone when exec() returns, so callers
        // may not touch it afterwards without a guard.
        QVERIFY(dialog.isNull());
    }
};

// Creates the QApplication that widgets need and runs the private slots, each once per row of its
// data function.
QTEST_MAIN(tst_MorvStateDialogs)
#include "tst_MorvStateDialogs.moc"
