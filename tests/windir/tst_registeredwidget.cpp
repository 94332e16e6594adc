// A widget's findable window follows the widget.
#include "WindowWait.h"
#include <win/widgets/RegisteredWidget.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <future>
#include <memory>

using namespace win;

class RegisteredWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void followsTitleVisibilityAndNativeId();
    void defaultAnswers_data();
    void defaultAnswers();
    void foregroundFromElsewhereRaises();
    void entryGoesWithTheWidget();

private:
    // Made anew for each test, so no test finds windows that another one registered.
    std::unique_ptr<QTemporaryDir> m_root;
};

void RegisteredWidgetTest::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Set before the test body registers a window. Between tests the variable names a folder that
    // is already gone.
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(m_root->path()));
}

void RegisteredWidgetTest::cleanup() {
    // The widgets are locals of the test functions, so they have ended before their folder is
    // removed.
    m_root.reset();
}

void RegisteredWidgetTest::followsTitleVisibilityAndNativeId() {
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Kestrix助手"));
    // Not deleted here: the registration ends with the widget, as entryGoesWithTheWidget checks.
    auto *registered = new RegisteredWidget(&widget, QStringLiteral("MorvLudoraEx"));
    const WindowHandle handle = registered->handle();
    QVERIFY(handle);
    QCOMPARE(WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"), QStringLiteral("MorvLudoraEx")), handle);
    QVERIFY(!WindowDirectory::entry(handle)->visible);

    widget.show();
    QVERIFY(waitForExposed(&widget));
    QVERIFY(WindowDirectory::entry(handle)->visible);
    // Without this, two zeros would pass the comparison below.
    QVERIFY(widget.winId() != 0);
    QCOMPARE(WindowDirectory::entry(handle)->nativeId, quint64(widget.winId()));

    widget.setWindowTitle(QStringLiteral("Vemuro 应用播放器"));
    // No event loop turn lies between the change and this look: the entry has to be up to date
    // when setWindowTitle returns, and likewise after hide below.
    QCOMPARE(WindowDirectory::entry(handle)->title, QStringLiteral("Vemuro 应用播放器"));
    widget.hide();
    QVERIFY(!WindowDirectory::entry(handle)->visible);
}

void RegisteredWidgetTest::defaultAnswers_data() {
    QTest::addColumn<quint32>("message");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("stillVisible");

    QTest::newRow("query end session") << quint32(WM_QUERYENDSESSION) << qint64(1) << true;
    // Closing hides the widget and answers 0; the entry stays in the directory, marked invisible.
    QTest::newRow("close") << quint32(WM_CLOSE) << qint64(0) << false;
    QTest::newRow("unknown") << quint32(0x40A) << qint64(0) << true;
    QTest::newRow("answered by the handler") << quint32(WM_USER + 1) << qint64(77) << true;
}

void RegisteredWidgetTest::defaultAnswers() {
    QFETCH(quint32, message);
    QFETCH(qint64, expected);
    QFETCH(bool, stillVisible);

    QWidget widget;
    auto *registered = new RegisteredWidget(&widget, {}, [](quint32 m, quint64, qint64) -> std::optional<qint64> {
        // An empty optional leaves the message to the default answer, so only WM_USER + 1 gets 77
        // and the other rows test the defaults.
        return m == WM_USER + 1 ? std::optional<qint64>(77) : std::nullopt;
    });
    widget.show();
    const WindowHandle handle = registered->handle();
    // From another thread, so the answer travels through the socket like any other process's.
    auto reply = std::async(std::launch::async,
                            [handle, message] { return WindowDirectory::send(handle, message, 0, 0, 5000); });
    // The handler runs on this thread, so a plain get() here would block the very thread that has
    // to answer. The zero wait only polls the future.
    WAIT_VERIFY(reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 5000);
    const SendResult result = reply.get();
    QVERIFY(result.delivered);
    QCOMPARE(result.result, expected);
    QCOMPARE(widget.isVisible(), stillVisible);
    QCOMPARE(WindowDirectory::entry(handle)->visible, stillVisible);
}

void RegisteredWidgetTest::foregroundFromElsewhereRaises() {
    QWidget first;
    QWidget second;
    // Registered before the second window, so it starts out below it.
    const WindowHandle handle = (new RegisteredWidget(&first, {}))->handle();
    new RegisteredWidget(&second, {});
    first.show();
    second.show();
    QVERIFY(waitForExposed(&second));
    second.raise(); // the later window on top
    QVERIFY(WindowDirectory::setForeground(handle));
    // setForeground only hands over the request; the new order shows once the window has handled
    // it, hence the wait.
    WAIT_COMPARE(WindowDirectory::enumerate().first().handle, handle, 5000);
}

void RegisteredWidgetTest::entryGoesWithTheWidget() {
    // Held by pointer so that the widget can end in mid-test while the handle, a plain number,
    // stays usable.
    auto widget = std::make_unique<QWidget>();
    const WindowHandle handle = (new RegisteredWidget(widget.get(), {}))->handle();
    QVERIFY(WindowDirectory::entry(handle));
    widget.reset();
    QVERIFY(!WindowDirectory::entry(handle));
}

int main(int argc, char **argv) {
    // Widget logic only: no display needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while QApplication is constructed, so the variable above has
    // to be set first. This is why main is written out instead of using QTEST_MAIN.
    QApplication app(argc, argv);
    RegisteredWidgetTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_registeredwidget.moc"
