/*
 * Runs the front end's window: it draws one model, m_model, which registered-window messages, the
 * state file, key and focus events and two timers change. The constructor loads the state and sets
 * the size; registerWindow() has to follow, because only it creates the host watcher that lets the
 * window be mapped and the registration that brings messages to handleMessage(). reloadState()
 * copies the file into the model and, when the foreground app changed, loads its key map and turns
 * the screen. Closing drops the registration and the state entry, then quits the program.
 */
#include "FrontendWindow.h"
#include "EditionPaths.h"
#include "KeyName.h"
#include "PackageStore.h"
#include "ScreenPainter.h"
#include "TestControl.h"

#include "win/Registry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QX11Info>
#include <cstdlib>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const int kToastMs = 1500;
const int kShakeStepMs = 35;
const int kShakeSteps = 12;

// Width and height stand or fall together: 100 x 900 gives 960 x 600, not 960 x 900. A missing
// value takes its own default before the check, and a DWORD too large for int turns negative and
// is refused.
QSize configuredFrameSize() {
    win::Registry reg;
    const QString key = EditionPaths::frameBufferKey();
    const auto w = reg.value(win::Hive::LocalMachine, key, QStringLiteral("WindowWidth"));
    const auto h = reg.value(win::Hive::LocalMachine, key, QStringLiteral("WindowHeight"));
    const QSize size(w ? int(w->toDWord()) : 960, h ? int(h->toDWord()) : 600);
    return size.width() >= 200 && size.height() >= 200 && size.width() <= 8192 && size.height() <= 8192
               ? size
               : QSize(960, 600);
}

} // namespace

FrontendWindow::FrontendWindow() {
    setWindowTitle(EditionPaths::frontendTitle());
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so painting has to cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameSize = configuredFrameSize();
    m_toastTimer.setSingleShot(true);
    connect(&m_toastTimer, &QTimer::timeout, this, [this] {
        m_model.toast.clear();
        update();
    });
    m_shakeTimer.setInterval(kShakeStepMs);
    connect(&m_shakeTimer, &QTimer::timeout, this, [this] {
        static const QPoint moves[] = {{0, -6}, {-6, -6}, {-6, 0}, {0, 0}};
        // Steps 1 to 11 cycle through the four offsets, beginning with moves[1]; step 12 puts the
        // screen back at no offset and stops the timer, about 420 ms after the start.
        m_model.shakeOffset = ++m_shakeStep >= kShakeSteps ? QPoint() : moves[m_shakeStep % 4];
        if (m_shakeStep >= kShakeSteps)
            m_shakeTimer.stop();
        update();
    });
    connect(&m_heldKey, &HeldKey::changed, this, [this] {
        m_model.pressedKey = m_heldKey.name();
        update();
    });
    reloadState();
    resize(m_frameSize);
    // reloadState() turns the screen only when the foreground changes from the empty one, so with
    // no app in front the size is settled here.
    applyOrientation();
}

FrontendWindow::~FrontendWindow() = default;

bool FrontendWindow::registerWindow() {
    // The native window first, so that the entry names it as soon as callers can find it.
    const quint64 nativeId = quint64(winId());
    m_host = std::make_unique<HostWatcher>(nativeId);
    connect(m_host.get(), &HostWatcher::placeChanged, this, &FrontendWindow::updateMapping);
    m_registration = std::make_unique<win::RegisteredWindow>(
        EditionPaths::frontendTitle(), EditionPaths::frontendClass(),
        [this](quint32 m, quint64 w, qint64 l) { return handleMessage(m, w, l); });
    if (!m_registration->isValid())
        return false;
    m_registration->setNativeId(nativeId);
    // Registered but not offered: callers find the window, yet it stays hidden until an app or a
    // SetVisible message offers it.
    m_registration->setVisible(false);
    m_registration->setActivationHandler([this] {
        raise();
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    });
    // A machine that boots shows its home screen, whatever app a stopped one had in front.
    const qint64 pid = ::getpid();
    m_stateFile.update([pid](EditionStateData &d) {
        d.frontendPid = pid;
        d.foreground.clear();
    });
    // The constructor may have read an app left in front by an earlier run; reading again after
    // the update drops it from the model.
    reloadState();
    TestControl::instance().trace(QStringLiteral("frontend"), QStringLiteral("started"),
                                  {{QStringLiteral("nativeId"), QString::number(nativeId)}});
    return true;
}

