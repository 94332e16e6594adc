// Under a real X server of the test's own, against the emulator stand-in: the player hosts the front end's window
// at emulatorViewRect, follows its turn to portrait, hands it the keyboard, and its bars drive
// the emulator (close, mute, volume, shake, back, screenshot).
#include "EmulatorPaths.h"
#include "EmulatorSession.h"
#include "GamePlayer.h"
#include "KeyMappingDialog.h"
#include "MorvaneApi.h"
#include "MorvaneCallbackEvent.h"
#include "NativeWindowProbe.h"
#include "PlayerTestMain.h"
#include "PrivateDisplay.h"
#include "SidebarWidget.h"
#include "TitlebarWidget.h"
#include "VolumeSlider.h"
#include "WindowWait.h"

#include <win/Registry.h>
#include <win/WindowDirectory.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QX11Info>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <xcb/xcb.h>

namespace {

const char *const kDragonRider = "com.kestrix.sample.dragonrider";
const char *const kFruitMatch = "com.kestrix.sample.fruitmatch";

QSize availableSize() {
    return QGuiApplication::primaryScreen()->availableGeometry().size();
}

// What the window manager sends for Alt+F4 or the window menu's close.
void sendDeleteWindow(QWidget *window) {
    xcb_connection_t *c = QX11Info::connection();
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

bool xdotool(const QStringList &args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Counts the moves of a window.
class MoveCounter : public QObject {
public:
    explicit MoveCounter(QWidget *w) { w->installEventFilter(this); }
    int moves = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Move)
            ++moves;
        return false;
    }
};

// Counts the log messages with one text while it lives; they still reach the log.
class MessageCounter {
public:
    explicit MessageCounter(const char *text) {
        s_text = QString::fromUtf8(text);
        s_count = 0;
        s_previous = qInstallMessageHandler(&MessageCounter::handle);
    }
    ~MessageCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (message == s_text)
            ++s_count;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QString s_text;
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

// Answers the first file dialog that is shown with path: what it offered is kept, the name is
// typed into its file-name field and the dialog is accepted from its own event loop.
class SaveDialogAnswer : public QObject {
public:
    explicit SaveDialogAnswer(const QString &path) : m_path(path) { qApp->installEventFilter(this); }
    QString title;
    QStringList filters;
    QString proposed;
    QStringList chosen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (!dialog || event->type() != QEvent::Show)
            return false;
        qApp->removeEventFilter(this);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        proposed = dialog->directory().filePath(name->text());
        name->setText(m_path);
        chosen = dialog->selectedFiles();
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return false;
    }

private:
    QString m_path;
};

} // namespace

class TestPlayerWindow : public QObject {
    Q_OBJECT
public:
    explicit TestPlayerWindow(const QString &folder) : m_folder(folder) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hostsTheFrontEndAtTheViewRect();
    void titleTakesTheGamesIcon();
    void titleShowsMarkupAsText();
    void longTitleIsElided();
    void escapeKeepsThePlayer();
    void barsFollowThePlayersSize_data();
    void barsFollowThePlayersSize();
    void followsTheTurnToPortrait();
    void captionDragsTheWindow();
    void keyboardGoesToTheEmulator();
    void shakeAndBackArePaced();
    void muteFollowsTheVolume();
    void volumePopup();
    void secondClickOnTheVolumeButtonClosesThePopup();
    void screenshotIsSavedAsPng();
    void keyMappingEditorOverTheView();
    void editorGoesWhenAnotherAppComesToTheFront();
    void fullScreenAndBack();
    void viewMovedOffItsPlaceComesBackWhole();
    void closing_data();
    void closing();
    void closingWithNoAppInFrontGoesHome();
    void emulatorEndedFromOutsideClosesThePlayer();
    void restartedFrontEndIsHostedAgain();
    void frontEndOutlivesThePlayer();
    void oversizedFrameIsShrunkToTheScreen();

private:
    template <typename T> T *child(const char *name) const { return m_player->findChild<T *>(QLatin1String(name)); }
    void click(const char *button) { QTest::mouseClick(child<QAbstractButton>(button), Qt::LeftButton); }
    QPoint frontEndOffset() const;
    bool hostsAFrontEnd() const;
    QString frontApp() const;
    QString keymapDb() const { return playerDataDir() + QStringLiteral("keymap.db"); }
    void writeKeymapDb() const;

    QString m_folder;
    EmulatorSession m_emulator;
    std::unique_ptr<GamePlayer> m_player;
    quint64 m_frontEnd = 0;
};

