/*
 * Draws the window shadow by computing each pixel's opacity from its distance to the central
 * square.
 */
#include "ShadowArt.h"

#include <QColor>
#include <QtMath>

namespace skin {

QImage shadowPicture() {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            const double dx = qMax(0.0, qMax(20.0 - x, x - 39.0));
            const double dy = qMax(0.0, qMax(20.0 - y, y - 39.0));
            const double d = qSqrt(dx * dx + dy * dy);
            if (d <= 0 || d >= 20)
                continue;
            const double fade = 1.0 - d / 20.0;
            // At 10,30, dx is 10 and dy 0, so fade is 0.5 and alpha int(27.5), or 27.
            image.setPixelColor(x, y, QColor(0, 0, 0, int(110 * fade * fade)));
        }
    }
    return image;
}

} // namespace skin
