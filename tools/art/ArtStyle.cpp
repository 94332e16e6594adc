/*
 * Draws a set of small vector symbols, a logo and centred text with a caller's QPainter. The
 * symbols take their scale from the shorter side of the box and are placed around its centre, so
 * they keep their shape in a box of any proportions. Line widths have a lower limit that keeps
 * strokes visible at small sizes. The functions change the painter's pen, brush or font and mostly
 * leave them changed, so each sets what it needs and callers cannot rely on earlier settings.
 * Coordinates grow downwards, while Qt's arc angles run counter-clockwise from three o'clock.
 */
#include "ArtStyle.h"

#include <QFont>
#include <QPainterPath>
#include <QtMath>

namespace ArtStyle {
namespace {
// Round caps reach half the pen width beyond the end points, so a symbol is slightly larger than
// its coordinates suggest.
QPen stroke(const QColor &c, qreal width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The length that all proportions are multiplied by: a 40 x 20 box gives 20.
qreal unit(const QRectF &box) {
    return qMin(box.width(), box.height());
}

// An outlined rounded body; leaves the painter ready to fill its details in the same colour.
void outlinedBody(QPainter &p, const QRectF &body, const QColor &c, qreal penWidth, qreal radius) {
    p.setPen(stroke(c, penWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}
} // namespace

void close(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QRectF r(box.center().x() - u * 0.28, box.center().y() - u * 0.28, u * 0.56, u * 0.56);
    // Below a unit of about 14 the limit takes over: at 10 the fraction would give 1.1, and 1.5 is
    // used.
    p.setPen(stroke(c, qMax(1.5, u * 0.11)));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void minus(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    p.setPen(stroke(c, qMax(1.5, u * 0.11)));
    p.drawLine(QPointF(box.center().x() - u * 0.3, box.center().y()),
               QPointF(box.center().x() + u * 0.3, box.center().y()));
}

// Sixteen points, 22.5 degrees apart, alternate between radius 0.5 and 0.38 of the unit, which
// gives eight pointed teeth.
void gear(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    QPainterPath teeth;
    const int n = 8;
    for (int i = 0; i < n * 2; ++i) {
        const qreal a = M_PI * i / n;
        const qreal r = (i % 2 == 0) ? u * 0.5 : u * 0.38;
        const QPointF pt(o.x() + r * qCos(a), o.y() + r * qSin(a));
        i == 0 ? teeth.moveTo(pt) : teeth.lineTo(pt);
    }
    teeth.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(o, u * 0.16, u * 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The hole is cut out of the path rather than painted over, so the background shows through
    // and no second colour is needed.
    p.drawPath(teeth.subtracted(hole));
}

void chevron(QPainter &p, const QRectF &box, const QColor &c, bool pointsRight) {
    const qreal u = unit(box);
    // The sign mirrors the shape. With a unit of 100, pointing right puts the ends at x -14 and
    // the tip at +14; pointing left swaps them.
    const qreal dx = u * 0.14 * (pointsRight ? 1 : -1);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(2.0, u * 0.1)));
    p.setBrush(Qt::NoBrush);
    const QPointF pts[3] = {{o.x() - dx, o.y() - u * 0.26}, {o.x() + dx, o.y()}, {o.x() - dx, o.y() + u * 0.26}};
    p.drawPolyline(pts, 3);
}

// The cross and buttons are painted over the body in the hole colour, so they look like openings
// only when it matches the background.
void gamepad(QPainter &p, const QRectF &box, const QColor &c, const QColor &hole) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    QPainterPath body;
    body.addRoundedRect(QRectF(o.x() - u * 0.48, o.y() - u * 0.26, u * 0.96, u * 0.52), u * 0.24, u * 0.24);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body);
    p.setBrush(hole);
    // Half the thickness of the cross: its bars are 5a long and 2a thick, or 0.3 and 0.12 of the
    // unit, and share one centre.
    const qreal a = u * 0.06;
    p.drawRect(QRectF(o.x() - u * 0.3 - a * 2.5, o.y() - a, a * 5, a * 2));
    p.drawRect(QRectF(o.x() - u * 0.3 - a, o.y() - a * 2.5, a * 2, a * 5));
    p.drawEllipse(QPointF(o.x() + u * 0.22, o.y() - u * 0.07), a * 1.2, a * 1.2);
    p.drawEllipse(QPointF(o.x() + u * 0.34, o.y() + u * 0.07), a * 1.2, a * 1.2);
}

void bag(QPainter &p, const QRectF &box, const QColor &c, const QColor &hole) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    const QRectF body(o.x() - u * 0.36, o.y() - u * 0.18, u * 0.72, u * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(body, u * 0.08, u * 0.08);
    p.setPen(stroke(c, qMax(1.5, u * 0.08)));
    p.setBrush(Qt::NoBrush);
    // drawArc() takes sixteenths of a degree. Starting at 0 and spanning 180 degrees draws the
    // upper half of the ellipse, a handle whose ends meet the top edge of the body.
    p.drawArc(QRectF(o.x() - u * 0.18, o.y() - u * 0.42, u * 0.36, u * 0.46), 0, 180 * 16);
    p.setPen(stroke(hole, qMax(1.5, u * 0.07)));
    // From 180 degrees onwards the same span gives the lower half, a curve that hangs down across
    // the body.
    p.drawArc(QRectF(o.x() - u * 0.16, o.y() - u * 0.12, u * 0.32, u * 0.3), 180 * 16, 180 * 16);
}

void plusCircle(QPainter &p, const QRectF &box, const QColor &c, const QColor &sign) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(o, u * 0.5, u * 0.5);
    // The pen must change after the disc is filled; the sign would vanish if it had the same
    // colour as the disc.
    p.setPen(stroke(sign, qMax(2.0, u * 0.1)));
    p.drawLine(QPointF(o.x() - u * 0.24, o.y()), QPointF(o.x() + u * 0.24, o.y()));
    p.drawLine(QPointF(o.x(), o.y() - u * 0.24), QPointF(o.x(), o.y() + u * 0.24));
}

void play(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    // The tip reaches 0.42 to the right but the back edge only 0.3 to the left. The shift brings
    // the triangle's centre of mass closer to the middle of the box.
    const QPointF pts[3] = {
        {o.x() - u * 0.3, o.y() - u * 0.42}, {o.x() + u * 0.42, o.y()}, {o.x() - u * 0.3, o.y() + u * 0.42}};
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(pts, 3);
}

void download(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.5, u * 0.14)));
    p.drawLine(QPointF(o.x(), o.y() - u * 0.42), QPointF(o.x(), o.y() + u * 0.16));
    // The arrowhead's tip lies slightly below the end of the shaft, so the round strokes merge
    // into one point. The separate line beneath it is the tray.
    const QPointF head[3] = {
        {o.x() - u * 0.28, o.y() - u * 0.08}, {o.x(), o.y() + u * 0.2}, {o.x() + u * 0.28, o.y() - u * 0.08}};
    p.drawPolyline(head, 3);
    p.drawLine(QPointF(o.x() - u * 0.42, o.y() + u * 0.44), QPointF(o.x() + u * 0.42, o.y() + u * 0.44));
}