QPoint TestPlayerWindow::frontEndOffset() const {
    const auto own = NativeWindowProbe::screenPosition(m_frontEnd);
    const auto player = NativeWindowProbe::screenPosition(quint64(m_player->winId()));
    return own && player ? *own - *player : QPoint(-1, -1);
}

bool TestPlayerWindow::hostsAFrontEnd() const {
    const QList<QWidget *> children = m_player->findChildren<QWidget *>();
    return std::any_of(children.begin(), children.end(),
                       [](QWidget *w) { return qstrcmp(w->metaObject()->className(), "QWindowContainer") == 0; });
}

QString TestPlayerWindow::frontApp() const {
    char buffer[256] = {};
    return MorvaneApi::instance().Morv_GetLastDisplayedApp(buffer) == 0 ? QString::fromLatin1(buffer) : QString();
}

void TestPlayerWindow::writeKeymapDb() const {
    QFile db(keymapDb());
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write("cached positions");
}

void TestPlayerWindow::initTestCase() {
    QString error;
    QVERIFY2(m_emulator.startWithGame(kDragonRider, &error), qPrintable(error));
    m_frontEnd = EmulatorSession::frontEndNativeId();
    QVERIFY(m_frontEnd);
}

void TestPlayerWindow::cleanupTestCase() {
    m_player.reset();
    m_emulator.shutdownVm();
}

void TestPlayerWindow::hostsTheFrontEndAtTheViewRect() {
    // No icon in the game list for the game yet: the title bar keeps the program's logo.
    m_player.reset(new GamePlayer(nullptr, QStringLiteral("驭龙骑士")));
    m_player->show();
    QVERIFY(waitForExposed(m_player.get()));
    QCOMPARE(child<QLabel>("lb_title")->text(), QStringLiteral("驭龙骑士"));
    QCOMPARE(child<QLabel>("lb_logo")->geometry(), QRect(5, 5, 23, 26));
    QCOMPARE(m_player->windowTitle(), QStringLiteral("Kestrix助手播放器"));

    // The configured 960 x 600 view, centred on the screen with the bars around it.
    const QSize screen = availableSize();
    const QRect expected((screen.width() - 1022) / 2, (screen.height() - 638) / 2, 1022, 638);
    WAIT_COMPARE(m_player->geometry(), expected, kWindowWaitMs);
    WAIT_COMPARE(frontEndOffset(), QPoint(1, 37), kWindowWaitMs);
    QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(960, 600)));
    WAIT_COMPARE(GamePlayer::emulatorViewRect(), QRect(expected.topLeft() + QPoint(1, 37), QSize(960, 600)),
                 kWindowWaitMs);
    QCOMPARE(child<QWidget>("Titlebar")->geometry(), QRect(0, 0, 1022, 37));
    QCOMPARE(child<QWidget>("Sidebar")->geometry(), QRect(962, 37, 60, 601));

    // Settled: later ticks leave it where it is.
    QTest::qWait(500);
    QCOMPARE(m_player->geometry(), expected);
    QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(960, 600)));
}

void TestPlayerWindow::titleTakesTheGamesIcon() {
    const QString iconDir = QCoreApplication::applicationDirPath() + QStringLiteral("/icon/");
    QDir().mkpath(iconDir);
    QImage icon(48, 48, QImage::Format_ARGB32);
    icon.fill(Qt::darkRed);
    QVERIFY(icon.save(iconDir + QLatin1String(kDragonRider), "png"));

    m_player->restart(QStringLiteral("驭龙骑士 2"));
    QCOMPARE(child<QLabel>("lb_title")->text(), QStringLiteral("驭龙骑士 2"));
    QCOMPARE(child<QLabel>("lb_logo")->geometry(), QRect(9, 9, 20, 20));
    QVERIFY(child<QLabel>("lb_logo")->styleSheet().contains(iconDir + QLatin1String(kDragonRider)));
    QCOMPARE(m_player->windowTitle(), QStringLiteral("驭龙骑士 2"));
    QCOMPARE(m_player->title(), QStringLiteral("驭龙骑士 2"));
    QVERIFY(!m_player->windowIcon().isNull());

    // A game without an icon shows the program's logo again, not the icon shown before.
    QVERIFY(QFile::remove(iconDir + QLatin1String(kDragonRider)));
    m_player->restart(QStringLiteral("无图标的游戏"));
    QCOMPARE(child<QLabel>("lb_title")->text(), QStringLiteral("无图标的游戏"));
    QCOMPARE(child<QLabel>("lb_logo")->geometry(), QRect(5, 5, 23, 26));
    QCOMPARE(child<QLabel>("lb_logo")->styleSheet(),
             QStringLiteral("#lb_logo{border-image: url(:/res/res/logo-small.png);}"));
    QVERIFY(icon.save(iconDir + QLatin1String(kDragonRider), "png"));
    m_player->restart(QStringLiteral("驭龙骑士 2"));
    QCOMPARE(child<QLabel>("lb_logo")->geometry(), QRect(9, 9, 20, 20));
}

