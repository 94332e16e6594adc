/*
 * Builds the window's picture in two stages, so that a paint only has a finished block to copy.
 * loadBackground has to come first, because prepareBackBuffer takes the buffer's size from the
 * loaded picture. compose then redraws the buffer for a new state, and paint copies it to the
 * window.
 */
#include "UpdateScreen.h"

#include "CMyMemDC.h"
#include "UpdateScreenTexts.h"

#include <QPainter>

bool UpdateScreen::loadBackground() {
    return m_background.load(5008, QStringLiteral("png"));
}

void UpdateScreen::prepareBackBuffer() {
    m_backBuffer = QImage(m_background.width(), m_background.height(), QImage::Format_ARGB32_Premultiplied);
    m_backBuffer.fill(Qt::black);
    QPainter painter(&m_backBuffer);
    // Drawn one pixel to the left: the picture's first column is cut off and the buffer's last
    // column stays black.
    m_background.draw(painter, -1, 0);
}

void UpdateScreen::compose(UpdateState state, int progress, const QSize &clientSize) {
    QImage picture(clientSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    {
        CMyMemDC dc(&picture);
        m_background.draw(dc, -1, 0);
        for (const UpdateScreenTexts::Text &text : UpdateScreenTexts::forState(state, progress)) {
            dc.setFont(UpdateScreenTexts::font(text));
            dc.setPen(text.colour);
            dc.setClipRect(text.rect);
            dc.drawText(text.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text.text);
        }
    }
    m_composing = true;
    {
        QPainter copy(&m_backBuffer);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        // The buffer keeps the background's size, so whatever the client area has beyond it is cut
        // off here.
        copy.drawImage(QPoint(0, 0), picture, QRect(QPoint(0, 0), m_backBuffer.size()));
    }
    m_composing = false;
}

void UpdateScreen::paint(QPainter &painter, const QSize &windowSize) const {
    if (m_composing)
        return;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_backBuffer, QRect(QPoint(0, 0), windowSize));
    // The window is a pixel wider than the picture.
    if (windowSize.width() > m_backBuffer.width())
        painter.fillRect(QRect(m_backBuffer.width(), 0, windowSize.width() - m_backBuffer.width(), windowSize.height()),
                         Qt::black);
}
