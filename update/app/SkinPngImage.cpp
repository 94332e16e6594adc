/*
 * Loads numbered pictures from the compiled-in resources and draws them in place, scaled or in
 * part.
 */
#include "SkinPngImage.h"

#include <QFile>
#include <QPainter>

// Q_INIT_RESOURCE has to be used outside any namespace, hence this small global function.
static void initUpdateArt() {
    Q_INIT_RESOURCE(update_art);
}

bool SkinPngImage::load(int id, const QString &type) {
    initUpdateArt();
    // Cleared first, so a failed load leaves no earlier picture behind.
    m_image = QImage();
    // Type PNG and id 9005 give ":/PNG/9005".
    QFile file(QStringLiteral(":/%1/%2").arg(type).arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QImage image;
    if (!image.loadFromData(file.readAll(), "PNG"))
        return false;
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

void SkinPngImage::draw(QPainter &painter, int x, int y) const {
    painter.drawImage(QPoint(x, y), m_image);
}

void SkinPngImage::draw(QPainter &painter, int x, int y, int w, int h) const {
    painter.drawImage(QRect(x, y, w, h), m_image);
}

void SkinPngImage::draw(QPainter &painter, const QRect &destination, const QRect &source) const {
    painter.drawImage(destination, m_image, source);
}
