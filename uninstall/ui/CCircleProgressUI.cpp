/*
 * Draws a ring gauge from three skin pictures. SetCircleValue() turns a value into an angle and
 * rebuilds m_work, in which the front picture covers the back one inside a pie-shaped region;
 * painting then copies m_work and adds the pointer and the percentage. The rectangle set by
 * UpdateCircleRect() places the ring, the pointer and the text, so that call belongs before the
 * first value. Pictures load once the control has a window, and again when a picture attribute is
 * set.
 */
#include "CCircleProgressUI.h"

#include <skin/SkinWindow.h>

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace skin {

namespace {

constexpr double kPi = 3.1415926;
// At value 0 the pointer stands just right of the bottom middle.
constexpr double kPointerOffsetDegrees = 87.0;

double tangent(double degrees) {
    return std::tan(degrees * kPi / 180.0);
}

QImage picture(SkinWindow *window, const QString &name) {
    if (!window || name.isEmpty())
        return {};
    return window->resources().image(name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QString CCircleProgressUI::className() const {
    return QStringLiteral("CircleProgressUI");
}

Control *CCircleProgressUI::getInterface(const QString &name) {
    return name == QLatin1String("CirPress") ? this : Label::getInterface(name);
}

void CCircleProgressUI::SetCircleValue(int value) {
    // A value past the end shows the full ring, never a second lap.
    value = std::min(value, maxValue());
    const int range = maxValue() - minValue();
    // With a range of 0 to 100, the value 25 gives 90 degrees; an empty range gives 0 instead of
    // dividing by zero.
    m_angle = range != 0 ? float(value) / float(range) * 360.0f : 0.0f;
    rebuildWorkPicture();
    Progress::setValue(value);
    if (isShown() && window()) {
        const int w = m_pointer.width();
        const int h = m_pointer.height();
        // The pointer overhangs the ring, so the repaint area grows by its full size on each side
        // and covers both its old and its new place.
        window()->invalidate(m_drawingRect.adjusted(-w, -h, w, h));
    }
}

void CCircleProgressUI::UpdateCircleRect() {
    const QSize size = m_layoutSize.isEmpty() ? QSize(fixedWidth(), fixedHeight()) : m_layoutSize;
    m_drawingRect = QRect(fixedXY(), size);
    Progress::setPos(m_drawingRect);
    invalidate();
}

QPoint CCircleProgressUI::pointerCentre() const {
    // The y axis points down, so growing angles run clockwise: in a 100 x 100 box at the origin,
    // angle 90 gives phi 177, radius 46 and the point (4, 52).
    const double phi = (double(m_angle) + kPointerOffsetDegrees) * kPi / 180.0;
    const int w = m_drawingRect.width();
    const int h = m_drawingRect.height();
    const int radius = w / 2 - 4;
    return QPoint(int(m_drawingRect.x() + w / 2 + std::cos(phi) * radius),
                  int(m_drawingRect.y() + h / 2 + std::sin(phi) * radius));
}

QRect CCircleProgressUI::valueTextRect() const {
    const QMargins pad = textPadding();
    const QPoint origin = m_drawingRect.topLeft();
    // QRect's second corner is inclusive, hence the -1: padding 10, 20, 60, 40 gives a box 50 wide
    // and 20 high.
    return QRect(origin + QPoint(pad.left(), pad.top()), origin + QPoint(pad.right() - 1, pad.bottom() - 1));
}

QPolygon CCircleProgressUI::sectorPolygon(unsigned e, int width, int height) {
    const int W = width;
    const int H = height;
    // d serves for vertical offsets too, so the box is taken to be square. For e = 30 in 100 x
    // 100, d is 50 and the polygon is (50,50), (50,100), (21,100). From 45 degrees on, the corners
    // already passed are added, leading back to the bottom middle.
    const int d = W / 2;
    const double a = e;
    QPolygon p;
    p << QPoint(d, H / 2);
    if (e < 45)
        p << QPoint(d, H) << QPoint(int(d - tangent(a) * d), H);
    else if (e < 90)
        p << QPoint(0, int(d + tangent(90 - a) * d)) << QPoint(0, H) << QPoint(d, H);
    else if (e < 135)
        p << QPoint(0, int(d - tangent(a - 90) * d)) << QPoint(0, H) << QPoint(d, H);
    else if (e < 180)
        p << QPoint(int(tangent(a - 135) * d), 0) << QPoint(0, 0) << QPoint(0, H) << QPoint(d, H);
    else if (e < 225)
        p << QPoint(int(d + tangent(a - 180) * d), 0) << QPoint(0, 0) << QPoint(0, H) << QPoint(d, H);
    else if (e < 270)
        p << QPoint(W, int(tangent(a - 225) * d)) << QPoint(W, 0) << QPoint(0, 0) << QPoint(0, H) << QPoint(d, H);
    else if (e < 315)
        p << QPoint(W, int(d + tangent(a - 270) * d)) << QPoint(W, 0) << QPoint(0, 0) << QPoint(0, H) << QPoint(d, H);
    else
        p << QPoint(int(d + tangent(360 - a) * d), H) << QPoint(W, H) << QPoint(W, 0) << QPoint(0, 0) << QPoint(0, H)
          << QPoint(d, H);
    return p;
}

void CCircleProgressUI::setAttribute(const QString &name, const QString &value) {
    if (name == QLatin1String("forntimage")) {
        m_frontName = value;
    } else if (name == QLatin1String("backimage")) {
        m_backName = value;
    } else if (name == QLatin1String("pointimage")) {
        m_pointerName = value;
    } else {
        Progress::setAttribute(name, value);
        return;
    }
    loadPictures();
}

void CCircleProgressUI::setWindow(SkinWindow *window) {
    // Compared before the base call, which may change what window() returns.
    const bool changed = window != this->window();
    Progress::setWindow(window);
    // The skin's attributes come before the control joins its window.
    if (changed)
        loadPictures();
}

void CCircleProgressUI::setPos(const QRect &rect) {
    // The layout's size is remembered for the next UpdateCircleRect(), while its position is
    // dropped in favour of m_drawingRect.
    m_layoutSize = rect.size();
    Progress::setPos(m_drawingRect);
}

void CCircleProgressUI::paint(QPainter &painter) {
    // No clip to the control's rectangle: the pointer rides half outside it.
    painter.save();
    if (!borderRound().isEmpty()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(m_drawingRect), borderRound().width() / 2.0, borderRound().height() / 2.0);
        painter.setClipPath(path, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
    }
    paintBkColor(painter);
    paintBkImage(painter);
    paintStatusImage(painter);
    paintText(painter);
    paintBorder(painter);
    painter.restore();
}

void CCircleProgressUI::paintStatusImage(QPainter &painter) {
    if (!m_work.isNull())
        painter.drawImage(m_drawingRect.topLeft(), m_work);
    if (!m_pointer.isNull()) {
        const QPoint centre = pointerCentre();
        painter.drawImage(centre - QPoint(m_pointer.width() / 2, m_pointer.height() / 2), m_pointer);
    }
    painter.setFont(font());
    painter.setPen(currentTextColor());
    // The width of 2 pads a single digit, so 7 prints as " 7%".
    painter.drawText(valueTextRect(), textStyle() | Qt::TextSingleLine, QString::asprintf("%2d%%", value()));
}

void CCircleProgressUI::loadPictures() {
    if (!window())
        return;
    const QImage front = picture(window(), m_frontName);
    // Compared while m_front still holds the old picture. With an unchanged size the current ring
    // stays until the next value.
    if (front.size() != m_front.size() || m_work.isNull()) {
        m_work = front.isNull() ? QImage() : QImage(front.size(), QImage::Format_ARGB32_Premultiplied);
        m_work.fill(Qt::transparent);
    }
    m_front = front;
    m_back = picture(window(), m_backName);
    m_pointer = picture(window(), m_pointerName);
}

void CCircleProgressUI::rebuildWorkPicture() {
    if (m_work.isNull())
        return;
    const double a = m_angle;
    const QSize size = m_drawingRect.isEmpty() ? m_work.size() : m_drawingRect.size();
    // Values below the minimum have no sector; the end of the range fills the whole ring.
    QRegion filled(QRect(QPoint(0, 0), size));
    // The negated test also lets a NaN angle in here, where it becomes 0; converting it, or a
    // negative angle such as -5, directly to unsigned would be undefined.
    if (!(a >= 360.0)) {
        const unsigned e = std::isfinite(a) && a > 0 ? unsigned(a) : 0;
        filled = QRegion(sectorPolygon(e, size.width(), size.height()), Qt::WindingFill);
    }
    m_work.fill(Qt::transparent);
    QPainter p(&m_work);
    // Source mode replaces pixels together with their alpha, so transparent parts of the front
    // picture do not let the back one show through.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!m_back.isNull())
        p.drawImage(0, 0, m_back);
    p.setClipRegion(filled);
    p.drawImage(0, 0, m_front);
}

} // namespace skin
