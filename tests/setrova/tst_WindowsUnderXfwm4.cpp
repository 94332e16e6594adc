// The installer's and the uninstaller's shadowed windows under xfwm4 with its own compositor,
// as a desktop runs them: a click meant for the body reaches it, whatever the window manager
// does with the shadow's window.
#include "PrivateDisplay.h"
#include "ShadowedWindows.h"
#include "TestEnvironment.h"

#include <skin/Button.h>
#include <skin/Containers.h>
#include <skin/SkinShadow.h>

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// A click of the display's own pointer at point of window (window coordinates).
bool clickAt(const QWidget &window, const QPoint &point) {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                              QString::number(window.winId()), QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

} // namespace

class TestWindowsUnderXfwm4 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clicksReachTheBody_data();
    void clicksReachTheBody();

private:
    std::unique_ptr<TestSystemRoot> m_root;
};

void TestWindowsUnderXfwm4::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool");
    m_root = std::make_unique<TestSystemRoot>();
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY2(display->startWindowManager(PrivateDisplay::Xfwm4Compositor), qPrintable(display->error()));
    QTRY_VERIFY(skin::SkinShadow::compositing());
}

void TestWindowsUnderXfwm4::cleanupTestCase() {
    PrivateDisplay::current()->stopWindowManager();
}

void TestWindowsUnderXfwm4::clicksReachTheBody_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("control");
    QTest::newRow("Setrova: custom install") << "Setrova"
                                             << "userbtn";
    QTest::newRow("Setrova: the agreement") << "Setrova"
                                            << "checkbox_terms";
    QTest::newRow("Uninstall: a reason") << "Uninstall"
                                         << "4";
}

void TestWindowsUnderXfwm4::clicksReachTheBody() {
    QFETCH(QString, program);
    QFETCH(QString, control);
    const auto window = makeShadowedWindow(program);
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->shadow()->window());
    skin::Control *target = window->findControl(control);
    QVERIFY(target);
    const auto *tabs = window->findControl<skin::TabLayout>(QStringLiteral("tab_page"));
    const auto *option = dynamic_cast<skin::Option *>(target);
    const bool selectedBefore = option && option->isSelected();

    QVERIFY(clickAt(*window, target->pos().center()));
    if (control == QLatin1String("userbtn"))
        QTRY_COMPARE(tabs->currentIndex(), 1);
    else
        QTRY_COMPARE(option->isSelected(), !selectedBefore);
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestWindowsUnderXfwm4)
#include "tst_WindowsUnderXfwm4.moc"
