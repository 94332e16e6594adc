#pragma once
#include <QDialog>
#include <QPoint>

// Base of the editor's resizable overlays (aim cross, fire button, direction pad): a frameless
// child widget of the editor, moved by dragging its middle or an edge and resized as a square
// by dragging a corner (the opposite corner stays), within 78..300 pixels, and kept inside the
// editor. Every mouse event is ignored after handling, so the editor sees the same presses,
// moves and releases.
class ChangeableDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangeableDialog(QWidget *parent = nullptr);
    ~ChangeableDialog() override;

    // Centre of the geometry in the parent's coordinates.
    QPoint centerPoint() const;

signals:
    void sendlock(bool); // at every press, before it is recorded
    void sendDrag(bool); // at every release

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // 10 * row + column of the 10-pixel bands at the edges; 11 is the middle.
    int zoneAt(const QPoint &pos) const;
    void updateCursor(int zone);
    void dragBy(const QPoint &d);
    // anchor: the fixed corner (the edge of the pixels beyond the overlay); towards: +1 or -1,
    // the direction in which the overlay lies from it.
    void resizeFrom(QPoint anchor, int towardsX, int towardsY, int edge);

    Qt::CursorShape m_cursorShape = Qt::ArrowCursor;
    QPoint m_lastGlobalPos;
    int m_pressZone = 11;
    bool m_pressed = false;
};
