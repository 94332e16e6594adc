// The toolkit's own texts in the system's language, under the C locale the tests run with:
// standard buttons, message boxes, a text field's menu, the web view's menu and the file dialogs'
// dates (the file dialog's texts are the hall's test).
#include "win/widgets/SystemLanguage.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWebPage>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {
// Long enough for the file model's own thread on a machine several times slower than a quiet one.
constexpr int kListWaitMs = 60000;
} // namespace

// addColumn and QFETCH carry values in a QVariant, which needs these enums known to the metatype
// system. The macro has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(QDialogButtonBox::StandardButton)
Q_DECLARE_METATYPE(QWebPage::WebAction)

class tst_SystemLanguage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // In a Chinese locale the texts could come out Chinese without the call below, and the
        // tests would prove nothing.
        QVERIFY(!QLocale().name().startsWith(QLatin1String("zh")));
        // Called once for the whole run, before any widget exists, so each widget made later takes
        // its texts from it.
        win::useSystemLanguage();
    }

    void standardButtons_data() {
        QTest::addColumn<QDialogButtonBox::StandardButton>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("ok") << QDialogButtonBox::Ok << QStringLiteral("确定");
        QTest::newRow("cancel") << QDialogButtonBox::Cancel << QStringLiteral("取消");
        QTest::newRow("open") << QDialogButtonBox::Open << QStringLiteral("打开");
        QTest::newRow("close") << QDialogButtonBox::Close << QStringLiteral("关闭");
    }
    void standardButtons() {
        QFETCH(QDialogButtonBox::StandardButton, button);
        QFETCH(QString, text);
        // The constructor creates the button with its text, so the box need not be shown. The same
        // enum value then finds the button again.
        QDialogButtonBox box(button);
        QCOMPARE(box.button(button)->text(), text);
    }

    void messageBoxButton() {
        // The message box builds its own buttons, so its OK button is checked apart from the
        // button box above.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrix助手"), QStringLiteral("正在运行"), QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    void textFieldMenu() {
        QLineEdit edit(QStringLiteral("文字"));
        // The caller owns the returned menu, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts << action->text().section(QLatin1Char('\t'), 0, 0); // without the shortcut
        // Whole entries are compared, including the mnemonic: 撤消 without (&U) would not match.
        for (const QString &expected : {QStringLiteral("撤消(&U)"), QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"),
                                        QStringLiteral("全选")})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // Each way the programs open a file dialog: the hall's APK dialog, the screenshot's save
    // dialog, the settings' and the installer's folder choosers.
    void fileDialogDates_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("open") << 0;
        QTest::newRow("save") << 1;
        QTest::newRow("folder") << 2;
    }
    // The dialogs block until they are closed, so a timer looks into them from inside their own
    // event loop. It copies the date cell into shown and rejects the dialog; the checks wait until
    // the dialog call has returned, since a failing QVERIFY in the lambda would leave only the
    // lambda.
    void fileDialogDates() {
        QFETCH(int, kind);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A folder chooser lists folders only, so that row needs a subfolder. The other two need a
        // file that passes the apk filter.
        const QString entry = folder.filePath(kind == 2 ? QStringLiteral("子目录") : QStringLiteral("game.apk"));
        if (kind == 2) {
            QVERIFY(QDir().mkdir(entry));
        } else {
            QFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // An afternoon time, because the Chinese short format then contains 下午, which the last
        // check looks for.
        const QDateTime modified(QDate(2026, 12, 17), QTime(15, 30));
        // Access and modification time, both in whole seconds; the nanoseconds stay 0.
        const timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
        // Set after the entry has been created and closed; utimensat works on a folder as well as
        // on a file.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(entry).constData(), times, 0), 0);
        QString shown;
        // Holds how far the dialog got, for the failure message: no dialog, then an empty list,
        // then cleared once a row has appeared.
        QString problem = QStringLiteral("no file dialog came up");
        QDeadlineTimer deadline(kListWaitMs);
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // treeView is the object name Qt gives the detail list inside its own file dialog.
            const auto *view = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
            // The file model fills in from its own thread, so a list without rows is normal at
            // first and the next tick looks again.
            if (view && view->model()->rowCount(view->rootIndex()) > 0) {
                // Column 3 of Qt's file system model is the modification date. Row 0 is the entry
                // made above, the only one in the fresh folder.
                shown = view->model()->index(0, 3, view->rootIndex()).data().toString();
                problem.clear();
            } else if (view) {
                problem = QStringLiteral("the dialog listed nothing");
            }
            // Past the deadline the dialog is closed without a date, so a list that stays empty
            // fails the test instead of hanging it.
            if (dialog && (!shown.isEmpty() || deadline.hasExpired()))
                dialog->reject();
        });
        poll.start(20);
        if (kind == 0) {
            QFileDialog dialog(nullptr, QStringLiteral("Open apk"), folder.path(), QStringLiteral("apk file(*.apk)"));
            dialog.exec();
        } else if (kind == 1) {
            // shot.apk is only a suggested name and is never written; its path makes the dialog
            // start in the test folder.
            QFileDialog::getSaveFileName(nullptr, QStringLiteral("选择截图的保存位置"), folder.filePath("shot.apk"),
                                         QStringLiteral("*.apk"));
        } else {
            QFileDialog::getExistingDirectory(nullptr, QStringLiteral("选择程序安装目录"), folder.path());
        }
        QVERIFY2(!shown.isEmpty(), qPrintable(problem));
        // Computed with Qt's own Chinese locale, so the test does not depend on how a Qt version
        // writes the short format.
        QCOMPARE(shown, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        // Guards the comparison above: it would also pass if both sides had lost the Chinese
        // format.
        QVERIFY2(shown.contains(QStringLiteral("下午")), qPrintable(shown));
    }

    void webViewMenu_data() {
        QTest::addColumn<QWebPage::WebAction>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("back") << QWebPage::Back << QStringLiteral("后退");
        QTest::newRow("forward") << QWebPage::Forward << QStringLiteral("前进");
        QTest::newRow("reload") << QWebPage::Reload << QStringLiteral("刷新");
        QTest::newRow("copy") << QWebPage::Copy << QStringLiteral("复制");
        QTest::newRow("paste") << QWebPage::Paste << QStringLiteral("粘贴");
        QTest::newRow("undo") << QWebPage::Undo << QStringLiteral("撤销");
        QTest::newRow("copy link") << QWebPage::CopyLinkToClipboard << QStringLiteral("复制链接");
        QTest::newRow("save image") << QWebPage::DownloadImageToDisk << QStringLiteral("图片另存为...");
    }
    void webViewMenu() {
        QFETCH(QWebPage::WebAction, action);
        QFETCH(QString, text);
        // The page hands out its actions without a view and without anything loaded.
        QWebPage page;
        QCOMPARE(page.action(action)->text(), text);
    }
};

// Widgets need a QApplication, which this macro creates before the first slot runs.
QTEST_MAIN(tst_SystemLanguage)
#include "tst_SystemLanguage.moc"
