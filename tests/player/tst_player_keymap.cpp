// Under a real X server of the test's own, the key-mapping editor over the emulator stand-in's real front end, hosted
// by the player: what the game shows beneath the editor, with and without a compositing manager; how the game and
// the editor read the numbers of one key-map file; and the game's hint of a held key when its release is lost.
#include "EmulatorSession.h"
#include "GamePlayer.h"
#include "KeyMapCfgFile.h"
#include "KeyMappingDialog.h"
#include "MorvaneApi.h"
#include "NativeWindowProbe.h"
#include "PlayerTestMain.h"
#include "PrivateDisplay.h"
#include "Tap.h"
#include "WindowWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QX11Info>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

const char *const kDragonRider = "com.kestrix.sample.dragonrider";
const QByteArray kHeader =
    "# ALWAYS_SEND_UNMAPPED_KEY\r\n\r\n\r\n[Origin]\r\nAuthor = tester\r\nOrigin = 5.0\r\n\r\n[Keys]\r\n";
// The editor's dim layer: black at alpha 180 leaves 75 of 255 of the game.
const double kDimmed = 75.0 / 255.0;
const int kTolerance = 10;

// The first pixel of area in which seen is not expected scaled by factor, said as it is; empty
// when every pixel is.
QString mismatch(const QImage &seen, const QImage &expected, const QRect &area, double factor) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor s = seen.pixelColor(x, y);
            const QColor e = expected.pixelColor(x, y);
            if (qAbs(s.red() - e.red() * factor) > kTolerance || qAbs(s.green() - e.green() * factor) > kTolerance ||
                qAbs(s.blue() - e.blue() * factor) > kTolerance)
                return QStringLiteral("at (%1, %2) the view shows (%3, %4, %5), not (%6, %7, %8)")
                    .arg(x)
                    .arg(y)
                    .arg(s.red())
                    .arg(s.green())
                    .arg(s.blue())
                    .arg(qRound(e.red() * factor))
                    .arg(qRound(e.green() * factor))
                    .arg(qRound(e.blue() * factor));
        }
    return QString();
}

// The square of a key hint's cap around a point of whole percent of the view, within the view.
QRect hintArea(QPoint percent, QSize view) {
    const QPoint centre(view.width() * percent.x() / 100, view.height() * percent.y() / 100);
    return QRect(centre - QPoint(14, 14), QSize(28, 28)) & QRect(QPoint(0, 0), view);
}

bool xdotool(const QStringList &args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

} // namespace

class TestPlayerKeymap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void editorCoversTheGameWithoutTheFilesHints_data();
    void editorCoversTheGameWithoutTheFilesHints();
    void cancelBringsBackWhatTheFileHolds();
    void gameReadsTheNumbersAsTheEditorDoes_data();
    void gameReadsTheNumbersAsTheEditorDoes();
    void keyHintEndsWhenItsReleaseIsLost();

private:
    // The file the game and the editor read, with keys after the header; the game reloads it.
    void loadMap(const QByteArray &keys);
    QImage view() const { return PrivateDisplay::current()->grab(GamePlayer::emulatorViewRect()); }
    // Where the view does not show the game without hints in area, scaled by factor; empty when it does.
    QString viewMismatch(const QRect &area, double factor) const {
        return mismatch(view(), m_withoutHints, area, factor);
    }
    KeyMappingDialog *openEditor();
    static void click(QWidget *parent, const char *button) {
        QTest::mouseClick(parent->findChild<QAbstractButton *>(QLatin1String(button)), Qt::LeftButton);
    }

    EmulatorSession m_emulator;
    std::unique_ptr<GamePlayer> m_player;
    quint64 m_frontEnd = 0;
    QImage m_withoutHints; // the view as the game shows it with an empty map
};

void TestPlayerKeymap::loadMap(const QByteArray &keys) {
    KeyMapCfgFile cfg{QLatin1String(kDragonRider)};
    cfg.exists();
    QFile file(cfg.filePath());
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(cfg.filePath()));
    file.write(kHeader + keys);
    file.close();
    const int loads = m_emulator.frontEndReports(QStringLiteral("keymap")).size();
    QCOMPARE(MorvaneApi::instance().Morv_RefreshMapping(), 0);
    WAIT_VERIFY(m_emulator.frontEndReports(QStringLiteral("keymap")).size() > loads, kWindowWaitMs);
}