// A game's name comes from its package: markup in it is shown as the characters it is.
void TestPlayerWindow::titleShowsMarkupAsText() {
    const QString name = QStringLiteral("<u>Big</u><font color=red size=6>Red</font><a href=x>Link</a>");
    auto *title = child<QLabel>("lb_title");
    QLabel plain(name);
    plain.setTextFormat(Qt::PlainText);
    plain.setObjectName(title->objectName());
    plain.setStyleSheet(title->styleSheet());
    plain.ensurePolished();
    m_player->restart(name);
    QCOMPARE(title->text(), name);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->sizeHint(), plain.sizeHint());
    m_player->restart(QStringLiteral("驭龙骑士 2"));
}

// A name longer than the bar has room for: the title takes the room up to the minimise button and
// ends with "…", never cut mid-glyph; a shorter name shows whole again.
void TestPlayerWindow::longTitleIsElided() {
    const QString name =
        QStringLiteral("驭龙骑士之永恒传说：风暴降临的第七王国与失落的天空之城重制纪念典藏版").repeated(2);
    auto *title = child<QLabel>("lb_title");
    m_player->restart(name);
    const int room = child<QWidget>("minBtn")->x() - title->x() - 5;
    QVERIFY2(title->width() >= room - 1, qPrintable(QString::number(title->width())));
    QVERIFY(title->geometry().right() < child<QWidget>("minBtn")->x());
    QVERIFY(title->text().endsWith(QChar(0x2026)));
    QVERIFY(name.startsWith(title->text().chopped(1)));
    QVERIFY(title->text().size() > 20);
    QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width());
    m_player->restart(QStringLiteral("驭龙骑士 2"));
    QCOMPARE(title->text(), QStringLiteral("驭龙骑士 2"));
}

// Its ways out are the title bar's: Escape leaves the player shown while the game runs.
void TestPlayerWindow::escapeKeepsThePlayer() {
    QSignalSpy rejected(m_player.get(), &QDialog::rejected);
    QTest::keyClick(m_player.get(), Qt::Key_Escape);
    QTest::keyClick(child<QWidget>("Sidebar"), Qt::Key_Escape);
    QVERIFY(m_player->isVisible());
    QCOMPARE(rejected.count(), 0);
}

void TestPlayerWindow::barsFollowThePlayersSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("minX");
    QTest::addColumn<int>("closeX");
    QTest::addColumn<int>("backY");
    QTest::newRow("1280 x 700") << QSize(1280, 700) << 1218 << 1249 << 592;
    QTest::newRow("662 x 998") << QSize(662, 998) << 600 << 631 << 890;
}

void TestPlayerWindow::barsFollowThePlayersSize() {
    QFETCH(QSize, size);
    const QRect before = m_player->geometry();
    m_player->resize(size);
    WAIT_COMPARE(m_player->size(), size, kWindowWaitMs);
    QCOMPARE(child<QWidget>("Titlebar")->geometry(), QRect(0, 0, size.width(), 37));
    QCOMPARE(child<QWidget>("Sidebar")->geometry(), QRect(size.width() - 60, 37, 60, size.height() - 37));
    QTEST(child<QWidget>("minBtn")->x(), "minX");
    QTEST(child<QWidget>("closeBtn")->x(), "closeX");
    QCOMPARE(static_cast<TitlebarWidget *>(child<QWidget>("Titlebar"))->minButtonX(), child<QWidget>("minBtn")->x());
    QTEST(child<QWidget>("backupBtn")->y(), "backY");
    QCOMPARE(child<QWidget>("volumeBtn")->geometry(), QRect(1, 208, 58, 68));
    QCOMPARE(child<QWidget>("muteChbox")->geometry(), QRect(1, 277, 58, 68));
    for (const char *hidden : {"maxBtn", "setBtn", "strategyBtn", "fullscreenBtn"})
        QVERIFY2(child<QWidget>(hidden)->isHidden(), hidden);
    m_player->setGeometry(before);
    WAIT_COMPARE(m_player->geometry(), before, kWindowWaitMs);
}

