/*
 * Keeps a picture window placed behind an owner window and decides when it may be seen. The bits
 * in m_status hold that decision: create() sets the first ones, and the owner's events, arriving
 * through eventFilter(), and the compositor's signal change them. The shadow follows only while
 * Enabled is set and DisabledByComposition is not. redraw() computes the centring offset, which
 * placeFor() reuses when the owner merely moves. create() must come first, since the event
 * handling relies on the window it makes.
 */
#include "CWndShadow.h"

#include "SkinPngImage.h"

#include <CompositorWatch.h>
#include <DropShadowWindow.h>

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace {

bool compositionAvailable() {
    return CompositorWatch::instance()->isCompositing();
}

} // namespace

CWndShadow::CWndShadow() {
    SkinPngImage picture;
    if (picture.load(5026, QStringLiteral("png")))
        m_picture = picture.image(); // premultiplied: each colour channel times alpha / 255
}

// Defined here because unique_ptr needs the complete DropShadowWindow type, which the header only
// declares.
CWndShadow::~CWndShadow() = default;

QWidget *CWndShadow::shadowWindow() const {
    return m_window.get();
}

void CWndShadow::create(QWidget *owner) {
    m_owner = owner;
    m_window = std::make_unique<DropShadowWindow>(owner, [this](QPainter &painter, const QRect &) {
        // Source mode replaces the pixels with their alpha instead of blending over what was
        // there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), m_picture);
    });
    m_window->setObjectName(QStringLiteral("QuillShadowWnd"));
    m_status = Enabled;
    // Has to be settled before show(), which reads these bits to choose between drawing and
    // hiding.
    if (!compositionAvailable())
        m_status |= DisabledByComposition;
    show(owner);
    owner->installEventFilter(this);
    connect(CompositorWatch::instance(), &CompositorWatch::compositingChanged, this, &CWndShadow::compositionChanged);
}

void CWndShadow::compositionChanged(bool compositing) {
    // Clearing the bit is enough here: show() sets ShadowVisible again if the owner can be seen.
    if (compositing) {
        m_status &= ~quint32(DisabledByComposition);
    } else {
        // Without a compositor the picture's see-through pixels would be drawn black.
        m_status |= DisabledByComposition;
        m_status &= ~quint32(ShadowVisible);
    }
    if (m_owner)
        show(m_owner);
}

// A value outside the range is refused, not clamped, and the field keeps its old value.
bool CWndShadow::store(int *field, int value, int low, int high) {
    if (value < low || value > high)
        return false;
    *field = value;
    if (visible())
        redraw();
    return true;
}

bool CWndShadow::setSize(int size) {
    return store(&m_size, size, -20, 20);
}

bool CWndShadow::setSharpness(int sharpness) {
    return store(&m_sharpness, sharpness, 0, 20);
}

bool CWndShadow::setDarkness(int darkness) {
    return store(&m_darkness, darkness, 0, 255);
}

bool CWndShadow::setPosition(int x, int y) {
    // x is checked before y is stored, and a bad y stops the && before x is stored, so a refused
    // position changes neither offset.
    if (x < -20 || x > 20)
        return false;
    return store(&m_yOffset, y, -20, 20) && store(&m_xOffset, x, -20, 20);
}

void CWndShadow::setColor(const QColor &color) {
    m_color = color;
    if (visible())
        redraw();
}

bool CWndShadow::followsOwner() const {
    return (m_status & Enabled) && !(m_status & DisabledByComposition);
}

// Only adds visibility bits and never clears one; callers that want the shadow gone clear
// ShadowVisible themselves first.
void CWndShadow::show(QWidget *owner) {
    if (followsOwner() && owner->isVisible()) {
        m_status |= OwnerVisible;
        if (!(owner->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
            m_status |= ShadowVisible;
    }
    if (!m_window)
        return;
    if (visible() && followsOwner()) {
        redraw();
    } else {
        m_window->hide();
    }
}

void CWndShadow::exitSizeMove() {
    if (visible())
        redraw();
}

// An owner of 600 by 400 at (100, 100) with a picture of 640 by 440 has offset (-20, -20), so with
// m_size 0 the shadow starts at (80, 80).
QPoint CWndShadow::placeFor(const QWidget *owner) const {
    return owner->frameGeometry().topLeft() + m_pictureOffset - QPoint(m_size, m_size);
}

void CWndShadow::redraw() {
    if (!m_owner || !m_window || !followsOwner())
        return;
    m_size = 0;
    const QRect owner = m_owner->frameGeometry();
    // Centred on the owner: a picture 40 pixels larger shows 20 pixels beyond each edge.
    m_pictureOffset = QPoint((owner.width() - m_picture.width()) / 2, (owner.height() - m_picture.height()) / 2);
    m_window->showAt(QRect(placeFor(m_owner), m_picture.size()));
    m_window->update();
}

void CWndShadow::ownerResized() {
    if (!followsOwner() || !m_owner)
        return;
    const QSize size = m_owner->size();
    if (m_owner->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        // With the bit cleared, the resize that restores the owner takes the branch below that
        // shows the shadow again.
        m_status &= ~quint32(ShadowVisible);
        m_window->hide();
    } else if (m_owner->isVisible()) {
        m_status |= OwnerVisible;
        if (!visible()) {
            m_status |= ShadowVisible;
            redraw();
        } else if (size.width() <= m_lastSize.width() && size.height() <= m_lastSize.height()) {
            // Going from 600 by 400 to 500 by 400 redraws at once; growing to 600 by 500 waits for
            // the paint event.
            redraw();
        } else {
            // A larger owner repaints first; the shadow follows at that paint.
            m_updatePending = true;
        }
    }
    m_lastSize = size;
}

void CWndShadow::ownerShown(bool shown) {
    if (!followsOwner() || !m_owner)
        return;
    if (shown) {
        m_status |= OwnerVisible | ShadowVisible;
        // The shadow is shown now and placed once more at the owner's next paint.
        m_updatePending = true;
        show(m_owner);
    } else {
        m_status &= ~quint32(ShadowVisible | OwnerVisible);
        m_window->hide();
    }
}

bool CWndShadow::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_owner)
        return false;
    switch (event->type()) {
    case QEvent::Move:
        // A move leaves the sizes alone, so the stored offset still holds and no redraw is needed.
        if (visible())
            m_window->move(placeFor(m_owner));
        break;
    case QEvent::WindowActivate:
        // A window manager raised the owner: the shadow goes back below it.
        m_window->stackBelowOwner();
        break;
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        ownerResized();
        break;
    case QEvent::Paint:
        if (m_updatePending) {
            m_updatePending = false;
            redraw();
        }
        break;
    case QEvent::Show:
        ownerShown(true);
        break;
    case QEvent::Hide:
        ownerShown(false);
        break;
    case QEvent::Destroy:
        m_window.reset();
        break;
    default:
        break;
    }
    // The owner still has to receive each event, so none is filtered out.
    return false;
}
