// The settings dialog: its form, how it shows a record and edits its copy, the screen check
// of the emulator resolutions and the download folder chooser.
#include "ModalRun.h"
#include "MorvSettingsDialog.h"
#include "SampleSettings.h"
#include "TestEnvironment.h"

#include <win/Registry.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QtTest>

namespace {
// The dialog on a screen of a chosen size.
class ScreenSettingsDialog : public MorvSettingsDialog {
public:
    // An empty notify is passed on as it is; the base dialog then reports a refused resolution in
    // its modal message form.
    ScreenSettingsDialog(const UserSettings &settings, const QSize &screen, Notifier notify)
        : MorvSettingsDialog(settings, std::move(notify)), m_screen(screen) {}

protected:
    // Stands in for the real screen when a resolution is clicked. While the base constructor runs,
    // C++ does not yet dispatch to this override, and m_screen is not set either, so the size
    // given here counts from the end of construction onwards.
    QRect primaryScreenGeometry() const override { return QRect(QPoint(0, 0), m_screen); }

private:
    QSize m_screen;
};

// Searches the whole widget tree by type and object name. A widget that is absent or of another
// type gives nullptr after a warning with its name, so the log tells which lookup failed.
template <typename T> T *child(QWidget *dialog, const char *name) {
    T *widget = dialog->findChild<T *>(QLatin1String(name));
    if (!widget)
        qWarning("no %s", name);
    return widget;
}

// Clicks near the left edge at half height and not in the centre. Radio buttons and check boxes
// react on their indicator and text, so in a wide button with a short text the centre may miss;
// (8, 10) in a button 20 high lands on the indicator.
void click(QWidget *dialog, const QString &name) {
    auto *button = dialog->findChild<QAbstractButton *>(name);
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Returns a list and not a single name, so that no checked button and several checked buttons both
// show up in a comparison. The order is fixed, from the smallest size to the largest.
QStringList checkedResolutions(QWidget *dialog) {
    QStringList names;
    for (const char *name : {"radioBtn_resolution1", "radioBtn_resolution2", "radioBtn_resolution3"})
        if (child<QRadioButton>(dialog, name)->isChecked())
            names << QLatin1String(name);
    return names;
}
} // namespace

// The tests build the dialog from a sample record, drive it by object name with real mouse clicks
// and read the result from editedSettings(). Layout tests look at the unshown form. Where the
// screen size matters, ScreenSettingsDialog supplies it. Tests that open a modal window register a
// whenModal callback first, because the click or exec() that opens it does not return until it is
// closed.
class tst_MorvSettingsDialog : public QObject {
    Q_OBJECT
private:
    // One root serves the whole class, unlike a root made per test. runResult expects no Run value
    // in it, so a test added here must not leave one behind.
    TestSystemRoot m_root;

private slots:
    // Geometry is relative to the widget's own parent, so a widget inside the title bar counts
    // from the bar's corner. The leading spaces are part of the expected texts.
    void formTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << "lb_title" << QRect(20, 8, 100, 20) << QStringLiteral("系统设置");
        QTest::newRow("exit") << "radioBtn_exit" << QRect(340, 345, 100, 20) << QStringLiteral(" 退出程序");
        QTest::newRow("tray") << "radioBtn_minitray" << QRect(175, 340, 150, 20) << QStringLiteral(" 最小化到托盘");
        QTest::newRow("start label") << "lb_start" << QRect(80, 290, 80, 20) << QStringLiteral("启动设置：");
        QTest::newRow("autostart") << "chkboxStart" << QRect(175, 290, 150, 20) << QStringLiteral(" 开机时自动启动");
        QTest::newRow("game label") << "lb_gamestart" << QRect(65, 390, 100, 20) << QStringLiteral("启动游戏后：");
        QTest::newRow("engine") << "radioBtn_xunleiDL" << QRect(340, 175, 80, 20) << QStringLiteral("迅雷下载");
        QTest::newRow("keep") << "radioBtn_keep" << QRect(340, 390, 150, 20) << QStringLiteral(" 保持界面状态");
        QTest::newRow("cancel") << "cancelBtn" << QRect(450, 531, 90, 37) << QStringLiteral("取消");
        QTest::newRow("http") << "radioBtn_localDL" << QRect(185, 175, 130, 20) << QStringLiteral("本地下载");
        QTest::newRow("path label") << "lb_path" << QRect(40, 120, 121, 20) << QStringLiteral("安装包存储路径：");
        QTest::newRow("hide") << "radioBtn_mini" << QRect(175, 390, 150, 20) << QStringLiteral(" 最小化界面到托盘");
        QTest::newRow("loader label") << "lb_iinstall" << QRect(70, 175, 90, 20) << QStringLiteral("下载器：");
        QTest::newRow("ok") << "okBtn" << QRect(355, 531, 90, 37) << QStringLiteral("确定");
        QTest::newRow("browse") << "openBtn" << QRect(475, 115, 80, 30) << QStringLiteral("浏览");
        QTest::newRow("close label") << "lb_close" << QRect(65, 340, 100, 20) << QStringLiteral("关闭面板时：");
        QTest::newRow("download set") << "lb_download_set" << QRect(20, 65, 120, 20)
                                      << QStringLiteral("   游戏下载设置");
        QTest::newRow("normal set") << "lb_normal_set" << QRect(20, 230, 120, 20) << QStringLiteral("   常规设置");
        QTest::newRow("split") << "lb_split" << QRect(17, 510, 540, 1) << QString();
        QTest::newRow("size label") << "lb_gamestart_2" << QRect(50, 440, 101, 20) << QStringLiteral("模拟器分辨率：");
        QTest::newRow("960") << "radioBtn_resolution1" << QRect(175, 440, 100, 20) << QStringLiteral(" 960*600");
        QTest::newRow("1440") << "radioBtn_resolution2" << QRect(310, 440, 100, 20) << QStringLiteral("1440*900");
        QTest::newRow("1920") << "radioBtn_resolution3" << QRect(450, 440, 120, 20) << QStringLiteral("1920*1200");
        QTest::newRow("note") << "label" << QRect(70, 470, 500, 20)
                              << QStringLiteral(
                                     "(更改模拟器分辨率将在重启Kestrix助手后生效，若模拟按键部分失准请微调)");
    }
    void formTexts() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        MorvSettingsDialog dialog(sampleSettings());
        QWidget *widget = dialog.findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        // QLabel and QAbstractButton have no common text(). Whatever is not a label is taken to be
        // a button, so a row for another kind of widget does not fit this table; the line edit is
        // checked in formFrame instead.
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        else
            QCOMPARE(qobject_cast<QAbstractButton *>(widget)->text(), text);
    }

    void resolutionNoteFitsItsLine() {
        MorvSettingsDialog dialog(sampleSettings());
        auto *note = child<QLabel>(&dialog, "label");
        // The dialog is not shown, so the style has to be applied by hand first. Without this the
        // text might be measured in a font other than the one the user sees.
        note->ensurePolished();
        // The whole note, closing bracket included, inside the label and the dialog's panel.
        QVERIFY2(QFontMetrics(note->font()).horizontalAdvance(note->text()) <= note->contentsRect().width(),
                 qPrintable(QString::number(QFontMetrics(note->font()).horizontalAdvance(note->text()))));
        // The panel is the 584 x 604 dialog less a margin of 7 on each side: 584 - 14 = 570 and
        // 604 - 14 = 590. The note starts at 70 and is 500 wide, so its last column, 569, lies
        // inside the panel's last, 576.
        QVERIFY(QRect(7, 7, 570, 590).contains(note->geometry()));
    }

    // Every choice of size shows whole beside its indicator, inside the dialog's panel.
    void resolutionChoicesFitTheirButtons() {
        MorvSettingsDialog dialog(sampleSettings());
        for (const char *name : {"radioBtn_resolution1", "radioBtn_resolution2", "radioBtn_resolution3"}) {
            auto *choice = child<QAbstractButton>(&dialog, name);
            choice->ensurePolished();
            // The size hint counts the indicator, the gap and the text together, so a hint wider
            // than the button means that the text would be cut off. The message gives both widths.
            QVERIFY2(
                choice->sizeHint().width() <= choice->width(),
                qPrintable(
                    QStringLiteral("%1: %2 in %3").arg(name).arg(choice->sizeHint().width()).arg(choice->width())));
            QVERIFY(QRect(7, 7, 570, 590).contains(choice->geometry()));
        }
    }

    void formFrame() {
        MorvSettingsDialog dialog(sampleSettings());
        QCOMPARE(dialog.objectName(), QStringLiteral("MorvSettingsDialog"));
        QCOMPARE(dialog.size(), QSize(584, 604));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("系统设置"));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.parentWidget(), nullptr);
        QWidget *titlebar = child<QWidget>(&dialog, "Titlebar");
        QCOMPARE(titlebar->geometry(), QRect(7, 7, 570, 37));
        QCOMPARE(child<QWidget>(&dialog, "closeBtn")->parentWidget(), titlebar);
        // Relative to the title bar, which itself starts at (7, 7): in the dialog the button's
        // corner is at (549, 15).
        QCOMPARE(child<QWidget>(&dialog, "closeBtn")->geometry(), QRect(542, 8, 20, 20));
        auto *path = child<QLineEdit>(&dialog, "lineEdit");
        QCOMPARE(path->geometry(), QRect(175, 115, 292, 32));
        // The path cannot be typed. It changes through the folder chooser, which chooseFolder
        // covers.
        QVERIFY(!path->isEnabled());
        QCOMPARE(child<QLabel>(&dialog, "lb_iinstall")->alignment(),
                 Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        QCOMPARE(child<QWidget>(&dialog, "radioBtn_resolution1")->focusPolicy(), Qt::StrongFocus);
    }

    void formGroups_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("closing") << "hallExitGroup" << QStringList{"radioBtn_exit", "radioBtn_minitray"};
        QTest::newRow("engine") << "gameInstallGroup" << QStringList{"radioBtn_xunleiDL", "radioBtn_localDL"};
        QTest::newRow("game start") << "gameStartGroup" << QStringList{"radioBtn_keep", "radioBtn_mini"};
        QTest::newRow("resolution") << "resolutionGroup"
                                    << QStringList{"radioBtn_resolution1", "radioBtn_resolution2",
                                                   "radioBtn_resolution3"};
    }
    void formGroups() {
        QFETCH(QString, group);
        QFETCH(QStringList, buttons);
        MorvSettingsDialog dialog(sampleSettings());
        auto *buttonGroup = dialog.findChild<QButtonGroup *>(group);
        QVERIFY(buttonGroup);
        QVERIFY(buttonGroup->exclusive());
        QStringList names;
        // buttons() gives the buttons in the order they were added, and the comparison below
        // depends on that order as well as on membership.
        for (QAbstractButton *button : buttonGroup->buttons())
            names << button->objectName();
        QCOMPARE(names, buttons);
    }

    // The group ids equal the values of UserSettings::resolution: 0 for 960*600, 1 for 1440*900, 2
    // for 1920*1200. Renumbering the buttons would change what a stored record means.
    void resolutionIds() {
        MorvSettingsDialog dialog(sampleSettings());
        auto *group = dialog.findChild<QButtonGroup *>("resolutionGroup");
        QCOMPARE(group->id(child<QAbstractButton>(&dialog, "radioBtn_resolution1")), 0);
        QCOMPARE(group->id(child<QAbstractButton>(&dialog, "radioBtn_resolution2")), 1);
        QCOMPARE(group->id(child<QAbstractButton>(&dialog, "radioBtn_resolution3")), 2);
    }

    void showsRecord_data() {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<qint32>("resolution");
        QTest::addColumn<QStringList>("resolutionChecked");
        QTest::newRow("all set, 960") << true << 0 << QStringList{"radioBtn_resolution1"};
        QTest::newRow("all clear, 1440") << false << 1 << QStringList{"radioBtn_resolution2"};
        QTest::newRow("1920") << true << 2 << QStringList{"radioBtn_resolution3"};
        // A value without a button must leave all three unchecked and must still come back from
        // editedSettings() as 7, not as some default.
        QTest::newRow("unknown size") << false << 7 << QStringList();
    }
    void showsRecord() {
        QFETCH(bool, flag);
        QFETCH(qint32, resolution);
        QFETCH(QStringList, resolutionChecked);
        UserSettings settings = sampleSettings();
        // One flag drives all four booleans, so the rows with true and false between them check
        // both buttons of each pair.
        settings.isAutoStart = settings.minWhenClosed = settings.hideWhenGameStartUp = settings.useXunlei = flag;
        settings.resolution = resolution;
        MorvSettingsDialog dialog(settings);
        QCOMPARE(child<QCheckBox>(&dialog, "chkboxStart")->isChecked(), flag);
        QCOMPARE(child<QRadioButton>(&dialog, "radioBtn_minitray")->isChecked(), flag);
        QCOMPARE(child<QRadioButton>(&dialog, "radioBtn_exit")->isChecked(), !flag);
        QCOMPARE(child<QRadioButton>(&dialog, "radioBtn_mini")->isChecked(), flag);
        QCOMPARE(child<QRadioButton>(&dialog, "radioBtn_keep")->isChecked(), !flag);
        QCOMPARE(child<QRadioButton>(&dialog, "radioBtn_xunleiDL")->isChecked(), flag);
        QCOMPARE(child<QRadioButton>(&dialog, "radioBtn_localDL")->isChecked(), !flag);
        QCOMPARE(checkedResolutions(&dialog), resolutionChecked);
        QCOMPARE(child<QLineEdit>(&dialog, "lineEdit")->text(), settings.installationPackagePath);
        // Showing the record is no edit.
        QCOMPARE(dialog.editedSettings(), settings);
    }

    // The rows with two clicks return to the first choice, which shows that both directions of a
    // control reach the copy and that the last click wins.
    void editsCopy_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("autostart on") << QStringList{"chkboxStart"} << "isAutoStart" << QVariant(true);
        QTest::newRow("autostart on, off")
            << QStringList{"chkboxStart", "chkboxStart"} << "isAutoStart" << QVariant(false);
        QTest::newRow("closing quits") << QStringList{"radioBtn_exit"} << "minWhenClosed" << QVariant(false);
        QTest::newRow("closing quits, hides")
            << QStringList{"radioBtn_exit", "radioBtn_minitray"} << "minWhenClosed" << QVariant(true);
        QTest::newRow("game start keeps") << QStringList{"radioBtn_keep"} << "hideWhenGameStartUp" << QVariant(false);
        QTest::newRow("game start keeps, hides")
            << QStringList{"radioBtn_keep", "radioBtn_mini"} << "hideWhenGameStartUp" << QVariant(true);
        QTest::newRow("own downloader") << QStringList{"radioBtn_localDL"} << "useXunlei" << QVariant(false);
        QTest::newRow("own downloader, engine")
            << QStringList{"radioBtn_localDL", "radioBtn_xunleiDL"} << "useXunlei" << QVariant(true);
    }
    void editsCopy() {
        QFETCH(QStringList, clicks);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        const UserSettings original = sampleSettings();
        MorvSettingsDialog dialog(original);
        dialog.show();
        for (const QString &name : clicks)
            click(&dialog, name);
        // Starts from the original and changes one field, so comparing whole records also shows
        // that the click altered nothing else.
        UserSettings expected = original;
        // The pointers lead into expected. A field name without an entry would give a null pointer
        // in the assignment below, so a new row with another field needs an entry here too.
        const QMap<QString, bool *> fields{{"isAutoStart", &expected.isAutoStart},
                                           {"minWhenClosed", &expected.minWhenClosed},
                                           {"hideWhenGameStartUp", &expected.hideWhenGameStartUp},
                                           {"useXunlei", &expected.useXunlei}};
        *fields.value(field) = value.toBool();
        QCOMPARE(dialog.editedSettings(), expected);
    }

    // The screen decides whether 1440*900 and 1920*1200 may be chosen; 960*600 always may.
    void resolutionAgainstScreen_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<qint32>("before");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<qint32>("after");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("notice");
        const QSize laptop(1366, 768);
        const QSize wide(1920, 1200);
        // 1440 is wider than 1366, so the click is refused: the record stays at 0 and the 960
        // button is checked again.
        QTest::newRow("1440 too large") << laptop << 0 << "radioBtn_resolution2" << 0
                                        << QStringList{"radioBtn_resolution1"} << true;
        QTest::newRow("1920 too large") << laptop << 0 << "radioBtn_resolution3" << 0
                                        << QStringList{"radioBtn_resolution1"} << true;
        // Accepted although 960 is wider than this screen of 800, and the record goes from 2 to 0
        // without a notice: the smallest size is not measured against the screen.
        QTest::newRow("960 always") << QSize(800, 600) << 2 << "radioBtn_resolution1" << 0
                                    << QStringList{"radioBtn_resolution1"} << false;
        QTest::newRow("1440 fits") << wide << 0 << "radioBtn_resolution2" << 1 << QStringList{"radioBtn_resolution2"}
                                   << false;
        QTest::newRow("1920 fits exactly")
            << wide << 1 << "radioBtn_resolution3" << 2 << QStringList{"radioBtn_resolution3"} << false;
        // The width fits exactly but 1200 exceeds 1199, and one side too large is enough to
        // refuse. The record stays at 1, so the 1440 button comes back.
        QTest::newRow("1920 one line short")
            << QSize(1920, 1199) << 1 << "radioBtn_resolution3" << 1 << QStringList{"radioBtn_resolution2"} << true;
        // After the refusal no button may be checked, as before the click. Qt ignores
        // setChecked(false) on the checked button of an exclusive group, so restoring this state
        // takes more than unchecking the clicked button.
        QTest::newRow("unknown size kept") << laptop << 7 << "radioBtn_resolution2" << 7 << QStringList() << true;
    }
    void resolutionAgainstScreen() {
        QFETCH(QSize, screen);
        QFETCH(qint32, before);
        QFETCH(QString, clicked);
        QFETCH(qint32, after);
        QFETCH(QStringList, shown);
        QFETCH(bool, notice);
        UserSettings settings = sampleSettings();
        settings.resolution = before;
        QStringList notices;
        // The notifier collects the texts in place of the modal form, so the click returns at
        // once. Because it is a list, a notice given twice would fail the comparison too.
        ScreenSettingsDialog dialog(settings, screen, [&](const QString &text) { notices << text; });
        dialog.show();
        click(&dialog, clicked);
        QCOMPARE(dialog.editedSettings().resolution, after);
        QCOMPARE(checkedResolutions(&dialog), shown);
        QCOMPARE(notices, notice ? QStringList{QStringLiteral("该分辨率超出当前系统分辨率建议选用上次设置分辨率")}
                                 : QStringList());
    }

    // Without a notifier of its own the dialog shows the modal message form.
    void refusalShowsMessageForm() {
        ScreenSettingsDialog dialog(sampleSettings(), QSize(1024, 768), {});
        dialog.show();
        QString shown;
        // Has to be registered before the click, which blocks inside the message form until the
        // callback presses yesBtn. If no form opened, shown would stay empty and the comparison
        // would fail.
        whenModal([&](QDialog *message) {
            shown = message->findChild<QLabel *>("lb_content")->text();
            act(message, "yesBtn");
        });
        click(&dialog, "radioBtn_resolution3");
        QCOMPARE(shown, QStringLiteral("该分辨率超出当前系统分辨率建议选用上次设置分辨率"));
        QCOMPARE(dialog.editedSettings().resolution, 0);
    }

    // Uses the plain dialog and so the real primary screen. A size equal to the screen still fits;
    // one pixel more in either direction does not.
    void exceedsTheRealScreen() {
        MorvSettingsDialog dialog(sampleSettings());
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QVERIFY(!dialog.exceedsScreen(screen.width(), screen.height()));
        QVERIFY(dialog.exceedsScreen(screen.width() + 1, screen.height()));
        QVERIFY(dialog.exceedsScreen(screen.width(), screen.height() + 1));
    }

    void chooseFolder_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void chooseFolder() {
        QFETCH(bool, accept);
        // The space and the Chinese characters check that the path reaches the record and the line
        // edit unaltered.
        const QString folder = m_root.path() + QStringLiteral("/下载 目录");
        QVERIFY(QDir().mkpath(folder));
        const UserSettings settings = sampleSettings();
        MorvSettingsDialog dialog(settings);
        dialog.show();
        QString caption;
        whenModal([&](QDialog *modal) {
            auto *chooser = qobject_cast<QFileDialog *>(modal);
            QVERIFY(chooser);
            caption = chooser->windowTitle();
            QVERIFY(chooser->testOption(QFileDialog::ShowDirsOnly));
            // Nothing is selected inside the chooser, so accepting it yields the directory it
            // currently shows, which is this folder.
            chooser->setDirectory(folder);
            // QFileDialog::accept is protected; through the base it is the same override.
            QDialog *base = chooser;
            if (accept)
                base->accept();
            else
                base->reject();
        });
        click(&dialog, "openBtn");
        QCOMPARE(caption, QStringLiteral("选择安装包存储路径"));
        // Cancelling must keep the old path; the empty result of a cancelled chooser must not
        // replace it.
        const QString expected = accept ? folder : settings.installationPackagePath;
        QCOMPARE(dialog.editedSettings().installationPackagePath, expected);
        QCOMPARE(child<QLineEdit>(&dialog, "lineEdit")->text(), expected);
    }

    // The names are handed to act(): three buttons by object name, and "esc" for the key.
    void runResult_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("ok") << "okBtn" << int(QDialog::Accepted);
        QTest::newRow("cancel") << "cancelBtn" << int(QDialog::Rejected);
        QTest::newRow("close button") << "closeBtn" << int(QDialog::Rejected);
        QTest::newRow("Esc") << "esc" << int(QDialog::Rejected);
    }
    // Every control changed, then the run ends: the given record, the settings file and the
    // Run value are untouched either way; only the copy changed.
    void runResult() {
        QFETCH(QString, how);
        QFETCH(int, result);
        const UserSettings settings = sampleSettings();
        // This screen is just large enough for 1920*1200. On a smaller one the click on
        // radioBtn_resolution3 would open the message form on top of the running dialog, as the
        // notifier is empty.
        ScreenSettingsDialog dialog(settings, QSize(1920, 1200), {});
        whenModal([&](QDialog *modal) {
            for (const char *name :
                 {"chkboxStart", "radioBtn_exit", "radioBtn_keep", "radioBtn_localDL", "radioBtn_resolution3"})
                click(modal, QLatin1String(name));
            act(modal, how);
        });
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(settings, sampleSettings());
        // The copy keeps the edits after a cancelled run as well, so a caller has to look at the
        // result of exec() before it takes over editedSettings().
        UserSettings expected = settings;
        expected.isAutoStart = true;
        expected.minWhenClosed = false;
        expected.hideWhenGameStartUp = false;
        expected.useXunlei = false;
        expected.resolution = 2;
        QCOMPARE(dialog.editedSettings(), expected);
        win::Registry registry;
        QVERIFY(!registry.value(win::Hive::CurrentUser,
                                QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                UserSettings::autostartValueName()));
    }
};

// Widgets and QGuiApplication::primaryScreen() need a full application object, which this macro
// creates before the test object and thus before m_root.
QTEST_MAIN(tst_MorvSettingsDialog)
#include "tst_MorvSettingsDialog.moc"