qint64 FrontendWindow::handleMessage(quint32 message, quint64 wParam, qint64) {
    switch (message) {
    case FrontendMessage::StateChanged: {
        // Taken before reloadState() overwrites it. A change of volume or packages alone leaves
        // the offer as it was.
        const QString front = m_model.state.foreground;
        reloadState();
        // An app launched offers the window to the player; the home screen withdraws it.
        if (m_model.state.foreground != front)
            setOffered(!m_model.state.foreground.isEmpty());
        break;
    }
    case FrontendMessage::ReloadKeyMap:
        m_model.keyMapHidden = false;
        reloadKeyMap();
        showToast(QStringLiteral("按键映射已更新"));
        TestControl::instance().trace(QStringLiteral("frontend"), QStringLiteral("keymap"),
                                      {{QStringLiteral("package"), m_model.state.foreground},
                                       {QStringLiteral("bindings"), m_model.keyMap.bindings.size()}});
        break;
    case FrontendMessage::Shake:
        startShake();
        break;
    case FrontendMessage::GoBack:
        showToast(QStringLiteral("返回"));
        break;
    case FrontendMessage::SetVisible:
        setOffered(wParam != 0);
        break;
    case FrontendMessage::SetMappingVisible:
        // Answered once drawn: the caller may take a picture of the screen next.
        m_model.keyMapHidden = wParam == 0;
        // Drawn at once and returned from here, as the update() below would only queue a repaint
        // for after the answer.
        drawNow();
        TestControl::instance().trace(QStringLiteral("frontend"), QStringLiteral("keymapVisible"),
                                      {{QStringLiteral("visible"), !m_model.keyMapHidden}});
        return 1;
    case FrontendMessage::ShowKeyMapLegend:
        m_model.showKeyMap = !m_model.showKeyMap;
        break;
    case FrontendMessage::Quit:
        close();
        break;
    default:
        // VmController::ask() reports a 0 as false, so handled messages return 1.
        return 0;
    }
    update();
    return 1;
}

void FrontendWindow::setOffered(bool offered) {
    // Remembered so that a later placeChanged can decide again with the last wish.
    m_offered = offered;
    if (m_registration)
        m_registration->setVisible(offered);
    updateMapping();
}

// Mapped only inside a host on the screen: mapped at the root, a window manager would frame it
// and list it, and the desktop would show it where the player is not. A host that shows it
// again, or comes onto the screen with it, has it mapped again.
void FrontendWindow::updateMapping() {
    // Before registerWindow() there is no host to be shown in.
    if (!m_host) {
        setVisible(false);
        return;
    }
    m_host->showIfHosted(m_offered, [this](bool shown) {
        setVisible(shown);
        TestControl::instance().trace(QStringLiteral("frontend"), QStringLiteral("placed"),
                                      {{QStringLiteral("shown"), shown}});
    });
}

void FrontendWindow::reloadState() {
    // Both old values are saved before the read replaces them, since the steps below act only on a
    // change.
    const QString previousFront = m_model.state.foreground;
    const int previousVolume = m_model.state.volume;
    m_model.state = m_stateFile.read();
    PackageStore store(m_stateFile);
    m_model.icons.clear();
    for (auto it = m_model.state.packages.constBegin(); it != m_model.state.packages.constEnd(); ++it)
        m_model.icons.insert(it.key(), QPixmap(store.iconPath(it.key())));
    if (m_model.state.foreground != previousFront) {
        m_model.keyMapHidden = false;
        reloadKeyMap();
        applyOrientation();
    }
    // The volume runs to 65535: 32768 shows as 50%, and only 0 itself shows as muted. A hidden
    // window shows no toast, which also covers the first load.
    if (isVisible() && m_model.state.volume != previousVolume)
        showToast(m_model.state.volume ? QStringLiteral("音量 %1%").arg(m_model.state.volume * 100 / 65535)
                                       : QStringLiteral("已静音"));
    update();
}

