/*
 * Holds what all controls have in common: state that skin attributes set, a rectangle the layout
 * assigns, painting in layers and a basic hit test. Changes reach the window through invalidate
 * for a repaint or needUpdate for a new layout; both do nothing until a window is set. paint draws
 * colour, image, status image, text and border in that order, through virtual steps that
 * subclasses replace. Code that runs during layout or painting reads the stored rectangle
 * directly, while pos() first has the window bring its layout up to date.
 */
#include "Control.h"

#include "Containers.h"
#include "SkinAttributes.h"
#include "SkinImage.h"
#include "SkinWindow.h"

#include <QPainter>
#include <QPainterPath>

namespace skin {

Control::Control() = default;
Control::~Control() = default;

QString Control::className() const {
    return QStringLiteral("ControlUI");
}

Control *Control::getInterface(const QString &name) {
    return name == QLatin1String("Control") ? this : nullptr;
}

void Control::setText(const QString &text) {
    if (m_text == text)
        return;
    m_text = text;
    invalidate();
}

void Control::setVisible(bool visible) {
    if (m_visible == visible)
        return;
    m_visible = visible;
    // A new layout rather than a repaint, because rows and columns leave hidden children out and
    // their siblings move.
    needUpdate();
}

// The flags of the containers above are separate from the control's own: a control on an
// unselected tab page can be visible and still not shown.
bool Control::isShown() const {
    for (const Control *c = this; c; c = c->parent()) {
        if (!c->isVisible())
            return false;
    }
    return true;
}

void Control::setEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    invalidate();
}

QRect Control::pos() const {
    // The layout may move this control through setPos, so m_rect must be read after this call.
    if (m_window)
        m_window->ensureLayout();
    return m_rect;
}

void Control::setPos(const QRect &rect) {
    m_rect = rect;
}

void Control::setFixedWidth(int width) {
    if (m_fixedWidth == width)
        return;
    // Negative widths become 0, which a row reads as "share what is left".
    m_fixedWidth = qMax(0, width);
    needUpdate();
}

void Control::setFixedHeight(int height) {
    if (m_fixedHeight == height)
        return;
    m_fixedHeight = qMax(0, height);
    needUpdate();
}

QSize Control::estimateSize(const QSize &) const {
    return QSize(m_fixedWidth, m_fixedHeight);
}

void Control::setBkImage(const QString &image) {
    if (m_bkImage == image)
        return;
    m_bkImage = image;
    invalidate();
}

void Control::setBkColor(const QColor &color) {
    m_bkColor = color;
    invalidate();
}

void Control::setAttribute(const QString &name, const QString &value) {
    using namespace SkinAttributes;
    if (name == QLatin1String("name")) {
        m_name = value;
    } else if (name == QLatin1String("text")) {
        setText(value);
    } else if (name == QLatin1String("pos")) {
        // Offset for a floating control; the size for every control.
        const QRect r = rect(value);
        // The offset is only stored, for placeFloating to read. The size goes into the same fields
        // as "width" and "height", so whichever attribute is applied last wins.
        m_fixedXY = r.topLeft();
        setFixedWidth(r.width());
        setFixedHeight(r.height());
    } else if (name == QLatin1String("float")) {
        m_float = boolean(value);
    } else if (name == QLatin1String("width")) {
        setFixedWidth(number(value));
    } else if (name == QLatin1String("height")) {
        setFixedHeight(number(value));
    } else if (name == QLatin1String("padding")) {
        m_padding = margins(value);
    } else if (name == QLatin1String("bkimage")) {
        setBkImage(value);
    } else if (name == QLatin1String("bkcolor")) {
        setBkColor(color(value));
    } else if (name == QLatin1String("bordercolor")) {
        m_borderColor = color(value);
    } else if (name == QLatin1String("bordersize")) {
        m_borderSize = value.toInt();
    } else if (name == QLatin1String("borderround")) {
        m_borderRound = size(value);
    } else if (name == QLatin1String("visible")) {
        setVisible(boolean(value));
    } else if (name == QLatin1String("enabled")) {
        setEnabled(boolean(value));
    } else if (name == QLatin1String("mouse")) {
        m_mouseEnabled = boolean(value);
    }
}

void Control::setWindow(SkinWindow *window) {
    m_window = window;
}

void Control::paint(QPainter &painter) {
    const QRect box = m_rect;
    // A control with zero width or height has an invalid rectangle and paints nothing.
    if (!box.isValid())
        return;
    painter.save();
    // Both dimensions must be above 0 for rounding. They are full corner diameters, hence the
    // halves: 8 by 8 gives a radius of 4.
    if (!m_borderRound.isEmpty()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), m_borderRound.width() / 2.0, m_borderRound.height() / 2.0);
        painter.setClipPath(path, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
    } else {
        // Intersecting keeps the clip the parent container set; replacing it would let a child
        // paint outside its parent.
        painter.setClipRect(box, Qt::IntersectClip);
    }
    paintBkColor(painter);
    paintBkImage(painter);
    paintStatusImage(painter);
    paintText(painter);
    paintBorder(painter);
    painter.restore();
}

void Control::paintBkColor(QPainter &painter) {
    if (m_bkColor.isValid() && m_bkColor.alpha() > 0)
        painter.fillRect(m_rect, m_bkColor);
}

void Control::paintBkImage(QPainter &painter) {
    drawImage(painter, m_bkImage);
}

// Empty layers for subclasses: Progress draws its fill in the first, Label its text in the second.
void Control::paintStatusImage(QPainter &) {}
void Control::paintText(QPainter &) {}

void Control::paintBorder(QPainter &painter) {
    if (m_borderSize <= 0 || !m_borderColor.isValid())
        return;
    QPen pen(m_borderColor);
    pen.setWidth(m_borderSize);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const int half = m_borderSize / 2;
    // An outline drawn with a pen reaches one pixel beyond the QRect at the right and bottom,
    // hence the extra 1. With size 1 on a box 100 wide, the rectangle is 99 wide and its sides
    // fall on columns 0 and 99.
    painter.drawRect(m_rect.adjusted(half, half, -half - 1, -half - 1));
}

bool Control::drawImage(QPainter &painter, const QString &imageString) {
    // Pictures come from the window's resources, so without a window there is nothing to draw.
    if (imageString.isEmpty() || !m_window)
        return false;
    const SkinImage image = SkinImage::parse(imageString);
    const QImage picture = m_window->resources().image(image.file);
    if (picture.isNull())
        return false;
    image.draw(painter, picture, m_rect);
    return true;
}

// The enabled flag is not consulted, so a disabled control is still found and covers what lies
// below it.
Control *Control::findControlAt(const QPoint &point) {
    if (!m_visible || !m_mouseEnabled || !m_rect.contains(point))
        return nullptr;
    return this;
}

Control *Control::findByName(const QString &name) {
    // Without the check for an empty name, a search for one would match the first unnamed control.
    return !name.isEmpty() && m_name == name ? this : nullptr;
}

void Control::setHot(bool hot) {
    if (m_hot != hot) {
        m_hot = hot;
        invalidate();
    }
}

void Control::setPushed(bool pushed) {
    if (m_pushed != pushed) {
        m_pushed = pushed;
        invalidate();
    }
}

void Control::invalidate() {
    // Takes the stored rectangle instead of pos(), so asking for a repaint does not set off a
    // layout.
    if (m_window)
        m_window->invalidate(m_rect);
}

void Control::needUpdate() {
    if (m_window)
        m_window->needUpdate();
}

} // namespace skin