void upArrow(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.5, u * 0.13)));
    p.drawLine(QPointF(o.x(), o.y() + u * 0.4), QPointF(o.x(), o.y() - u * 0.36));
    // The head's tip is just 0.02 of the unit above the shaft's end, which hides the join.
    const QPointF head[3] = {
        {o.x() - u * 0.3, o.y() - u * 0.06}, {o.x(), o.y() - u * 0.38}, {o.x() + u * 0.3, o.y() - u * 0.06}};
    p.drawPolyline(head, 3);
}

void check(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.5, u * 0.12)));
    p.setBrush(Qt::NoBrush);
    // The short stroke falls to the lowest point and the long one rises from there; a single
    // polyline gives the corner a round join.
    const QPointF pts[3] = {
        {o.x() - u * 0.28, o.y()}, {o.x() - u * 0.08, o.y() + u * 0.2}, {o.x() + u * 0.3, o.y() - u * 0.22}};
    p.drawPolyline(pts, 3);
}

void phone(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    const QRectF body(o.x() - u * 0.28, o.y() - u * 0.46, u * 0.56, u * 0.92);
    outlinedBody(p, body, c, qMax(1.2, u * 0.09), u * 0.1);
    // Filled without an outline, because outlinedBody() has left the pen off and the brush in the
    // symbol's colour.
    p.drawEllipse(QPointF(o.x(), body.bottom() - u * 0.14), u * 0.06, u * 0.06);
}

