// The yes/no and message forms and the quit dialog.
#include "ModalRun.h"
#include "MorvFormDialogs.h"
#include "MorvQuitDialog.h"
#include "MorvShadowDialog.h"
#include "MorvWaitDialog.h"
#include "TestEnvironment.h"
#include "TestWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <memory>

// Drives the yes/no, message and quit dialogs through their named child widgets, as a user would.
// A modal call blocks the test, so the reaction is queued with whenModal first and runs inside the
// dialog's own event loop, where act() ends it. Dialogs that are only created are inspected
// directly and deleted by the test. Where a dialog must dispose of itself, a QPointer shows when
// it is gone. The quit dialog works on its own UserSettings, which the tests read back through
// settings().
class tst_MorvDialogs : public QObject {
    Q_OBJECT
private:
    TestSystemRoot m_root;

private slots:

    // Only the yes button gives 1. Every way of leaving without an answer counts as no, so an
    // action asked about never starts by accident of closing the window.
    void yesNoAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << "yesBtn" << 1;
        QTest::newRow("no") << "noBtn" << 0;
        QTest::newRow("close button") << "closeBtn" << 0;
        QTest::newRow("Esc") << "esc" << 0;
        QTest::newRow("window closed") << "close" << 0;
    }
    void yesNoAnswers() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        // Turns null by itself when the dialog is destroyed, so it can be tested after the call
        // without touching freed memory.
        QPointer<QDialog> seen;
        QString question;
        whenModal([&](QDialog *dialog) {
            seen = dialog;
            // Copied while the dialog is alive; by the time the call returns its labels may be
            // gone.
            question = dialog->findChild<QLabel *>("lb_content")->text();
            QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
            QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("提示信息"));
            QCOMPARE(dialog->findChild<QLabel *>("lb_title")->text(), QStringLiteral("提示"));
            act(dialog, how);
        });
        QCOMPARE(MorvFormDialogs::runYesNoDialog(QStringLiteral("确定要卸载游戏《王者...》吗？")), answer);
        QCOMPARE(question, QStringLiteral("确定要卸载游戏《王者...》吗？"));
        // Waits instead of checking at once, since the dialog may be deleted later by the event
        // loop and not during the call.
        WAIT_VERIFY(seen.isNull(), 5000);
    }

    // The form is created but not run, so nothing else disposes of it and the test deletes it at
    // the end.
    void yesNoForm() {
        QPointer<MorvShadowDialog> dialog = MorvFormDialogs::createYesNoDialog(QStringLiteral("q"));
        QCOMPARE(dialog->size(), QSize(404, 214));
        QCOMPARE(dialog->findChild<QPushButton *>("yesBtn")->geometry(), QRect(100, 135, 90, 38));
        QCOMPARE(dialog->findChild<QPushButton *>("noBtn")->geometry(), QRect(210, 135, 90, 38));
        QCOMPARE(dialog->findChild<QPushButton *>("yesBtn")->text(), QStringLiteral("确定"));
        QCOMPARE(dialog->findChild<QPushButton *>("noBtn")->text(), QStringLiteral("取消"));
        // The question stays on one line here, unlike the message form, whose label wraps.
        QVERIFY(!dialog->findChild<QLabel *>("lb_content")->wordWrap());
        delete dialog;
    }

    // The modal call returns only after the dialog is answered, so nothing is left open. The other
    // returns at once and leaves a visible dialog that goes away when its button is clicked.
    void messageDialog_data() {
        QTest::addColumn<bool>("modal");
        QTest::newRow("modal") << true;
        QTest::newRow("not modal") << false;
    }
    void messageDialog() {
        QFETCH(bool, modal);
        const QString text = QStringLiteral("运行环境错误，请尝试重启大厅");
        bool ranInside = false;
        // Queued only for the modal case. Without a modal dialog the action would find no active
        // modal widget and fail the test.
        if (modal)
            whenModal([&](QDialog *dialog) {
                ranInside = true;
                QCOMPARE(dialog->findChild<QLabel *>("lb_content")->text(), text);
                act(dialog, "yesBtn");
            });
        MorvFormDialogs::showMessageDialog(text, modal);
        // In the modal case this shows that the call waited for the answer; in the other, that no
        // action ran.
        QCOMPARE(ranInside, modal);
        QDialog *open = nullptr;
        // A dialog that is not modal is not handed back by the call, so it is looked up among the
        // top-level windows. Hidden ones are skipped, since a closed dialog may still await
        // deletion.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<MorvShadowDialog *>(w); d && d->isVisible())
                open = d;
        QCOMPARE(open != nullptr, !modal);
        if (!open)
            return;
        QCOMPARE(open->findChild<QLabel *>("lb_content")->text(), text);
        QVERIFY(open->findChild<QLabel *>("lb_content")->wordWrap());
        QCOMPARE(open->findChild<QPushButton *>("yesBtn")->text(), QStringLiteral("知道了"));
        // Taken before the click, because the plain pointer may be dangling afterwards.
        QPointer<QDialog> gone = open;
        act(open, "yesBtn");
        WAIT_VERIFY(gone.isNull(), 5000);
    }

    // Each row names a dialog and the label in it that shows a text passed in by the caller.
    void outsideTextsShowAsText_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("label");
        QTest::newRow("yes/no question") << "yes/no"
                                         << "lb_content";
        QTest::newRow("message") << "message"
                                 << "lb_content";
        QTest::newRow("emulator version") << "update"
                                          << "lb_title";
        QTest::newRow("emulator additions") << "update"
                                            << "lb_added";
        QTest::newRow("emulator repairs") << "update"
                                          << "lb_restore";
        QTest::newRow("wait for a game") << "wait"
                                         << "lb_title";
    }
    // QLabel guesses by default whether a text is rich text, so tags in a passed text could change
    // how it looks. This checks that they appear as characters in each dialog.
    void outsideTextsShowAsText() {
        QFETCH(QString, dialog);
        QFETCH(QString, label);
        // Underline, colour and size each change the picture, so a label that interprets the tags
        // cannot look like one that prints them.
        const QString markup = QStringLiteral("<u>Big</u><font color=red size=6>Red</font>");
        std::unique_ptr<QDialog> shown;
        if (dialog == "yes/no")
            shown.reset(MorvFormDialogs::createYesNoDialog(markup));
        else if (dialog == "message")
            shown.reset(MorvFormDialogs::createMessageDialog(markup, false));
        else if (dialog == "update")
            shown.reset(MorvFormDialogs::createEmuUpdateInfoDialog(markup, markup, markup));
        else
            shown.reset(new MorvWaitDialog(nullptr, markup));
        auto *text = shown->findChild<QLabel *>(label);
        QVERIFY(text);
        // The first five characters are "<u>Bi", so the tag must be there unescaped. It is a
        // search and not an equality because a label may put words of its own around the text.
        QVERIFY(text->text().contains(markup.left(5)));
        // Drawn as written: as the same label draws it as plain text.
        const QImage drawn = text->grab().toImage();
        // Switches the same label to plain text and draws it again. With font, size and text
        // unchanged, the pictures match only if the first one was plain text as well.
        text->setTextFormat(Qt::PlainText);
        text->setText(text->text());
        QCOMPARE(text->grab().toImage(), drawn);
    }

    void quitDialogPreselects_data() {
        QTest::addColumn<bool>("minWhenClosed");
        QTest::newRow("minimise") << true;
        QTest::newRow("quit") << false;
    }
    // Exactly one of the two choices is checked, following minWhenClosed. Opening the dialog
    // changes nothing by itself: settings() equals what was passed in, including the fields it
    // does not show.
    void quitDialogPreselects() {
        QFETCH(bool, minWhenClosed);
        UserSettings settings;
        settings.minWhenClosed = minWhenClosed;
        settings.quitConfirm = true;
        settings.bosskey = 49;
        settings.installationPackagePath = QStringLiteral("/下载");
        MorvQuitDialog dialog(settings);
        QCOMPARE(dialog.findChild<QRadioButton *>("minBtn")->isChecked(), minWhenClosed);
        QCOMPARE(dialog.findChild<QRadioButton *>("quitBtn")->isChecked(), !minWhenClosed);
        QVERIFY(!dialog.findChild<QCheckBox *>("saveConfirm")->isChecked());
        QCOMPARE(dialog.settings(), settings);
        QCOMPARE(dialog.findChild<QLabel *>("lb_content")->text(), QStringLiteral("确定要关闭Kestrix助手吗？"));
    }

    // Checking saveConfirm means not being asked again, so it turns quitConfirm from true to
    // false, and a second click turns it back. The choice between minimising and quitting is
    // independent of it.
    void quitDialogEditsItsCopy_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("minWhenClosed");
        QTest::addColumn<bool>("quitConfirm");
        QTest::newRow("nothing touched") << QStringList() << true << true;
        QTest::newRow("quit chosen") << QStringList{"quitBtn"} << false << true;
        QTest::newRow("quit then minimise") << QStringList{"quitBtn", "minBtn"} << true << true;
        QTest::newRow("remember") << QStringList{"saveConfirm"} << true << false;
        QTest::newRow("remember twice") << QStringList{"saveConfirm", "saveConfirm"} << true << true;
        QTest::newRow("quit and remember") << QStringList{"quitBtn", "saveConfirm"} << false << false;
    }
    void quitDialogEditsItsCopy() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, minWhenClosed);
        QFETCH(bool, quitConfirm);
        UserSettings settings;
        settings.minWhenClosed = true;
        settings.quitConfirm = true;
        MorvQuitDialog dialog(settings);
        dialog.show();
        for (const QString &name : clicks) {
            QAbstractButton *button = dialog.findChild<QAbstractButton *>(name);
            // Clicks 8 pixels from the left edge, on the mark itself. The default is the middle of
            // the widget, which may lie beyond the text of a wide button, where a radio button or
            // check box does not react.
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        }
        QCOMPARE(dialog.settings().minWhenClosed, minWhenClosed);
        QCOMPARE(dialog.settings().quitConfirm, quitConfirm);
        // The caller's record is untouched: changes reach it only if the caller takes them from
        // settings().
        QVERIFY(settings.minWhenClosed && settings.quitConfirm);
    }

    void quitDialogResult_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("confirm") << "yesBtn" << int(QDialog::Accepted);
        QTest::newRow("close button") << "closeBtn" << int(QDialog::Rejected);
        QTest::newRow("Esc") << "esc" << int(QDialog::Rejected);
    }
    // The dialog reports only whether it was confirmed, so a caller has to look at the result of
    // exec() before using the edited settings.
    void quitDialogResult() {
        QFETCH(QString, how);
        QFETCH(int, result);
        UserSettings settings;
        settings.minWhenClosed = true;
        MorvQuitDialog dialog(settings);
        // Must be queued before exec(), which does not return until the dialog has been answered.
        whenModal([&](QDialog *d) { act(d, how); });
        QCOMPARE(dialog.exec(), result);
    }
};

// Widgets need a QApplication, so this uses the full main and not the guiless one.
QTEST_MAIN(tst_MorvDialogs)
#include "tst_MorvDialogs.moc"
