#pragma once
#include <QMargins>
#include <QRect>
#include <QString>

class QImage;
class QPainter;

namespace skin {

// One image string of a skin: either a bare file name, or key='value' pairs:
//   file='ring.png' source='0,0,210,210' dest='0,0,13,13' corner='6,6,6,6' fade='200'
// source: the part of the picture used (default: all of it); dest: where it goes, relative to
// the control's top-left corner (default: the whole control); corner: insets of the source
// kept unscaled while the middle stretches; fade: opacity 0..255.
struct SkinImage {
    QString file;
    QRect source; // null: the whole picture
    QRect dest;   // null: the whole control
    QMargins corner;
    int fade = 255;

    static SkinImage parse(const QString &text);
    bool isEmpty() const { return file.isEmpty(); }

    // Draws picture for a control whose rectangle (window coordinates) is box.
    void draw(QPainter &painter, const QImage &picture, const QRect &box) const;
};

} // namespace skin