KeyMappingDialog *TestPlayerKeymap::openEditor() {
    click(m_player.get(), "keyboardBtn");
    KeyMappingDialog *editor = m_player->findChild<KeyMappingDialog *>();
    return editor && waitForExposed(editor) ? editor : nullptr;
}

void TestPlayerKeymap::initTestCase() {
    QString error;
    QVERIFY2(m_emulator.startWithGame(kDragonRider, &error), qPrintable(error));
    m_frontEnd = EmulatorSession::frontEndNativeId();
    QVERIFY(m_frontEnd);
    m_player.reset(new GamePlayer(nullptr, QStringLiteral("驭龙骑士")));
    m_player->show();
    QVERIFY(waitForExposed(m_player.get()));
    WAIT_COMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(960, 600)), kWindowWaitMs);
    WAIT_COMPARE(GamePlayer::emulatorViewRect().size(), QSize(960, 600), kWindowWaitMs);
    // No key-map file yet: the game shows no hint, only its own screen, taken once it has settled.
    WAIT_VERIFY(!(m_withoutHints = m_emulator.settledPicture(GamePlayer::emulatorViewRect())).isNull(), kWindowWaitMs);
}

void TestPlayerKeymap::cleanupTestCase() {
    m_player.reset();
    m_emulator.shutdownVm();
}

void TestPlayerKeymap::cleanup() {
    if (KeyMappingDialog *editor = m_player->findChild<KeyMappingDialog *>())
        click(editor, "cancelBtn");
    WAIT_VERIFY(!m_player->findChild<KeyMappingDialog *>(), kWindowWaitMs);
    PrivateDisplay::current()->stopCompositor();
    WAIT_VERIFY(!QX11Info::isCompositingManagerRunning(), kWindowWaitMs);
}

void TestPlayerKeymap::editorCoversTheGameWithoutTheFilesHints_data() {
    QTest::addColumn<bool>("compositor");
    QTest::newRow("picture of the game") << false;
    QTest::newRow("live game through the editor") << true;
}

// The editor's controls are the map while it is open: the game beneath shows none of the file's
// hints, neither where a control was moved from nor after the map was cleared.
void TestPlayerKeymap::editorCoversTheGameWithoutTheFilesHints() {
    QFETCH(bool, compositor);
    const QPoint z(20, 30);
    const QRect area = hintArea(z, m_withoutHints.size());
    loadMap("Z = Tap (20,30)\nSpace = Tap (70,40)\n");
    WAIT_VERIFY(!viewMismatch(area, 1.0).isEmpty(), kWindowWaitMs);
    if (compositor) {
        QVERIFY(PrivateDisplay::current()->startCompositor());
        WAIT_VERIFY(QX11Info::isCompositingManagerRunning(), kWindowWaitMs);
    }

    QPointer<KeyMappingDialog> editor = openEditor();
    QVERIFY(editor);
    const QList<Tap *> taps = editor->findChildren<Tap *>();
    QCOMPARE(taps.size(), 2);
    for (Tap *tap : taps)
        if (tap->key() == QLatin1String("Z"))
            tap->move(600, 400);
    WAIT_VERIFY2(viewMismatch(area, kDimmed).isEmpty(), viewMismatch(area, kDimmed), kWindowWaitMs);

    click(editor, "clearBtn");
    const QRect space = hintArea(QPoint(70, 40), m_withoutHints.size());
    WAIT_VERIFY2(viewMismatch(space, kDimmed).isEmpty(), viewMismatch(space, kDimmed), kWindowWaitMs);
    QVERIFY2(viewMismatch(area, kDimmed).isEmpty(), qPrintable(viewMismatch(area, kDimmed)));

    // Cleared, the file holds no key: the game shows none after the editor.
    click(editor, "cancelBtn");
    WAIT_VERIFY(editor.isNull(), kWindowWaitMs);
    WAIT_VERIFY2(viewMismatch(area, 1.0).isEmpty(), viewMismatch(area, 1.0), kWindowWaitMs);
    QVERIFY2(viewMismatch(space, 1.0).isEmpty(), qPrintable(viewMismatch(space, 1.0)));
}

