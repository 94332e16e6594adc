/*
 * Paints a launcher icon in layers from back to front: a gradient tile, a gloss over its upper
 * half, a translucent emblem, then the glyph with its shadow. paintIcon does the drawing and
 * emblemPath supplies the emblem as a path fitted to a rectangle. Nearly all measures are
 * fractions of the requested size, so the icon keeps its proportions at any resolution.
 */
#include "IconPainter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Alternates between the outer radius and the inner fraction of it, starting at the top because y
// grows downwards. Five points give ten vertices, 36 degrees apart. Only the width sets the
// radius, so the rectangle should be square.
QPainterPath star(const QRectF &r, int points, qreal inner) {
    QPainterPath p;
    const QPointF c = r.center();
    const qreal outer = r.width() / 2;
    for (int i = 0; i < points * 2; ++i) {
        const qreal radius = (i % 2) ? outer * inner : outer;
        const qreal a = -M_PI / 2 + i * M_PI / points;
        const QPointF pt(c.x() + radius * qCos(a), c.y() + radius * qSin(a));
        i ? p.lineTo(pt) : p.moveTo(pt);
    }
    p.closeSubpath();
    return p;
}

QPainterPath emblemPath(int emblem, const QRectF &r) {
    QPainterPath p;
    // The remainder lets any number select a shape: 8 draws the diamond of case 2. The default
    // branch takes 5 and also negative remainders.
    switch (emblem % 6) {
    case 0:
        return star(r, 5, 0.45);
    case 1:
        p.addEllipse(r);
        // With the path's default odd-even fill, the area inside both ellipses stays empty, which
        // makes the ring.
        p.addEllipse(r.adjusted(r.width() * 0.18, r.height() * 0.18, -r.width() * 0.18, -r.height() * 0.18));
        return p;
    case 2:
        p.moveTo(r.center().x(), r.top());
        p.lineTo(r.right(), r.center().y());
        p.lineTo(r.center().x(), r.bottom());
        p.lineTo(r.left(), r.center().y());
        p.closeSubpath();
        return p;
    case 3:
        p.moveTo(r.left(), r.center().y());
        p.cubicTo(r.left() + r.width() * 0.3, r.top(), r.left() + r.width() * 0.7, r.bottom(), r.right(),
                  r.center().y());
        p.lineTo(r.right(), r.bottom());
        p.lineTo(r.left(), r.bottom());
        p.closeSubpath();
        return p;
    case 4:
        p.moveTo(r.center().x(), r.top());
        p.lineTo(r.right(), r.top() + r.height() * 0.2);
        p.cubicTo(r.right(), r.top() + r.height() * 0.7, r.center().x() + r.width() * 0.1, r.bottom(), r.center().x(),
                  r.bottom());
        p.cubicTo(r.center().x() - r.width() * 0.1, r.bottom(), r.left(), r.top() + r.height() * 0.7, r.left(),
                  r.top() + r.height() * 0.2);
        p.closeSubpath();
        return p;
    default:
        p.moveTo(r.left() + r.width() * 0.6, r.top());
        p.lineTo(r.left() + r.width() * 0.15, r.top() + r.height() * 0.58);
        p.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.58);
        p.lineTo(r.left() + r.width() * 0.38, r.bottom());
        p.lineTo(r.left() + r.width() * 0.85, r.top() + r.height() * 0.4);
        p.lineTo(r.left() + r.width() * 0.52, r.top() + r.height() * 0.4);
        p.closeSubpath();
        return p;
    }
}

} // namespace

QImage paintIcon(const IconStyle &style, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF tile(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, style.color.lighter(135));
    fill.setColorAt(1, style.color.darker(125));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, size * 0.2, size * 0.2);

    // Soft light across the top half.
    QLinearGradient gloss(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(gloss);
    painter.drawRoundedRect(QRectF(tile.topLeft(), QSizeF(tile.width(), tile.height() / 2)), size * 0.2, size * 0.2);

    // For size 100 the tile spans 4 to 96 and this rectangle runs from (20, 16) to (80, 76), a
    // square placed slightly above the centre.
    const QRectF emblemRect = tile.adjusted(size * 0.16, size * 0.12, -size * 0.16, -size * 0.2);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawPath(emblemPath(style.emblem, emblemRect));

    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(int(size * 0.42));
    font.setBold(true);
    painter.setFont(font);
    // The shadow is the same glyph, shifted right and down, and has to be drawn before the white
    // one to lie beneath it.
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawText(tile.translated(size * 0.015, size * 0.02), Qt::AlignCenter, style.glyph);
    painter.setPen(Qt::white);
    painter.drawText(tile, Qt::AlignCenter, style.glyph);
    // Finishes painting before the image is returned, so no painter is active on it any more.
    painter.end();
    return image;
}
