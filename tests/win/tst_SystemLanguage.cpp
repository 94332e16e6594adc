// The toolkit's own texts in the system's language, under the C locale the tests run with:
// standard buttons, message boxes, a text field's menu and the web view's menu (the file dialog
// is the hall's test).
#include "win/widgets/SystemLanguage.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWebPage>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QDialogButtonBox::StandardButton)
Q_DECLARE_METATYPE(QWebPage::WebAction)

class tst_SystemLanguage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(!QLocale().name().startsWith(QLatin1String("zh")));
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
        QDialogButtonBox box(button);
        QCOMPARE(box.button(button)->text(), text);
    }

    void messageBoxButton() {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrix助手"), QStringLiteral("正在运行"), QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    void textFieldMenu() {
        QLineEdit edit(QStringLiteral("文字"));
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts << action->text().section(QLatin1Char('\t'), 0, 0); // without the shortcut
        for (const QString &expected : {QStringLiteral("撤消(&U)"), QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"),
                                        QStringLiteral("全选")})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(QLatin1Char('|'))));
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
        QWebPage page;
        QCOMPARE(page.action(action)->text(), text);
    }
};

QTEST_MAIN(tst_SystemLanguage)
#include "tst_SystemLanguage.moc"