void TestPlayerWindow::followsTheTurnToPortrait() {
    QString error;
    QVERIFY2(m_emulator.launchGame(kFruitMatch, &error), qPrintable(error));
    const QSize screen = availableSize();
    // The front end turns upright; the player is laid out around the 600-pixel-wide view.
    const int height = std::min(960 + 38, screen.height());
    const QRect expected((screen.width() - 662) / 2, (screen.height() - height) / 2, 662, height);
    WAIT_COMPARE(m_player->geometry(), expected, kWindowWaitMs);
    QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(600, 960)));
    QCOMPARE(child<QWidget>("Sidebar")->geometry(), QRect(602, 37, 60, height - 37));
    WAIT_COMPARE(GamePlayer::emulatorViewRect(), QRect(expected.topLeft() + QPoint(1, 37), QSize(600, 960)),
                 kWindowWaitMs);

    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    WAIT_COMPARE(m_player->width(), 1022, kWindowWaitMs);
    WAIT_COMPARE(GamePlayer::emulatorViewRect().size(), QSize(960, 600), kWindowWaitMs);
}

void TestPlayerWindow::captionDragsTheWindow() {
    const QPoint start = m_player->pos();
    auto send = [this](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, m_player->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(child<QWidget>("lb_title"), &e);
    };
    // On the title text, left of the buttons: a drag.
    send(QEvent::MouseButtonPress, QPoint(20, 10), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(60, 40), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(60, 40), Qt::NoButton);
    WAIT_COMPARE(m_player->pos(), start + QPoint(40, 30), kWindowWaitMs);

    // A double click changes nothing.
    QTest::mouseDClick(m_player.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 18));
    QCOMPARE(m_player->pos(), start + QPoint(40, 30));
    QVERIFY(!(m_player->windowState() & Qt::WindowMaximized));

    // The caption ends where the minimize button starts.
    const int minX = static_cast<TitlebarWidget *>(child<QWidget>("Titlebar"))->minButtonX();
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(minX + 2, 10), m_player->mapToGlobal(QPoint(minX + 2, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_player.get(), &press);
    QMouseEvent move(QEvent::MouseMove, QPoint(minX + 40, 40), m_player->mapToGlobal(QPoint(minX + 40, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_player.get(), &move);
    QTest::qWait(100);
    QCOMPARE(m_player->pos(), start + QPoint(40, 30));

    m_player->move(start);
    WAIT_COMPARE(m_player->pos(), start, kWindowWaitMs);
}

void TestPlayerWindow::keyboardGoesToTheEmulator() {
    m_player->activateWindow();
    m_player->focusEmulatorWindow();
    WAIT_VERIFY(NativeWindowProbe::hasInputFocus(m_frontEnd), kWindowWaitMs);
    const int before = m_emulator.frontEndKeys().size();
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("w")}));
    WAIT_VERIFY(m_emulator.frontEndKeys().size() > before, kWindowWaitMs);
    const QJsonObject key = m_emulator.frontEndKeys().last();
    QCOMPARE(key.value("key").toString(), QStringLiteral("W"));
    QCOMPARE(key.value("package").toString(), QLatin1String(kDragonRider));
}

void TestPlayerWindow::shakeAndBackArePaced() {
    shakeReady = true;
    goBackReady = true;
    const int shakes = m_emulator.calls(QStringLiteral("Morv_Shake")).size();
    const int backs = m_emulator.calls(QStringLiteral("Morv_GoBack")).size();
    const QPoint home = m_player->pos();
    MoveCounter counter(m_player.get());

    // Three clicks: three shakes of the device, one of the window.
    for (int i = 0; i < 3; ++i)
        click("shakeBtn");
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_Shake")).size(), shakes + 3);
    QVERIFY(!shakeReady);
    WAIT_COMPARE(counter.moves, 12, kWindowWaitMs);
    QTest::qWait(200);
    QCOMPARE(counter.moves, 12);
    QCOMPARE(m_player->pos(), home);

    // Back: one press until the emulator reports it done.
    click("backupBtn");
    click("backupBtn");
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_GoBack")).size(), backs + 1);
    QVERIFY(!goBackReady);
    goBackReady = true; // what the main window does on GoBackDone
    click("backupBtn");
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_GoBack")).size(), backs + 2);

    // A new permit lets the window shake again.
    shakeReady = true;
    click("shakeBtn");
    WAIT_COMPARE(counter.moves, 24, kWindowWaitMs);
    WAIT_COMPARE(m_player->pos(), home, kWindowWaitMs);

    // A shake asked for while one runs is ignored: still 12 moves, ending home.
    m_player->shake();
    WAIT_VERIFY(counter.moves >= 26, kWindowWaitMs);
    m_player->shake();
    WAIT_COMPARE(counter.moves, 36, kWindowWaitMs);
    QTest::qWait(300);
    QCOMPARE(counter.moves, 36);
    QCOMPARE(m_player->pos(), home);
    goBackReady = shakeReady = true;
}

