#pragma once
#include <QImage>
#include <QPainter>
#include <QRect>

// Off-screen drawing: a painter on a picture of rect's size whose coordinates are the target's;
// the picture replaces the target's pixels under rect when this object is destroyed.
class CMyMemDC : public QPainter {
public:
    // rect empty: the whole target. copyBackground: start from the target's current pixels
    // (a target picture only; other devices start transparent).
    CMyMemDC(QPaintDevice *target, const QRect &rect = {}, bool copyBackground = false);
    ~CMyMemDC();
    CMyMemDC(const CMyMemDC &) = delete;
    CMyMemDC &operator=(const CMyMemDC &) = delete;

private:
    QPaintDevice *m_target;
    QRect m_rect;
    QImage m_picture;
};