void qrMark(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QRectF r(box.center().x() - u * 0.45, box.center().y() - u * 0.45, u * 0.9, u * 0.9);
    // The symbol is laid out on a grid of 7 x 7 cells: the finder squares take three cells each,
    // which leaves one free column and row between them.
    const qreal cell = r.width() / 7;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Three finder squares and a few data cells.
    for (const QPointF &corner :
         {r.topLeft(), QPointF(r.right() - 3 * cell, r.top()), QPointF(r.left(), r.bottom() - 3 * cell)}) {
        // Subtracting the inner square leaves a frame 0.6 cells thick (3 - 2 * 0.6 = 1.8), and the
        // single cell drawn next sits in its middle.
        QPainterPath finder;
        finder.addRect(QRectF(corner, QSizeF(3 * cell, 3 * cell)));
        QPainterPath inner;
        inner.addRect(QRectF(corner + QPointF(cell * 0.6, cell * 0.6), QSizeF(cell * 1.8, cell * 1.8)));
        p.drawPath(finder.subtracted(inner));
        p.drawRect(QRectF(corner + QPointF(cell, cell), QSizeF(cell, cell)));
    }
    // Column and row of each data cell. They stay in columns 4 to 6 and rows 3 to 6, clear of the
    // three finder squares.
    for (const QPoint &d : {QPoint(4, 4), QPoint(5, 5), QPoint(6, 4), QPoint(4, 6), QPoint(6, 6), QPoint(5, 3)})
        p.drawRect(QRectF(r.left() + d.x() * cell, r.top() + d.y() * cell, cell, cell));
}

void keyboard(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    const QRectF body(o.x() - u * 0.46, o.y() - u * 0.28, u * 0.92, u * 0.56);
    outlinedBody(p, body, c, qMax(1.2, u * 0.06), u * 0.06);
    // Keys are 0.1 wide at steps of 0.13, so gaps of 0.03 of the unit remain between them. They
    // are filled with the brush set by outlinedBody().
    const qreal k = u * 0.1;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 6; ++col)
            p.drawRect(QRectF(body.left() + u * 0.09 + col * u * 0.13, body.top() + u * 0.09 + row * u * 0.14, k, k));
    // The space bar starts 0.22 from the left and is 0.48 wide in a body of 0.92, which leaves
    // 0.22 on the right and centres it.
    p.drawRect(QRectF(body.left() + u * 0.22, body.bottom() - u * 0.16, u * 0.48, k));
}

void camera(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.2, u * 0.07)));
    p.setBrush(Qt::NoBrush);
    // The lens has to be drawn before outlinedBody(), which switches the pen off and the brush on;
    // afterwards it would come out as a solid disc. The block on top of the body relies on that
    // change.
    p.drawEllipse(QPointF(o.x(), o.y() + u * 0.04), u * 0.16, u * 0.16);
    outlinedBody(p, QRectF(o.x() - u * 0.44, o.y() - u * 0.26, u * 0.88, u * 0.6), c, qMax(1.2, u * 0.07), u * 0.08);
    p.drawRect(QRectF(o.x() - u * 0.16, o.y() - u * 0.38, u * 0.32, u * 0.12));
}

