#include "EmulatorWindow.h"
#include "NativeWindowProbe.h"
#include "PlayerGeometry.h"

#include <QWidget>
#include <QWindow>

QString EmulatorWindow::title() {
    return QStringLiteral("Vemuro 应用播放器");
}

EmulatorWindow::~EmulatorWindow() {
    release();
}

bool EmulatorWindow::find() {
    const win::WindowHandle handle = win::WindowDirectory::findByTitle(title());
    if (!handle)
        return false;
    const auto entry = win::WindowDirectory::entry(handle);
    if (!entry || !entry->nativeId)
        return false;
    const auto size = NativeWindowProbe::clientSize(entry->nativeId);
    if (!size)
        return false;
    m_handle = handle;
    m_nativeId = entry->nativeId;
    m_clientSize = *size;
    return true;
}

void EmulatorWindow::embedInto(QWidget *host) {
    if (!m_nativeId || m_container)
        return;
    host->winId(); // the host needs its native window before it can take a child
    m_window = QWindow::fromWinId(WId(m_nativeId));
    m_container = QWidget::createWindowContainer(m_window, host);
    // The keyboard reaches the front end through the front end itself (switchTo), never
    // through Qt giving focus to a window of another process.
    m_container->setFocusPolicy(Qt::NoFocus);
    place(clientSize());
}

bool EmulatorWindow::dropIfGone() {
    if (!m_nativeId || NativeWindowProbe::clientSize(m_nativeId))
        return false;
    // Gone with its process: nothing to hand back.
    m_window.clear();
    delete m_container;
    m_handle = 0;
    m_nativeId = 0;
    return true;
}

QSize EmulatorWindow::clientSize() {
    if (const auto size = NativeWindowProbe::clientSize(m_nativeId))
        m_clientSize = *size;
    return m_clientSize;
}

void EmulatorWindow::place(const QSize &size) {
    if (!m_container)
        return;
    m_container->setGeometry(QRect(PlayerGeometry::viewOrigin(), size));
    m_container->show();
    m_container->raise();
}

void EmulatorWindow::showIfOffered() {
    if (!m_container || NativeWindowProbe::isMapped(m_nativeId))
        return;
    const auto entry = win::WindowDirectory::entry(m_handle);
    if (entry && entry->visible && entry->nativeId == m_nativeId)
        NativeWindowProbe::map(m_nativeId);
}

std::optional<int> EmulatorWindow::topOffsetIn(QWidget *host) const {
    const auto at = NativeWindowProbe::positionIn(m_nativeId, quint64(host->winId()));
    return at ? std::optional<int>(at->y()) : std::nullopt;
}

void EmulatorWindow::putBackIn(QWidget *host) {
    if (const auto at = NativeWindowProbe::positionIn(m_nativeId, quint64(host->winId())))
        NativeWindowProbe::moveBy(m_nativeId, PlayerGeometry::viewOrigin() - *at);
}

bool EmulatorWindow::isForeground() const {
    return NativeWindowProbe::hasInputFocus(m_nativeId);
}

void EmulatorWindow::switchTo() const {
    if (!m_handle)
        return;
    NativeWindowProbe::giveInputFocus(m_nativeId);
    win::WindowDirectory::setForeground(m_handle);
}

void EmulatorWindow::release() {
    if (m_window && NativeWindowProbe::clientSize(m_nativeId)) {
        m_window->hide();
        m_window->setParent(nullptr);
    }
    delete m_container;
}
