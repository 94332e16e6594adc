// Update's shadowed window under xfwm4 with its own compositor, as a desktop runs it: a click
// on the window's buttons reaches them, whatever the window manager does with the shadow's window.
#include "PrivateDisplay.h"
#include "UpdaterFixture.h"
#include "UpdaterShadowOwner.h"
#include "WindowWait.h"

#include <CMainDlg.h>
#include <CompositorWatch.h>

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>

namespace {

// A click of the display's own pointer at point of window (window coordinates).
bool clickAt(const QWidget &window, const QPoint &point) {
    // The click travels through the X server instead of being handed to the widget as a Qt event,
    // so a shadow window lying on top could really catch it.
    return PrivateDisplay::current()->clickAt(window.winId(), point);
}

} // namespace

class TestUpdaterShadowUnderXfwm4 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickReachesTheWindow();
    void dialogClosesByItsButton();
};

void TestUpdaterShadowUnderXfwm4::initTestCase() {
    // A skip in initTestCase skips all the tests of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool");
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY2(display->startWindowManager(PrivateDisplay::Xfwm4Compositor), qPrintable(display->error()));
    // The window manager may be running before its compositor is; a shadow created in between
    // would not be the composited case meant here.
    WAIT_VERIFY(CompositorWatch::instance()->isCompositing(), kWindowWaitMs);
}

void TestUpdaterShadowUnderXfwm4::cleanupTestCase() {
    PrivateDisplay::current()->stopWindowManager();
}

void TestUpdaterShadowUnderXfwm4::clickReachesTheWindow() {
    UpdaterShadowOwner window;
    window.show();
    window.createShadow();
    QVERIFY(waitForExposed(&window));
    // If no shadow were showing, the click would arrive without having proved anything.
    QVERIFY(window.shadow.shadowWindow()->isVisible());
    QSignalSpy clicked(&window.button, &QPushButton::clicked);

    // A widget's geometry is relative to its parent, which gives window coordinates as long as the
    // button sits directly in the window.
    QVERIFY(clickAt(window, window.button.geometry().center()));
    WAIT_COMPARE(clicked.count(), 1, kWindowWaitMs);
}

// The same click as above, on the real dialog run inside this process, with its folders pointed
// into the fixture.
void TestUpdaterShadowUnderXfwm4::dialogClosesByItsButton() {
    UpdaterFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.installProduct());
    QVERIFY(fixture.setAnswer(QJsonObject{{QStringLiteral("code"), -101}}));
    UpdaterEnvironment env;
    // The first entry is the program name, as in argv, and the switches follow.
    env.arguments = QStringList{QStringLiteral("KX_Update.exe"), QStringLiteral("-MeunOpenRun"),
                                QStringLiteral("-VersionInfo:1.0.691"), QStringLiteral("-UDID:TOPXUR")};
    env.exeFolder = fixture.programFolder();
    env.tempFolder = fixture.root().path() + QStringLiteral("/temp");
    env.settingsFolder = fixture.root().path() + QStringLiteral("/settings");
    QVERIFY(QDir().mkpath(env.settingsFolder));
    env.trayAvailable = [] { return false; };
    env.service = UpgradeService::fromDeployment();
    // Declared after the fixture and so destroyed before it, while the local service is still
    // there.
    CMainDlg dialog(env);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QVERIFY(dialog.OnInitDialog());
    dialog.centreOnScreen();
    dialog.show();
    QVERIFY(waitForExposed(&dialog));
    // The check has to be over and its workers ended, so that the click meets a dialog at rest.
    WAIT_VERIFY(dialog.state() != StateChecking && dialog.workersRunning() == 0, 60000);
    const auto shadows = QApplication::topLevelWidgets();
    // The shadow is a top-level widget of its own, so it is looked for by object name among all of
    // them.
    QVERIFY(std::any_of(shadows.begin(), shadows.end(), [](const QWidget *w) {
        return w->objectName() == QLatin1String("QuillShadowWnd") && w->isVisible();
    }));

    auto *close = dialog.findChild<QWidget *>(QStringLiteral("2001"));
    QVERIFY(close && close->isVisible());
    QVERIFY(clickAt(dialog, close->geometry().center()));
    WAIT_COMPARE(finished.count(), 1, kWindowWaitMs);
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestUpdaterShadowUnderXfwm4)
#include "tst_UpdaterShadowUnderXfwm4.moc"