void TestPlayerKeymap::cancelBringsBackWhatTheFileHolds() {
    const QRect area = hintArea(QPoint(20, 30), m_withoutHints.size());
    loadMap("Z = Tap (20,30)\n");
    WAIT_VERIFY(!viewMismatch(area, 1.0).isEmpty(), kWindowWaitMs);
    QPointer<KeyMappingDialog> editor = openEditor();
    QVERIFY(editor);
    for (Tap *tap : editor->findChildren<Tap *>())
        tap->move(600, 400);
    WAIT_VERIFY2(viewMismatch(area, kDimmed).isEmpty(), viewMismatch(area, kDimmed), kWindowWaitMs);
    click(editor, "cancelBtn");
    WAIT_VERIFY(editor.isNull(), kWindowWaitMs);
    WAIT_VERIFY(!viewMismatch(area, 1.0).isEmpty(), kWindowWaitMs);
}

void TestPlayerKeymap::gameReadsTheNumbersAsTheEditorDoes_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QPoint>("percent");
    QTest::newRow("beyond any int") << QByteArray("Z = Tap (99999999999,50)") << QPoint(100, 50);
    QTest::newRow("far below the view") << QByteArray("Z = Tap (-99999999999,40)") << QPoint(0, 40);
    QTest::newRow("beyond the view") << QByteArray("Z = Tap (150,45)") << QPoint(100, 45);
    QTest::newRow("blanks and a sign") << QByteArray("Z = Tap ( +30 , 40 )") << QPoint(30, 40);
    QTest::newRow("no number") << QByteArray("Z = Tap (x7,45)") << QPoint(0, 45);
    QTest::newRow("no closing bracket") << QByteArray("Z = Tap (60,35") << QPoint(60, 35);
}

// One key-map line, read by the editor and played by the game: the game draws its hint where
// the editor reads it.
void TestPlayerKeymap::gameReadsTheNumbersAsTheEditorDoes() {
    QFETCH(QByteArray, line);
    QFETCH(QPoint, percent);
    loadMap(line + "\n");
    KeyMapCfgFile cfg{QLatin1String(kDragonRider)};
    QVERIFY(cfg.exists());
    QCOMPARE(cfg.read().taps.value(QStringLiteral("Z ")), percent);
    WAIT_VERIFY(!viewMismatch(hintArea(percent, m_withoutHints.size()), 1.0).isEmpty(), kWindowWaitMs);
}

// A key whose release never reaches the game (another program took the keyboard, as a window
// manager does for its own keys): the game's "按键" hint goes once the key is up.
void TestPlayerKeymap::keyHintEndsWhenItsReleaseIsLost() {
    loadMap(QByteArray());
    const QRect pill(m_withoutHints.width() - 130, 34, 118, 30);
    m_player->activateWindow();
    m_player->focusEmulatorWindow();
    WAIT_VERIFY(NativeWindowProbe::hasInputFocus(m_frontEnd), kWindowWaitMs);
    const int before = m_emulator.frontEndKeys().size();
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
    WAIT_VERIFY(m_emulator.frontEndKeys().size() > before, kWindowWaitMs);
    QCOMPARE(m_emulator.frontEndKeys().last().value("key").toString(), QStringLiteral("Alt"));
    WAIT_VERIFY(!viewMismatch(pill, 1.0).isEmpty(), kWindowWaitMs);

    xcb_connection_t *c = QX11Info::connection();
    xcb_grab_keyboard_reply_t *grab =
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, xcb_window_t(QX11Info::appRootWindow()), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    QVERIFY(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    WAIT_VERIFY2(viewMismatch(pill, 1.0).isEmpty(), viewMismatch(pill, 1.0), kWindowWaitMs);
}

int main(int argc, char **argv) {
    return runPlayerTest(argc, argv, [](const QString &) { return std::make_unique<TestPlayerKeymap>(); });
}
#include "tst_player_keymap.moc"
