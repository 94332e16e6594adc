/*
 * Turns mouse drags on a frameless overlay into moves and square resizes. The press fixes the zone
 * that rules the whole drag; each move passes on the step since the previous event, and that step
 * either shifts the overlay or sets a new edge length measured from the opposite corner. Steps are
 * taken in global coordinates, because the overlay itself shifts under the pointer.
 */
#include "ChangeableDialog.h"

#include "IgnoreEscape.h"
#include "OverlayRules.h"

#include <QMouseEvent>
#include <QtGlobal>

namespace {
const int kMinEdge = 78;
const int kMaxEdge = 300;
const int kBand = 10;

// For a size of 78, 0 to 9 give 0, 10 to 68 give 1 and 69 to 77 give 2. Positions outside the
// overlay count as the nearer edge.
int band(int v, int size) {
    if (v < kBand)
        return 0;
    return v > size - kBand ? 2 : 1;
}

Qt::CursorShape shapeOf(int zone) {
    switch (zone) {
    case 0:
    case 22:
        return Qt::SizeFDiagCursor;
    case 2:
    case 20:
        return Qt::SizeBDiagCursor;
    case 1:
    case 21:
        return Qt::SizeVerCursor;
    case 10:
    case 12:
        return Qt::SizeHorCursor;
    default:
        return Qt::ArrowCursor;
    }
}
} // namespace

ChangeableDialog::ChangeableDialog(QWidget *parent) : QDialog(parent) {
    setWindowFlags(Qt::FramelessWindowHint);
    ignoreEscape(this);
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hovering.
    setMouseTracking(true);
    setCursor(QCursor(m_cursorShape));
    setMinimumSize(kMinEdge, kMinEdge);
    setMaximumSize(kMaxEdge, kMaxEdge);
}

ChangeableDialog::~ChangeableDialog() = default;

QPoint ChangeableDialog::centerPoint() const {
    return OverlayRules::centerOf(this);
}

void ChangeableDialog::mousePressEvent(QMouseEvent *event) {
    emit sendlock(true);
    m_pressed = true;
    m_lastGlobalPos = event->globalPos();
    m_pressZone = zoneAt(event->pos());
    event->ignore();
}

void ChangeableDialog::mouseReleaseEvent(QMouseEvent *event) {
    m_pressed = false;
    emit sendDrag(true);
    event->ignore();
}

void ChangeableDialog::mouseMoveEvent(QMouseEvent *event) {
    updateCursor(zoneAt(event->pos()));
    if (m_pressed) {
        dragBy(event->globalPos() - m_lastGlobalPos);
        m_lastGlobalPos = event->globalPos();
    }
    event->ignore();
}

int ChangeableDialog::zoneAt(const QPoint &pos) const {
    return 10 * band(pos.y(), height()) + band(pos.x(), width());
}

void ChangeableDialog::updateCursor(int zone) {
    const Qt::CursorShape shape = shapeOf(zone);
    if (shape == m_cursorShape)
        return;
    m_cursorShape = shape;
    setCursor(QCursor(shape));
}

void ChangeableDialog::dragBy(const QPoint &d) {
    if (m_pressZone == 11) {
        move(OverlayRules::clampedTarget(this, pos() + d));
        return;
    }
    // The longer of the two steps sets the change, so the overlay stays square however slanted the
    // drag.
    const int m = qMax(qAbs(d.x()), qAbs(d.y()));
    // For the top left and bottom right corners: negative as soon as either step goes left or up.
    // A drag of (-10, -4) at the top left gives -10, so a width of 100 becomes 110.
    const int s1 = (d.x() < 0 || d.y() < 0) ? -m : m;
    // For the other two corners: positive as soon as the drag goes right or up. At the top right
    // (5, -2) gives 5, and 100 becomes 105.
    const int s2 = (d.x() > 0 || d.y() < 0) ? m : -m;
    const QRect r = geometry();
    switch (m_pressZone) {
    case 0:
        // QRect's right and bottom are the last pixels inside, so 1 is added to get the edge
        // beyond them.
        resizeFrom(r.bottomRight() + QPoint(1, 1), -1, -1, r.width() - s1);
        break;
    case 22:
        resizeFrom(r.topLeft(), 1, 1, r.width() + s1);
        break;
    case 2:
        resizeFrom(r.bottomLeft() + QPoint(0, 1), 1, -1, r.width() + s2);
        break;
    case 20:
        resizeFrom(r.topRight() + QPoint(1, 0), -1, 1, r.width() - s2);
        break;
    default:
        move(pos() + d);
        break;
    }
    // The ring and the close button stay where the user can reach them.
    move(OverlayRules::clampedTarget(this, pos()));
}

// The corner opposite the handle stays where it is: the square grows from it only as far as the
// size limits and the editor's edges allow.
void ChangeableDialog::resizeFrom(QPoint anchor, int towardsX, int towardsY, int edge) {
    const QWidget *parent = parentWidget();
    int room = kMaxEdge;
    if (parent) {
        room = qMin(room, towardsX > 0 ? parent->width() - anchor.x() : anchor.x());
        room = qMin(room, towardsY > 0 ? parent->height() - anchor.y() : anchor.y());
    }
    // With the anchor at (120, 200) and the overlay up and left of it, the room is 120: an asked
    // edge of 150 becomes 120, placed at (0, 80). The minimum wins over the room, which also keeps
    // qBound's limits in order.
    edge = qBound(kMinEdge, edge, qMax(kMinEdge, room));
    const int x = towardsX > 0 ? anchor.x() : anchor.x() - edge;
    const int y = towardsY > 0 ? anchor.y() : anchor.y() - edge;
    setGeometry(x, y, edge, edge);
}
