#pragma once
#include <QImage>
#include <QSize>
#include <QWidget>
#include <memory>

// The white speech balloon of a game list item with the QR code of a text (the game's
// download address). The code is encoded once, at construction: one pixel per module, no
// quiet zone. A text that gives no symbol (empty, or too long) leaves the balloon empty.
class MorvQRCodeWidget : public QWidget {
public:
    MorvQRCodeWidget(const QString &text, const QSize &codeSize, QWidget *parent);
    ~MorvQRCodeWidget() override;

    QSize codeSize() const { return m_codeSize; }
    // The symbol, white light and black dark modules; null when there is none.
    const QImage *image() const { return m_image.get(); }

    // The UTF-8 bytes of text as one 8-bit segment at level M, from version 1 up; a null
    // image when libqrencode gives no symbol.
    static QImage encode(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize m_codeSize;
    std::unique_ptr<QImage> m_image;
};