void TestPlayerWindow::muteFollowsTheVolume() {
    MorvaneApi &api = MorvaneApi::instance();
    auto *mute = child<QCheckBox>("muteChbox");
    api.Morv_SetVolume(20000);
    WAIT_VERIFY(!mute->isChecked(), kWindowWaitMs);
    click("muteChbox");
    QCOMPARE(api.Morv_GetVolume(), 0);
    QTest::qWait(300);
    QVERIFY(mute->isChecked());
    click("muteChbox");
    // Unmuting restores 35000, whatever the volume was before.
    QCOMPARE(api.Morv_GetVolume(), 35000);

    // Silenced by other means: the box follows at the next tick.
    api.Morv_SetVolume(0);
    WAIT_VERIFY(mute->isChecked(), kWindowWaitMs);
    api.Morv_SetVolume(12000);
    WAIT_VERIFY(!mute->isChecked(), kWindowWaitMs);
    // Following the volume does not set it: the popup's level stays.
    QTest::qWait(300);
    QCOMPARE(api.Morv_GetVolume(), 12000);
    QVERIFY(!mute->isChecked());
}

void TestPlayerWindow::volumePopup() {
    MorvaneApi &api = MorvaneApi::instance();
    api.Morv_SetVolume(35000);
    click("volumeBtn");
    QPointer<VolumeSlider> popup = m_player->findChild<VolumeSlider *>();
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    const QRect view = GamePlayer::emulatorViewRect();
    QCOMPARE(popup->geometry(), QRect(view.x() + view.width() - 92, view.y() + 208, 92, 214));
    auto *slider = popup->findChild<QSlider *>(QStringLiteral("verticalSlider"));
    QCOMPARE(slider->value(), 35000);
    QCOMPARE(popup->volume(), 35000);

    // Moving the handle is kept; letting go sends it.
    slider->setValue(0);
    QCOMPARE(api.Morv_GetVolume(), 35000);
    QMetaObject::invokeMethod(slider, "sliderReleased");
    QCOMPARE(api.Morv_GetVolume(), 0);
    WAIT_VERIFY(child<QCheckBox>("muteChbox")->isChecked(), kWindowWaitMs);

    // Another window active: the popup closes and goes.
    WAIT_VERIFY(popup && popup->isActiveWindow(), kWindowWaitMs);
    m_player->activateWindow();
    WAIT_VERIFY(popup.isNull(), kWindowWaitMs);
    click("muteChbox");
    QCOMPARE(api.Morv_GetVolume(), 35000);
}

void TestPlayerWindow::secondClickOnTheVolumeButtonClosesThePopup() {
    const auto shownPopups = [this] {
        int shown = 0;
        for (const VolumeSlider *popup : m_player->findChildren<VolumeSlider *>())
            shown += popup->isVisible();
        return shown;
    };
    click("volumeBtn");
    QPointer<VolumeSlider> popup = m_player->findChild<VolumeSlider *>();
    QVERIFY(popup);
    QCOMPARE(shownPopups(), 1);
    click("volumeBtn");
    QCOMPARE(shownPopups(), 0);
    WAIT_VERIFY(popup.isNull(), kWindowWaitMs);
    // The next click opens it again.
    click("volumeBtn");
    QCOMPARE(shownPopups(), 1);
    click("volumeBtn");
    QCOMPARE(shownPopups(), 0);
}

void TestPlayerWindow::screenshotIsSavedAsPng() {
    const QString target = m_folder + QStringLiteral("/shot.png");
    // Answers the save dialog as it is shown: the name goes into the file-name field itself, which
    // holds the keyboard focus (selectFile leaves a focused field alone).
    SaveDialogAnswer answer(target);
    // A title that is no file name proposes a file in the capture folder all the same.
    m_player->restart(QStringLiteral("Dragon/Rider: 2"));
    const QString stampFormat = QStringLiteral("yyyy_MM_dd_hh_mm_ss");
    const QDateTime before = QDateTime::fromString(QDateTime::currentDateTime().toString(stampFormat), stampFormat);
    click("captureBtn");
    const QDateTime after = QDateTime::currentDateTime();

    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/KXCapture/");
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(answer.title, QStringLiteral("选择截图的保存位置"));
    QCOMPARE(answer.filters, QStringList(QStringLiteral("图片 (*.png)")));
    QCOMPARE(answer.chosen, QStringList(target));
    // The proposed name: the capture folder, the title as a file name, the time of the click.
    const QString &proposed = answer.proposed;
    const QString prefix = folder + QStringLiteral("Dragon_Rider_ 2");
    QVERIFY2(proposed.startsWith(prefix) && proposed.endsWith(QStringLiteral(".png")), qPrintable(proposed));
    const QDateTime stamp =
        QDateTime::fromString(proposed.mid(prefix.size(), proposed.size() - prefix.size() - 4), stampFormat);
    QVERIFY2(stamp.isValid() && before <= stamp && stamp <= after, qPrintable(proposed));
    QImageReader reader(target);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage shot = reader.read();
    QCOMPARE(shot.size(), GamePlayer::emulatorViewRect().size());
    // The front end's screen, not an empty grab.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 20)
        for (int x = 0; x < shot.width(); x += 20)
            colours.insert(shot.pixel(x, y));
    QVERIFY(colours.size() > 3);
}

