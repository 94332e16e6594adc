#pragma once
#include <skin/Progress.h>

#include <QImage>
#include <QPolygon>

namespace skin {

// The skin tag "CirPress": a ring that fills clockwise from 6 o'clock. The "filled" picture
// (Forntimage) shows inside an angular sector of the value, the "empty" one (Backimage)
// outside it; a pointer picture (Pointimage) rides on the ring at the sector's edge and the
// value is printed as a percentage inside the textpadding box.
//
// The control always sits at its skin "pos" (window coordinates) once UpdateCircleRect() has
// run, whatever place a layout gives it, and paints the pointer beyond its own rectangle.
class CCircleProgressUI : public Progress {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;

    // angle = value / (max - min) x 360 degrees; the work picture follows, then the value.
    void SetCircleValue(int value);
    // The drawing rectangle from the fixed position and the current size.
    void UpdateCircleRect();

    float angle() const { return m_angle; }
    QRect drawingRect() const { return m_drawingRect; }
    // What the ring area shows: transparent until the first value.
    const QImage &workPicture() const { return m_work; }
    // Where the pointer's centre is painted, in window coordinates.
    QPoint pointerCentre() const;
    // The box the percentage is printed in: textpadding taken as offsets from the top-left corner.
    QRect valueTextRect() const;

    // The filled sector for e degrees (0..359) in a width x height box: the centre, then the
    // points along the box's edges, relative to its top-left corner.
    static QPolygon sectorPolygon(unsigned e, int width, int height);

    void setAttribute(const QString &name, const QString &value) override;
    void setWindow(SkinWindow *window) override;
    void setPos(const QRect &rect) override;
    void paint(QPainter &painter) override;

protected:
    void paintStatusImage(QPainter &painter) override;

private:
    void loadPictures();
    void rebuildWorkPicture();
    QSize controlSize() const;

    QString m_frontName;
    QString m_backName;
    QString m_pointerName;
    QImage m_front;
    QImage m_back;
    QImage m_work;
    QImage m_pointer;
    float m_angle = 0;
    QRect m_drawingRect;
    QSize m_layoutSize;
};

} // namespace skin
