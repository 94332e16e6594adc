#pragma once
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

// One picture from Update's resources (":/<type>/<id>", drawn at build time).
class SkinPngImage {
public:
    // Replaces any loaded picture; false when there is no such resource or it does not decode.
    bool load(int id, const QString &type = QStringLiteral("PNG"));
    bool isValid() const { return !m_image.isNull(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    const QImage &image() const { return m_image; }

    // At natural size, scaled into w x h, or the source part of the picture into destination.
    void draw(QPainter &painter, int x, int y) const;
    void draw(QPainter &painter, int x, int y, int w, int h) const;
    void draw(QPainter &painter, const QRect &destination, const QRect &source) const;

private:
    QImage m_image;
};