void TestPlayerWindow::keyMappingEditorOverTheView() {
    const int refreshes = m_emulator.calls(QStringLiteral("Morv_RefreshMapping")).size();
    click("keyboardBtn");
    QPointer<KeyMappingDialog> editor = m_player->findChild<KeyMappingDialog *>();
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QVERIFY(editor->isModal());
    QCOMPARE(editor->geometry(), GamePlayer::emulatorViewRect());
    QCOMPARE(editor->packageName(), QLatin1String(kDragonRider));

    // The view moved while its game is still in front: the editor moves along.
    const QRect moved = GamePlayer::emulatorViewRect().translated(10, 20);
    static_cast<SidebarWidget *>(child<QWidget>("Sidebar"))->updateEditorGeometry(moved);
    QCOMPARE(editor->geometry(), moved);

    // Cancel reports back: the editor goes, the emulator reloads its key maps and gets the keyboard.
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    WAIT_VERIFY(editor.isNull(), kWindowWaitMs);
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_RefreshMapping")).size(), refreshes + 1);
    WAIT_VERIFY(NativeWindowProbe::hasInputFocus(m_frontEnd), kWindowWaitMs);
}

void TestPlayerWindow::editorGoesWhenAnotherAppComesToTheFront() {
    const int refreshes = m_emulator.calls(QStringLiteral("Morv_RefreshMapping")).size();
    click("keyboardBtn");
    QPointer<KeyMappingDialog> editor = m_player->findChild<KeyMappingDialog *>();
    QVERIFY(editor);
    // The portrait game changes the view's width: the editor of the other game is discarded unsaved.
    QString error;
    QVERIFY2(m_emulator.launchGame(kFruitMatch, &error), qPrintable(error));
    WAIT_VERIFY(editor.isNull(), kWindowWaitMs);
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_RefreshMapping")).size(), refreshes);
    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    WAIT_COMPARE(m_player->width(), 1022, kWindowWaitMs);
}

// Several times there and back: each time the player and its view come back exactly as they were.
void TestPlayerWindow::fullScreenAndBack() {
    const QSize screen = availableSize();
    const QRect normal = m_player->geometry();
    const QRect normalView = GamePlayer::emulatorViewRect();
    QCOMPARE(normalView.size(), QSize(960, 600));
    for (int trip = 1; trip <= 3; ++trip) {
        writeKeymapDb();
        m_player->toggleFullScreen();
        // The positions cached for the old size go; the view takes the largest size the screen holds.
        QVERIFY(!QFile::exists(keymapDb()));
        const QSize largest = screen - QSize(62, 38);
        WAIT_COMPARE(m_player->geometry(), QRect(QPoint(0, 0), screen), kWindowWaitMs);
        WAIT_COMPARE(GamePlayer::emulatorViewRect(), QRect(QPoint(1, 37), largest), kWindowWaitMs);
        QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(largest));

        writeKeymapDb();
        m_player->toggleFullScreen();
        QVERIFY(!QFile::exists(keymapDb()));
        WAIT_COMPARE(m_player->geometry(), normal, kWindowWaitMs);
        QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(960, 600)));
        WAIT_COMPARE(GamePlayer::emulatorViewRect(), normalView, kWindowWaitMs);
        QCOMPARE(frontEndOffset(), QPoint(1, 37));
    }
}

// Moved inside the player by someone else, again and again: the view goes back to its place with
// its whole size each time, and the player is laid out around it.
void TestPlayerWindow::viewMovedOffItsPlaceComesBackWhole() {
    const QSize screen = availableSize();
    const QRect expected((screen.width() - 1022) / 2, (screen.height() - 638) / 2, 1022, 638);
    WAIT_COMPARE(m_player->geometry(), expected, kWindowWaitMs);
    WAIT_COMPARE(frontEndOffset(), QPoint(1, 37), kWindowWaitMs);
    xcb_connection_t *c = QX11Info::connection();
    for (int y : {50, 20, 0}) {
        const uint32_t at[] = {1, uint32_t(y)};
        xcb_configure_window(c, xcb_window_t(m_frontEnd), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        xcb_flush(c);
        WAIT_COMPARE(frontEndOffset(), QPoint(1, 37), kWindowWaitMs);
        WAIT_COMPARE(m_player->geometry(), expected, kWindowWaitMs);
        QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(960, 600)));
        WAIT_COMPARE(GamePlayer::emulatorViewRect(), QRect(expected.topLeft() + QPoint(1, 37), QSize(960, 600)),
                     kWindowWaitMs);
    }
}

