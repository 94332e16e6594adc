#pragma once
#include <QImage>
#include <QPainter>
#include <functional>

// A transparent ARGB image of w x h with an antialiased painter over its whole rectangle.
inline QImage artCanvas(int w, int h, const std::function<void(QPainter &, const QRectF &)> &draw) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, QRectF(0, 0, w, h));
    return image;
}
