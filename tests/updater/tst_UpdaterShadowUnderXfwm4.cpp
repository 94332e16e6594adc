// Update's shadowed window under xfwm4 with its own compositor, as a desktop runs it: a click
// on the window's button reaches it, whatever the window manager does with the shadow's window.
#include "PrivateDisplay.h"
#include "UpdaterShadowOwner.h"

#include <CompositorWatch.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

class TestUpdaterShadowUnderXfwm4 : public QObject {
    Q_OBJECT

private slots:
    void clickReachesTheWindow();
};

void TestUpdaterShadowUnderXfwm4::clickReachesTheWindow() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool");
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY2(display->startWindowManager(PrivateDisplay::Xfwm4Compositor), qPrintable(display->error()));
    QTRY_VERIFY(CompositorWatch::instance()->isCompositing());
    UpdaterShadowOwner window;
    window.show();
    window.createShadow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.shadow.shadowWindow()->isVisible());
    QSignalSpy clicked(&window.button, &QPushButton::clicked);

    const QPoint at = window.button.geometry().center();
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                                QString::number(window.winId()), QString::number(at.x()), QString::number(at.y()),
                                QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTRY_COMPARE(clicked.count(), 1);
    display->stopWindowManager();
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestUpdaterShadowUnderXfwm4)
#include "tst_UpdaterShadowUnderXfwm4.moc"
