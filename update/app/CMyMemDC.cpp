/*
 * Paints into a private picture and copies it over the target on destruction, so the target
 * changes in one step.
 */
#include "CMyMemDC.h"

namespace {

QRect deviceRect(QPaintDevice *device) {
    return QRect(0, 0, device->width(), device->height());
}

} // namespace

CMyMemDC::CMyMemDC(QPaintDevice *target, const QRect &rect, bool copyBackground)
    : m_target(target), m_rect(rect.isEmpty() ? deviceRect(target) : rect),
      m_picture(m_rect.size(), QImage::Format_ARGB32_Premultiplied) {
    m_picture.fill(Qt::transparent);
    const auto *picture = dynamic_cast<const QImage *>(target);
    if (copyBackground && picture)
        m_picture = picture->copy(m_rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    begin(&m_picture);
    setRenderHint(QPainter::Antialiasing);
    setRenderHint(QPainter::TextAntialiasing);
    // With rect at (80, 50), drawing at target point (80, 50) lands on picture pixel (0, 0).
    translate(-m_rect.topLeft());
}

CMyMemDC::~CMyMemDC() {
    // Painting on m_picture has to end here, because that member is destroyed before the QPainter
    // base.
    end();
    QPainter copy(m_target);
    copy.setCompositionMode(QPainter::CompositionMode_Source);
    copy.drawImage(m_rect.topLeft(), m_picture);
}