// The cone is followed by one of three signs: a cross when muted, a plus, or two sound waves.
// muted wins when both flags are set.
void speaker(QPainter &p, const QRectF &box, const QColor &c, bool muted, bool plus) {
    const qreal u = unit(box);
    // The working centre moves left to leave room for the sign on the right; all later coordinates
    // are relative to it.
    const QPointF o = box.center() - QPointF(u * 0.16, 0);
    const QPointF cone[6] = {{o.x() - u * 0.26, o.y() - u * 0.12}, {o.x() - u * 0.1, o.y() - u * 0.12},
                             {o.x() + u * 0.1, o.y() - u * 0.3},   {o.x() + u * 0.1, o.y() + u * 0.3},
                             {o.x() - u * 0.1, o.y() + u * 0.12},  {o.x() - u * 0.26, o.y() + u * 0.12}};
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(cone, 6);
    p.setPen(stroke(c, qMax(1.2, u * 0.07)));
    p.setBrush(Qt::NoBrush);
    if (muted) {
        p.drawLine(QPointF(o.x() + u * 0.22, o.y() - u * 0.12), QPointF(o.x() + u * 0.46, o.y() + u * 0.12));
        p.drawLine(QPointF(o.x() + u * 0.22, o.y() + u * 0.12), QPointF(o.x() + u * 0.46, o.y() - u * 0.12));
    } else if (plus) {
        p.drawLine(QPointF(o.x() + u * 0.22, o.y()), QPointF(o.x() + u * 0.46, o.y()));
        p.drawLine(QPointF(o.x() + u * 0.34, o.y() - u * 0.12), QPointF(o.x() + u * 0.34, o.y() + u * 0.12));
    } else {
        for (int i = 1; i <= 2; ++i) {
            // Radii of 0.16 and 0.32 around the cone's mouth, each spanning 45 degrees above and
            // below the horizontal.
            const qreal r = u * 0.16 * i;
            p.drawArc(QRectF(o.x() + u * 0.1 - r, o.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
        }
    }
}

void backArrow(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.5, u * 0.09)));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(o.x() - u * 0.34, o.y() - u * 0.1);
    path.lineTo(o.x() + u * 0.14, o.y() - u * 0.1);
    // Starts at the top of the circle, exactly where the line ended, and turns clockwise by 180
    // degrees to its bottom. A different start angle would make arcTo() add a connecting line.
    path.arcTo(QRectF(o.x() - u * 0.06, o.y() - u * 0.1, u * 0.4, u * 0.4), 90, -180);
    path.lineTo(o.x() - u * 0.14, o.y() + u * 0.3);
    p.drawPath(path);
    const QPointF head[3] = {{o.x() - u * 0.18, o.y() - u * 0.28},
                             {o.x() - u * 0.36, o.y() - u * 0.1},
                             {o.x() - u * 0.18, o.y() + u * 0.08}};
    p.drawPolyline(head, 3);
}

void rotateArrow(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.5, u * 0.08)));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(o.x() - u * 0.3, o.y() - u * 0.3, u * 0.6, u * 0.6);
    // Runs from 60 to 340 degrees and leaves an 80 degree gap on the right side.
    p.drawArc(ring, 60 * 16, 280 * 16);
    // The point of the ring at 60 degrees, where the arc begins. The sine is subtracted because y
    // grows downwards.
    const QPointF tip(o.x() + u * 0.3 * qCos(M_PI / 3), o.y() - u * 0.3 * qSin(M_PI / 3));
    const QPointF head[3] = {tip + QPointF(-u * 0.2, -u * 0.02), tip, tip + QPointF(-u * 0.02, u * 0.2)};
    p.drawPolyline(head, 3);
}

void fullScreen(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QRectF r(box.center().x() - u * 0.34, box.center().y() - u * 0.34, u * 0.68, u * 0.68);
    const qreal l = u * 0.22;
    p.setPen(stroke(c, qMax(1.5, u * 0.08)));
    for (const QPointF &corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        // Both arms point inwards: a corner left of the centre draws to the right, one above the
        // centre draws downwards.
        const qreal dx = corner.x() < r.center().x() ? l : -l;
        const qreal dy = corner.y() < r.center().y() ? l : -l;
        p.drawLine(corner, corner + QPointF(dx, 0));
        p.drawLine(corner, corner + QPointF(0, dy));
    }
}

