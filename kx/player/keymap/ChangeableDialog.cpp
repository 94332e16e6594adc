#include "ChangeableDialog.h"

#include "IgnoreEscape.h"
#include "OverlayRules.h"

#include <QMouseEvent>
#include <QtGlobal>

namespace {
const int kMinEdge = 78;
const int kMaxEdge = 300;
const int kBand = 10;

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
    QRect r = geometry();
    const int m = qMax(qAbs(d.x()), qAbs(d.y()));
    const int s1 = (d.x() < 0 || d.y() < 0) ? -m : m;
    const int s2 = (d.x() > 0 || d.y() < 0) ? m : -m;
    switch (m_pressZone) {
    case 0:
        r.setTopLeft(r.topLeft() + QPoint(s1, s1));
        break;
    case 22:
        r.setBottomRight(r.bottomRight() + QPoint(s1, s1));
        break;
    case 2:
        r.setTopRight(r.topRight() + QPoint(s2, -s2));
        break;
    case 20:
        r.setBottomLeft(r.bottomLeft() + QPoint(s2, -s2));
        break;
    default:
        r.translate(d);
        break;
    }
    setGeometry(r);
    // The ring and the close button stay where the user can reach them.
    move(OverlayRules::clampedTarget(this, pos()));
}