void TestPlayerWindow::closing_data() {
    QTest::addColumn<bool>("systemClose");
    QTest::newRow("close button") << false;
    QTest::newRow("system close") << true;
}

void TestPlayerWindow::closing() {
    QFETCH(bool, systemClose);
    QString error;
    if (frontApp().isEmpty())
        QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    m_player->restart(QStringLiteral("驭龙骑士"));
    WAIT_VERIFY(m_player->isVisible(), kWindowWaitMs);

    // The game hall as the directory knows it.
    bool hallAsked = false;
    win::RegisteredWindow hall(QStringLiteral("Kestrix助手"), QStringLiteral("MorvLudoraEx"),
                               [](quint32, quint64, qint64) { return qint64(0); });
    QVERIFY(hall.isValid());
    hall.setActivationHandler([&] { hallAsked = true; });

    if (systemClose)
        sendDeleteWindow(m_player.get());
    else
        click("closeBtn");
    WAIT_VERIFY(m_player->isHidden(), kWindowWaitMs);
    WAIT_VERIFY(hallAsked, kWindowWaitMs);
    QCOMPARE(m_emulator.waitFor(morvane::StopAppDone).code, 0);
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_StopApp")).last().value("args").toArray().first().toString(),
             QLatin1String(kDragonRider));
    QVERIFY(frontApp().isEmpty());
}

void TestPlayerWindow::closingWithNoAppInFrontGoesHome() {
    QVERIFY(frontApp().isEmpty());
    const int stops = m_emulator.calls(QStringLiteral("Morv_StopApp")).size();
    const int homes = m_emulator.calls(QStringLiteral("Morv_GoHome")).size();
    m_player->restart(QStringLiteral("驭龙骑士"));
    // The emulator names no app in front: no icon is looked for, and there is nothing to map.
    QCOMPARE(child<QLabel>("lb_logo")->geometry(), QRect(5, 5, 23, 26));
    click("keyboardBtn");
    for (KeyMappingDialog *editor : m_player->findChildren<KeyMappingDialog *>())
        QVERIFY(!editor->isVisible());
    // The user hears why.
    QLabel *notice = m_player->findChild<QLabel *>(QStringLiteral("playerNotice"));
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("无法识别当前游戏，请进入游戏后再设置按键映射。"));
    QVERIFY(GamePlayer::emulatorViewRect().contains(notice->geometry().topLeft()));
    QVERIFY(!notice->isActiveWindow());
    // A second click says it once more, in the same place: one notice.
    click("keyboardBtn");
    WAIT_COMPARE(m_player->findChildren<QLabel *>(QStringLiteral("playerNotice")).size(), 1, kWindowWaitMs);
    click("closeBtn");
    QVERIFY(m_player->isHidden());
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_StopApp")).size(), stops);
    QCOMPARE(m_emulator.calls(QStringLiteral("Morv_GoHome")).size(), homes + 1);
}

// The machine stops under a game that shows: the player goes and says so, as for a stopped game,
// and hosts the next front end when the machine comes back.
void TestPlayerWindow::emulatorEndedFromOutsideClosesThePlayer() {
    QString error;
    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    m_player->restart(QStringLiteral("驭龙骑士"));
    WAIT_COMPARE(frontEndOffset(), QPoint(1, 37), kWindowWaitMs);
    QSignalSpy stopped(m_player.get(), &GamePlayer::emulatorStopped);
    QVERIFY(m_emulator.shutdownVm());
    WAIT_VERIFY(m_player->isHidden(), kWindowWaitMs);
    QCOMPARE(stopped.count(), 1);

    QVERIFY2(m_emulator.launchVm(&error), qPrintable(error));
    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    m_frontEnd = EmulatorSession::frontEndNativeId();
    WAIT_VERIFY(hostsAFrontEnd(), kWindowWaitMs);
    QVERIFY(m_player->isHidden());
    QCOMPARE(stopped.count(), 1);
}

