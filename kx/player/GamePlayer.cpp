#include "GamePlayer.h"
#include "ui_GamePlayer.h"

#include "EmulatorPaths.h"
#include "IgnoreEscape.h"
#include "NativeWindowProbe.h"
#include "WindowManagerRequest.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {

const int kWorkIntervalMs = 100;
const int kShakeIntervalMs = 40;
const int kShakeMoves = 12;
const int kShakeDistance = 5;

// Process-wide: the side bar and the editor read it wherever they are.
QRect s_emulatorViewRect(1, 37, 960, 600);

QSize availableScreenSize() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size()
                  : QSize(960 + PlayerGeometry::extraWidth, 600 + PlayerGeometry::extraHeight);
}

} // namespace

GamePlayer::GamePlayer(QWidget *parent, const QString &title)
    : QDialog(parent), ui(new Ui::GamePlayer), m_geometry(availableScreenSize()), m_title(title) {
    ui->setupUi(this);
    const QSize frame = emulatorFrameSize();
    m_viewWidth = frame.width();
    m_viewHeight = frame.height();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    ui->Titlebar->setAttribute(Qt::WA_InputMethodEnabled);
    ui->Sidebar->setAttribute(Qt::WA_InputMethodEnabled);
    m_workTimer.setInterval(kWorkIntervalMs);
    connect(&m_workTimer, &QTimer::timeout, this, &GamePlayer::workTimer);
    m_workTimer.start();
    m_shakeTimer.setInterval(kShakeIntervalMs);
    connect(&m_shakeTimer, &QTimer::timeout, this, &GamePlayer::shakeTimeout);
    setWindowFlags(Qt::FramelessWindowHint);
    // Its ways out are the title bar's: Escape would hide the player while the game runs on.
    ignoreEscape(this);
    ui->Titlebar->refreshTitle(title);
    // Minimised by the user since a relaunch: bringing it forward would undo their own request.
    // (A relaunched player that is still minimised is not that: the window manager may report it
    // iconic for a while after it was asked back.)
    connect(ui->Titlebar, &TitlebarWidget::minimiseRequested, this, [this] { m_activationPending = false; });
}

GamePlayer::~GamePlayer() {
    delete ui;
}

QRect GamePlayer::emulatorViewRect() {
    return s_emulatorViewRect;
}

void GamePlayer::restart(const QString &title) {
    qDebug("[pellam]restart player!");
    m_title = title;
    ui->Titlebar->refreshTitle(title);
    WindowManagerRequest::mapNormal(quint64(winId()));
    showNormal();
    raise();
    activateWindow();
    m_activationPending = true;
}

// A window manager keeps an iconified window iconified through showNormal, and may keep the
// keyboard where it is for a window that comes back: once it has the player, it is asked to bring
// it forward as a taskbar would.
void GamePlayer::finishRestart() {
    if (!m_activationPending || !isVisible())
        return;
    if (NativeWindowProbe::hasInputFocus(quint64(winId()))) {
        m_activationPending = false;
        return;
    }
    if (WindowManagerRequest::isManaged(quint64(winId()))) {
        WindowManagerRequest::activate(quint64(winId()));
        m_activationPending = false;
    }
}

void GamePlayer::workTimer() {
    finishRestart();
    if (m_embedded && m_emulatorWindow.dropIfGone()) {
        // The front end ended (the emulator was shut down): host the next one that comes up.
        qInfo("emulator window gone!");
        m_embedded = false;
        // Ended from outside while the game showed: as a stopped game, never a black window.
        if (isVisible()) {
            hide();
            emit emulatorStopped();
        }
    }
    if (!m_embedded) {
        if (!m_emulatorWindow.find()) {
            // Once per search: an emulator that is gone for good would fill the log otherwise.
            if (!m_missingReported)
                qInfo("emulator window not found!");
            m_missingReported = true;
            return;
        }
        m_missingReported = false;
        qInfo("found emulator window ! hwnd:%llu", static_cast<unsigned long long>(m_emulatorWindow.handle()));
        m_emulatorWindow.embedInto(this);
        m_embedded = true;
    }
    followFocus();
    if (isVisible() && !isMinimized())
        m_emulatorWindow.showIfOffered();

    const QSize view = m_emulatorWindow.clientSize();
    m_viewWidth = view.width();
    m_viewHeight = view.height();
    m_portrait = m_viewHeight > m_viewWidth;
    // Read at every tick: a resolution the settings dialog wrote counts at once.
    layOut(m_geometry.follow(view, emulatorFrameSize()), view);

    // Something moved the view off its place: it goes back there at its own size (a pixel taken
    // off it would never come back), and the next tick lays the player out around it again. A
    // hidden player holds the view only once it is shown again (the X server takes the window in
    // then), so its offset means nothing until then.
    const auto top = isVisible() ? m_emulatorWindow.topOffsetIn(this) : std::nullopt;
    if (top && *top != PlayerGeometry::titleHeight) {
        qDebug("[pellam]checked error pos!!!!");
        m_emulatorWindow.putBackIn(this);
        m_geometry.forgetLayout();
    }
    s_emulatorViewRect = QRect(geometry().topLeft() + PlayerGeometry::viewOrigin(), QSize(m_viewWidth, m_viewHeight));
    ui->Sidebar->refreshMuteState();
}

