// The installer's and the uninstaller's windows on a private X display over a green backdrop:
// without a compositing manager nothing but the body shows (the backdrop right beside it), with
// one the skin's shadow darkens the backdrop around the body, translucent, never black.
#include "PrivateDisplay.h"
#include "TestEnvironment.h"

#include "CInstallationFrameWnd.h"
#include "CUninstallFrameWnd.h"

#include <skin/SkinShadow.h>

#include <QScopeGuard>
#include <QWidget>
#include <QtTest>
#include <memory>

namespace {

const QColor kBackdrop(40, 200, 60);

std::unique_ptr<skin::SkinWindow> makeWindow(const QString &program) {
    std::unique_ptr<skin::SkinWindow> window;
    if (program == QLatin1String("Setrova")) {
        InstallerEnvironment environment;
        environment.freeBytes = [](const QString &) { return qint64(10) << 30; };
        window = std::make_unique<CInstallationFrameWnd>(environment);
    } else {
        window = std::make_unique<CUninstallFrameWnd>();
    }
    if (!window->create(program + QStringLiteral(" shadow test")))
        return nullptr;
    return window;
}

} // namespace

class TestWindowShadows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shadows_data();
    void shadows();

private:
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QWidget> m_backdrop;
};

void TestWindowShadows::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
    m_backdrop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    m_backdrop->setAutoFillBackground(true);
    QPalette palette = m_backdrop->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    m_backdrop->setPalette(palette);
    m_backdrop->setGeometry(QRect(QPoint(0, 0), PrivateDisplay::current()->screenSize()));
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
}

void TestWindowShadows::shadows_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("compositor");
    for (const char *program : {"Setrova", "Uninstall"}) {
        QTest::addRow("%s without a compositor", program) << program << false;
        QTest::addRow("%s with a compositor", program) << program << true;
    }
}

void TestWindowShadows::shadows() {
    QFETCH(QString, program);
    QFETCH(bool, compositor);
    PrivateDisplay *display = PrivateDisplay::current();
    if (compositor)
        QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    const auto stopCompositor = qScopeGuard([display] { display->stopCompositor(); });
    // Qt learns of the change from the server's events.
    QTRY_COMPARE(skin::SkinShadow::compositing(), compositor);
    const auto window = makeWindow(program);
    QVERIFY(window);
    QVERIFY(window->shadow());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Centred on the screen once shown.
    const QPoint centred = QRect(QPoint(0, 0), display->screenSize()).center() - QPoint(720 / 2, 420 / 2);
    QTRY_COMPARE(window->pos(), centred);
    const QRect body = window->geometry();
    QCOMPARE(body.size(), QSize(720, 420));
    QCOMPARE(bool(window->shadow()->window()), compositor);

    // Beside the middle of each edge, 3 pixels out: in the shadow's darkest part.
    const QPoint beside[] = {{body.left() - 3, body.center().y()},
                             {body.right() + 3, body.center().y()},
                             {body.center().x(), body.top() - 3},
                             {body.center().x(), body.bottom() + 3}};
    QTest::qWait(300);
    const QImage screen = display->grab();
    for (const QPoint &p : beside) {
        const QColor c = screen.pixelColor(p);
        const QString where = QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(c.name());
        if (!compositor) {
            QVERIFY2(c == kBackdrop, qPrintable(where));
        } else {
            // The backdrop, darkened: neither untouched nor black.
            QVERIFY2(c.green() < kBackdrop.green() - 10 && c.green() > 60, qPrintable(where));
            QVERIFY2(c.green() > c.red() && c.green() > c.blue(), qPrintable(where));
        }
    }
    // Beyond the shadow the backdrop is untouched, and the body is the window's own.
    QCOMPARE(screen.pixelColor(body.left() - 30, body.center().y()), kBackdrop);
    QVERIFY(screen.pixelColor(body.left() + 5, body.center().y()) != kBackdrop);
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestWindowShadows)
#include "tst_WindowShadows.moc"
