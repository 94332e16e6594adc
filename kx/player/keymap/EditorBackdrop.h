#pragma once
#include <QPixmap>
#include <QRect>

class QPainter;

// What the key-mapping editor dims. A compositing manager blends the translucent editor over the
// live game. Without one, an X server shows the editor's pixels as they are, and the dim layer
// alone would be opaque black over the game: there the layer is drawn over a picture of what lay
// beneath the editor, taken while the editor's window is not mapped. GUI thread only.
class EditorBackdrop {
public:
    // True on an X server without a compositing manager.
    static bool needsPicture();

    // Takes a picture of screenRect when one is needed; drops the last one otherwise.
    void take(const QRect &screenRect);
    // The picture, if any, and the dim layer over rect.
    void paint(QPainter &painter, const QRect &rect) const;

private:
    QPixmap m_picture;
};