// Each time the user comes back to the game by clicking into the emulator's view, the player
// becomes active once and the emulator gets the keyboard.
void GamePlayer::followFocus() {
    if (m_focusSwitchPending && !isActiveWindow() && m_emulatorWindow.isForeground()) {
        activateWindow();
        m_emulatorWindow.switchTo();
        m_focusSwitchPending = false;
        qDebug("[pellam]Focus Switch To BS Window!");
    }
    if (!isActiveWindow() && !m_emulatorWindow.isForeground())
        m_focusSwitchPending = true;
}

void GamePlayer::layOut(const PlayerGeometry::Step &step, const QSize &view) {
    if (step.shrink) {
        const QSize screen = m_geometry.screen();
        resize(screen);
        ui->Titlebar->resize(screen.width(), PlayerGeometry::titleHeight);
        ui->Sidebar->setGeometry(PlayerGeometry::sidebarRect(screen));
        m_emulatorWindow.place(m_geometry.largestView());
    }
    if (step.relayout) {
        const QRect &player = step.player;
        setGeometry(player);
        qDebug("backPlayerWidth = %d,backPlayerHeight = %d", player.width(), player.height());
        ui->Titlebar->resize(player.width(), PlayerGeometry::titleHeight);
        ui->Sidebar->setGeometry(PlayerGeometry::sidebarRect(player.size()));
        m_emulatorWindow.place(view);
        ui->Sidebar->updateEditorGeometry(QRect(player.topLeft() + PlayerGeometry::viewOrigin(), view));
    }
}

void GamePlayer::shake() {
    // A shake asked for while one runs is ignored: the running one ends where it began.
    if (m_shakeTimer.isActive())
        return;
    m_shakeOrigin = pos();
    m_shakeStep = 0;
    m_shakeTimer.start();
}

void GamePlayer::shakeTimeout() {
    m_shakeTimer.stop();
    if (m_shakeStep >= kShakeMoves)
        return;
    ++m_shakeStep;
    // Up, up-left, left, home; three rounds.
    static const QPoint moves[4] = {
        {0, 0}, {0, -kShakeDistance}, {-kShakeDistance, -kShakeDistance}, {-kShakeDistance, 0}};
    move(m_shakeOrigin + moves[m_shakeStep % 4]);
    // Back home after the last move: the shake is over, and the next one may start.
    if (m_shakeStep < kShakeMoves)
        m_shakeTimer.start();
}

void GamePlayer::toggleFullScreen() {
    if (m_geometry.configTooLarge())
        return;
    if (m_geometry.shrunkBeyondConfig()) {
        m_fullScreenOn = true;
        m_savedView = emulatorFrameSize() + QSize(PlayerGeometry::extraWidth, PlayerGeometry::extraHeight);
    }
    // The editor rebuilds its pixel positions from the key-map file for the new view size.
    QFile::remove(playerDataDir() + QStringLiteral("keymap.db"));
    const bool on = !m_fullScreenOn;
    placeViewForFullScreen(on);
    if (on)
        showFullScreen();
    else
        showNormal();
    m_geometry.clearShrunkBeyondConfig();
}

void GamePlayer::placeViewForFullScreen(bool on) {
    if (on) {
        m_savedView = m_emulatorWindow.clientSize();
        m_emulatorWindow.place(m_geometry.largestView());
    } else {
        m_emulatorWindow.place(m_savedView);
    }
    m_fullScreenOn = on;
}

void GamePlayer::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    // Full screen or maximised by the window manager (its keys, a request of the desktop): the
    // view follows as it does for the player's own switch, and the work timer lays the bars out.
    const bool screenSized = windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized);
    if (event->type() == QEvent::WindowStateChange && screenSized != m_fullScreenOn)
        placeViewForFullScreen(screenSized);
}

void GamePlayer::focusEmulatorWindow() {
    if (m_embedded)
        m_emulatorWindow.switchTo();
}

void GamePlayer::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Back from a full screen or a maximised window with no word of it (a relayout in full screen
    // may have cleared the state): the view goes back with the window.
    const QSize screen = m_geometry.screen();
    const bool screenSized = windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized);
    if (m_fullScreenOn && !screenSized && (w < screen.width() || h < screen.height()))
        placeViewForFullScreen(false);
    ui->Titlebar->resize(w, PlayerGeometry::titleHeight);
    ui->Sidebar->setGeometry(w - ui->Sidebar->width(), ui->Sidebar->y(), ui->Sidebar->width(),
                             h - PlayerGeometry::titleHeight);
    ui->Titlebar->relayout();
    ui->Sidebar->relayout();
}

bool GamePlayer::inCaption(const QPoint &pos) const {
    return QRect(1, 1, ui->Titlebar->minButtonX(), PlayerGeometry::titleHeight).contains(pos);
}

void GamePlayer::mousePressEvent(QMouseEvent *event) {
    m_dragging = event->button() == Qt::LeftButton && inCaption(event->pos());
    if (m_dragging) {
        m_dragOffset = event->globalPos() - pos();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void GamePlayer::mouseDoubleClickEvent(QMouseEvent *event) {
    // Neither maximizes nor restores, nor starts a drag.
    if (inCaption(event->pos())) {
        event->accept();
        return;
    }
    QDialog::mouseDoubleClickEvent(event);
}

void GamePlayer::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void GamePlayer::mouseReleaseEvent(QMouseEvent *event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void GamePlayer::closeEvent(QCloseEvent *event) {
    if (event->spontaneous()) {
        event->ignore();
        ui->Titlebar->on_closeBtn_clicked();
        return;
    }
    QDialog::closeEvent(event);
}
