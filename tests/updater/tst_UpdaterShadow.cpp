// Update's window shadow on a private X display over a green backdrop: with a compositing
// manager it darkens the backdrop around the window, without one nothing but the window shows,
// and it follows a compositor that starts or stops while the window is open.
#include "PrivateDisplay.h"
#include "UpdaterShadowOwner.h"
#include "WindowWait.h"

#include <CompositorWatch.h>

#include <QScopeGuard>
#include <QtTest>

namespace {

const QColor kBackdrop(40, 200, 60);

// "" when the screen around window looks right, else the first pixel that does not.
QString edgesLookWrong(const QImage &screen, const QRect &window, bool shadowed) {
    // 3 pixels beside the middle of each edge: inside the picture's 19-pixel margin.
    const QPoint beside[] = {{window.left() - 3, window.center().y()},
                             {window.right() + 3, window.center().y()},
                             {window.center().x(), window.top() - 3},
                             {window.center().x(), window.bottom() + 3}};
    for (const QPoint &p : beside) {
        const QColor c = screen.pixelColor(p);
        const bool darkened =
            c.green() < kBackdrop.green() - 10 && c.green() > 60 && c.green() > c.red() && c.green() > c.blue();
        if (shadowed ? !darkened : c != kBackdrop)
            return QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(c.name());
    }
    if (screen.pixelColor(window.left() - 40, window.center().y()) != kBackdrop)
        return QStringLiteral("beyond the shadow");
    return {};
}

} // namespace

class TestUpdaterShadow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheCompositor_data();
    void followsTheCompositor();

private:
    std::unique_ptr<QWidget> m_backdrop;
};

void TestUpdaterShadow::initTestCase() {
    m_backdrop = showBackdrop(kBackdrop);
    QVERIFY(m_backdrop);
}

void TestUpdaterShadow::followsTheCompositor_data() {
    QTest::addColumn<bool>("compositorAtFirst");
    QTest::newRow("opened without a compositor") << false;
    QTest::newRow("opened with a compositor") << true;
}

void TestUpdaterShadow::followsTheCompositor() {
    QFETCH(bool, compositorAtFirst);
    PrivateDisplay *display = PrivateDisplay::current();
    if (compositorAtFirst)
        QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    const auto stopCompositor = qScopeGuard([display] { display->stopCompositor(); });
    WAIT_COMPARE(CompositorWatch::instance()->isCompositing(), compositorAtFirst, kWindowWaitMs);
    UpdaterShadowOwner window;
    window.move(280, 300);
    window.show();
    window.createShadow();
    QVERIFY(waitForExposed(&window));
    WAIT_COMPARE(edgesLookWrong(display->grab(), window.geometry(), compositorAtFirst), QString(), kWindowWaitMs);

    // The compositor goes or comes while the window is open; then the window moves.
    if (compositorAtFirst)
        display->stopCompositor();
    else
        QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    WAIT_COMPARE(CompositorWatch::instance()->isCompositing(), !compositorAtFirst, kWindowWaitMs);
    WAIT_COMPARE(edgesLookWrong(display->grab(), window.geometry(), !compositorAtFirst), QString(), kWindowWaitMs);
    window.move(window.pos() + QPoint(40, 30));
    WAIT_COMPARE(edgesLookWrong(display->grab(), window.geometry(), !compositorAtFirst), QString(), kWindowWaitMs);
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestUpdaterShadow)
#include "tst_UpdaterShadow.moc"
