#pragma once
#include "SkinPngImage.h"
#include "UpdateState.h"

#include <QImage>
#include <QSize>

class QPainter;

// The painted picture of Update's window: the background (PNG 5008) and the texts of the
// current state, composed off-screen into a back buffer that each paint copies in one block.
class UpdateScreen {
public:
    // False when the background picture cannot be loaded.
    bool loadBackground();
    // A back buffer of the background's size holding the background.
    void prepareBackBuffer();
    // Composes the screen of state (the progress figure for the download screen) at the
    // window's client size into the back buffer.
    void compose(UpdateState state, int progress, const QSize &clientSize);
    // Copies the back buffer to the window unless a compose is under way.
    void paint(QPainter &painter, const QSize &windowSize) const;

    const QImage &backBuffer() const { return m_backBuffer; }

private:
    SkinPngImage m_background;
    QImage m_backBuffer;
    bool m_composing = false;
};