void FrontendWindow::reloadKeyMap() {
    const QString folder = EditionPaths::keyMapFolder();
    const QString front = m_model.state.foreground;
    // With no app in front the map is emptied, so the last app's keys do not stay on the home
    // screen.
    m_model.keyMap =
        front.isEmpty() || folder.isEmpty() ? KeyMap() : KeyMapReader::read(folder + front + QStringLiteral(".cfg"));
    update();
}

// A portrait game turns the screen: the window takes the frame size upright.
void FrontendWindow::applyOrientation() {
    const bool portrait = m_model.state.packages.value(m_model.state.foreground).orientation == 1;
    // Turned to landscape first, so that a frame configured upright is not laid flat for a
    // portrait game: 960 x 600 and 600 x 960 both give 600 x 960. Other apps get the frame just as
    // configured.
    const QSize landscape = m_frameSize.width() >= m_frameSize.height() ? m_frameSize : m_frameSize.transposed();
    const QSize wanted = portrait ? landscape.transposed() : m_frameSize;
    if (size() != wanted)
        resize(wanted);
}

void FrontendWindow::showToast(const QString &text) {
    m_model.toast = text;
    // Starting a running timer restarts it, so a newer toast gets its full time.
    m_toastTimer.start(kToastMs);
    update();
}

void FrontendWindow::startShake() {
    m_shakeStep = 0;
    m_shakeTimer.start();
    showToast(QStringLiteral("摇一摇"));
}

void FrontendWindow::drawNow() {
    // repaint() paints before it returns, but the X server may not have carried out the drawing
    // yet. Waiting for the reply to any later request on the same connection proves that it has;
    // the reply's content is not needed, and it is ours to free.
    repaint();
    if (xcb_connection_t *c = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr)
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void FrontendWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ScreenPainter::paint(painter, rect(), m_model);
}

void FrontendWindow::keyPressEvent(QKeyEvent *event) {
    const QString key = KeyName::of(event->key(), event->nativeVirtualKey());
    if (key.isEmpty())
        return;
    // A key held down is traced once, while its repeats still reach m_heldKey.
    if (!event->isAutoRepeat())
        TestControl::instance().trace(
            QStringLiteral("frontend"), QStringLiteral("key"),
            {{QStringLiteral("key"), key}, {QStringLiteral("package"), m_model.state.foreground}});
    m_heldKey.press(key, event->nativeScanCode());
}

void FrontendWindow::keyReleaseEvent(QKeyEvent *event) {
    // X11 auto-repeat sends releases while the key is still down; acting on them would make the
    // pressed key flicker.
    if (!event->isAutoRepeat())
        m_heldKey.release();
}

void FrontendWindow::focusInEvent(QFocusEvent *) {
    m_model.focused = true;
    update();
}

void FrontendWindow::focusOutEvent(QFocusEvent *) {
    m_model.focused = false;
    // The key's release will go to whichever window has the focus then, so without this the key
    // would stay pressed here.
    m_heldKey.release();
    update();
}

void FrontendWindow::mousePressEvent(QMouseEvent *) {
    // Clicking into the screen gives the keyboard to the game, also when embedded.
    activateWindow();
    setFocus(Qt::MouseFocusReason);
}

void FrontendWindow::closeEvent(QCloseEvent *event) {
    m_registration.reset();
    const qint64 pid = ::getpid();
    m_stateFile.update([pid](EditionStateData &d) {
        // Another front end may have entered its own pid by now; its entry is left alone.
        if (d.frontendPid == pid) {
            d.frontendPid = 0;
            d.foreground.clear();
        }
    });
    event->accept();
    // Needed because main() turns off quitting when the last window closes.
    QCoreApplication::quit();
}