void TestPlayerWindow::restartedFrontEndIsHostedAgain() {
    MessageCounter notFound("emulator window not found!");
    QVERIFY(m_emulator.shutdownVm());
    WAIT_VERIFY(!NativeWindowProbe::clientSize(m_frontEnd), kWindowWaitMs);
    WAIT_VERIFY(!hostsAFrontEnd(), kWindowWaitMs);
    QString error;
    QVERIFY2(m_emulator.launchVm(&error), qPrintable(error));
    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    m_frontEnd = EmulatorSession::frontEndNativeId();
    QVERIFY(m_frontEnd);
    // The hidden player takes the new front end and ticks on before it is shown again.
    WAIT_VERIFY(hostsAFrontEnd(), kWindowWaitMs);
    // However long the emulator was away, the search says so once.
    QCOMPARE(notFound.count(), 1);
    QTest::qWait(300);
    m_player->restart(QStringLiteral("驭龙骑士"));
    WAIT_COMPARE(frontEndOffset(), QPoint(1, 37), kWindowWaitMs);
    WAIT_COMPARE(GamePlayer::emulatorViewRect(), QRect(m_player->pos() + QPoint(1, 37), QSize(960, 600)),
                 kWindowWaitMs);
    // The front end comes onto the desktop as the game is launched, maybe while the player
    // takes it: the view settles at the configured size.
    WAIT_COMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(960, 600)), kWindowWaitMs);
}

void TestPlayerWindow::frontEndOutlivesThePlayer() {
    m_player.reset();
    QTest::qWait(200);
    QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(QSize(960, 600)));
    QCOMPARE(frontApp(), QLatin1String(kDragonRider));
}

// A frame larger than the screen: the view is shrunk to the screen within a few ticks, and as
// the shrunk view was not larger than the configured frame, full screen is not offered.
void TestPlayerWindow::oversizedFrameIsShrunkToTheScreen() {
    const QSize screen = availableSize();
    const QSize frame = screen + QSize(100, 120);
    win::Registry registry;
    const QString key = EmulatorRegistry::frameBufferKey();
    QVERIFY(registry.setValue(win::Hive::LocalMachine, key, QStringLiteral("WindowWidth"),
                              win::RegValue::fromDWord(frame.width())));
    QVERIFY(registry.setValue(win::Hive::LocalMachine, key, QStringLiteral("WindowHeight"),
                              win::RegValue::fromDWord(frame.height())));
    QVERIFY(m_emulator.shutdownVm());
    QString error;
    QVERIFY2(m_emulator.launchVm(&error), qPrintable(error));
    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    m_frontEnd = EmulatorSession::frontEndNativeId();
    QCOMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(frame));

    // The player is built while the registry still holds the old frame: the frame size it reads
    // at each tick counts, not the one it was built with.
    auto setFrame = [&](QSize size) {
        QVERIFY(registry.setValue(win::Hive::LocalMachine, key, QStringLiteral("WindowWidth"),
                                  win::RegValue::fromDWord(size.width())));
        QVERIFY(registry.setValue(win::Hive::LocalMachine, key, QStringLiteral("WindowHeight"),
                                  win::RegValue::fromDWord(size.height())));
    };
    setFrame(QSize(960, 600));
    m_player.reset(new GamePlayer(nullptr, QStringLiteral("驭龙骑士")));
    setFrame(frame);
    m_player->show();
    const QSize largest = screen - QSize(62, 38);
    WAIT_COMPARE(m_player->geometry(), QRect(QPoint(0, 0), screen), kWindowWaitMs);
    WAIT_COMPARE(NativeWindowProbe::clientSize(m_frontEnd), std::optional<QSize>(largest), kWindowWaitMs);
    WAIT_COMPARE(GamePlayer::emulatorViewRect(), QRect(QPoint(1, 37), largest), kWindowWaitMs);
    QCOMPARE(child<QWidget>("Sidebar")->geometry(), QRect(screen.width() - 60, 37, 60, screen.height() - 37));

    writeKeymapDb();
    m_player->toggleFullScreen();
    QVERIFY(QFile::exists(keymapDb()));
    QTest::qWait(300);
    QCOMPARE(m_player->geometry(), QRect(QPoint(0, 0), screen));
    QFile::remove(keymapDb());
    registry.setValue(win::Hive::LocalMachine, key, QStringLiteral("WindowWidth"), win::RegValue::fromDWord(960));
    registry.setValue(win::Hive::LocalMachine, key, QStringLiteral("WindowHeight"), win::RegValue::fromDWord(600));
}

int main(int argc, char **argv) {
    return runPlayerTest(argc, argv, [](const QString &folder) { return std::make_unique<TestPlayerWindow>(folder); });
}
#include "tst_player_window.moc"
