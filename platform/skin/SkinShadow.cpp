/*
 * Keeps a shadow window in step with its owner. An event filter on the owner and the compositor's
 * change signal both lead to follow(), which works out afresh whether a shadow is wanted and
 * shows, moves or hides it. The window is made when first needed and then kept.
 */
#include "SkinShadow.h"

#include "SkinImage.h"

#include <CompositorWatch.h>
#include <DropShadowWindow.h>

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <QX11Info>

namespace skin {

SkinShadow::SkinShadow(QWidget *owner, QImage picture, QMargins corner)
    : QObject(owner), m_owner(owner), m_picture(std::move(picture)), m_corner(corner) {
    owner->installEventFilter(this);
    connect(CompositorWatch::instance(), &CompositorWatch::compositingChanged, this, [this] { follow(); });
}

// Defined here because unique_ptr needs the full DropShadowWindow type to delete it, and the
// header only declares it.
SkinShadow::~SkinShadow() = default;

QWidget *SkinShadow::window() const {
    return m_window && m_window->isVisible() ? m_window.get() : nullptr;
}

bool SkinShadow::compositing() {
    return QX11Info::isPlatformX11() && CompositorWatch::instance()->isCompositing();
}

bool SkinShadow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_owner) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
            follow();
            break;
        default:
            break;
        }
    }
    // False lets the owner handle the event as usual.
    return false;
}

void SkinShadow::follow() {
    const bool wanted = m_owner->isVisible() && !m_owner->isMinimized() && !m_picture.isNull() && compositing();
    if (!wanted) {
        if (m_window)
            m_window->hide();
        return;
    }
    if (!m_window) {
        m_window = std::make_unique<DropShadowWindow>(m_owner, [this](QPainter &painter, const QRect &area) {
            SkinImage image;
            image.corner = m_corner;
            image.draw(painter, m_picture, area);
        });
    }
    // A body of 400 by 300 at (100, 100) with corners of 10 gives a shadow of 420 by 320 at (90,
    // 90).
    m_window->showAt(m_owner->geometry().marginsAdded(m_corner));
}

} // namespace skin
