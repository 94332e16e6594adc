#include "MorvQRCodeWidget.h"

#include <QPainter>
#include <QPolygon>

#include <qrencode.h>

MorvQRCodeWidget::MorvQRCodeWidget(const QString &text, const QSize &codeSize, QWidget *parent)
    : QWidget(parent), m_codeSize(codeSize) {
    QImage code = encode(text);
    if (!code.isNull())
        m_image = std::make_unique<QImage>(std::move(code));
}

MorvQRCodeWidget::~MorvQRCodeWidget() = default;

QImage MorvQRCodeWidget::encode(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return {};
    QRcode *symbol = QRcode_encodeString8bit(bytes.constData(), 1, QR_ECLEVEL_M);
    if (!symbol)
        return {};
    const int width = symbol->width;
    QImage image(width, width, QImage::Format_Mono);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, width, width);
    painter.setBrush(Qt::black);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (symbol->data[y * width + x] & 1)
                painter.drawRect(x, y, 1, 1);
    painter.end();
    QRcode_free(symbol);
    return image;
}

void MorvQRCodeWidget::paintEvent(QPaintEvent *) {
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, w - 10, h);
    const QPolygon pointer({QPoint(w - 10, h / 2 - 5), QPoint(w, h / 2), QPoint(w - 10, h / 2 + 5)});
    painter.drawPolygon(pointer, Qt::OddEvenFill);
    if (m_image)
        painter.drawImage(QRect((w - m_codeSize.width() - 10) / 2, (h - m_codeSize.height()) / 2, m_codeSize.width(),
                                m_codeSize.height()),
                          *m_image);
}