void question(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.2, u * 0.07)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(o, u * 0.4, u * 0.4);
    QPainterPath hook;
    // Moves to the start of the arc without drawing; arcTo() alone would first connect it to the
    // path's origin.
    hook.arcMoveTo(QRectF(o.x() - u * 0.14, o.y() - u * 0.26, u * 0.28, u * 0.26), 160);
    // Sweeping clockwise from 160 by 250 degrees ends at -90, the bottom of the ellipse, which
    // lies on the vertical axis, so the stem continues straight down.
    hook.arcTo(QRectF(o.x() - u * 0.14, o.y() - u * 0.26, u * 0.28, u * 0.26), 160, -250);
    hook.lineTo(o.x(), o.y() + u * 0.08);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(o.x(), o.y() + u * 0.22), u * 0.05, u * 0.05);
}

void trash(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(stroke(c, qMax(1.2, u * 0.07)));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(o.x() - u * 0.36, o.y() - u * 0.26), QPointF(o.x() + u * 0.36, o.y() - u * 0.26));
    p.drawRect(QRectF(o.x() - u * 0.1, o.y() - u * 0.38, u * 0.2, u * 0.12));
    // The can narrows from 0.56 at the top to 0.44 at the bottom. As a polyline it stays open at
    // the top, below the lid line.
    const QPointF can[4] = {{o.x() - u * 0.28, o.y() - u * 0.2},
                            {o.x() - u * 0.22, o.y() + u * 0.4},
                            {o.x() + u * 0.22, o.y() + u * 0.4},
                            {o.x() + u * 0.28, o.y() - u * 0.2}};
    p.drawPolyline(can, 4);
    p.drawLine(QPointF(o.x(), o.y() - u * 0.1), QPointF(o.x(), o.y() + u * 0.28));
}

void square(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    p.setPen(stroke(c, qMax(1.5, u * 0.09)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(box.center().x() - u * 0.26, box.center().y() - u * 0.26, u * 0.52, u * 0.52));
}

void shakePhone(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    // phone() draws around the centre of its box, so the origin moves there first and the tilt
    // turns the phone in place. Restoring brings back the upright coordinates that the arcs need.
    p.save();
    p.translate(o);
    p.rotate(-15);
    phone(p, QRectF(-u * 0.4, -u * 0.4, u * 0.8, u * 0.8), c);
    p.restore();
    p.setPen(stroke(c, qMax(1.2, u * 0.06)));
    p.setBrush(Qt::NoBrush);
    for (int side : {-1, 1}) {
        const QRectF arc(o.x() - u * 0.46, o.y() - u * 0.3, u * 0.92, u * 0.6);
        // Both arcs are parts of one ellipse: 150 to 210 degrees on the left and -30 to 30 on the
        // right.
        p.drawArc(arc, side < 0 ? 150 * 16 : -30 * 16, 60 * 16);
    }
}

void fourArrows(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = unit(box);
    const QPointF o = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const qreal far = u * 0.44, near = u * 0.32, half = u * 0.07;
    for (int i = 0; i < 4; ++i) {
        // Each round starts again from the unrotated state; without save and restore, the
        // translations and turns would add up.
        p.save();
        p.translate(o);
        p.rotate(90 * i);
        // A triangle pointing up from the centre, which the rotation turns to the right, down and
        // left.
        const QPointF tip[3] = {{0, -far}, {-half, -near}, {half, -near}};
        p.drawPolygon(tip, 3);
        p.restore();
    }
}

// The tile fills the whole box, even one that is not square, while the gamepad keeps its shape in
// the middle. Passing green as the hole colour makes its cross and buttons look cut through to the
// tile.
void logo(QPainter &p, const QRectF &box) {
    const qreal u = unit(box);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawRoundedRect(box.adjusted(u * 0.04, u * 0.04, -u * 0.04, -u * 0.04), u * 0.22, u * 0.22);
    gamepad(p, box.adjusted(u * 0.14, u * 0.14, -u * 0.14, -u * 0.14), bright, green);
}

// The size is in pixels and is not adapted to the box, so the caller has to choose one that fits
// the text. Qt substitutes another font when the named family is not installed.
void label(QPainter &p, const QRectF &box, const QString &text, const QColor &c, int pixelSize, bool bold) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(c);
    p.drawText(box, Qt::AlignCenter, text);
}
} // namespace ArtStyle
