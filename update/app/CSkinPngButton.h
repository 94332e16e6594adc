#pragma once
#include "SkinPngImage.h"

#include <QAbstractButton>
#include <QColor>

// A button drawn from a five-frame strip (normal, hover, clicked, disabled, pressed), or from
// the whole picture, with its text on top. Without a picture it falls back to a plain
// raised or sunken panel.
class CSkinPngButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CSkinPngButton(QWidget *parent = nullptr);

    // wholeImage false: the button takes one frame's size (a fifth of the width, the full
    // height) and keeps its position.
    bool setImage(int id, bool wholeImage);
    bool wasClicked() const { return m_clicked; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int frame() const;

    SkinPngImage m_image;
    bool m_clicked = false; // set by the first release, never cleared
    bool m_wholeImage = true;
    bool m_hovering = false;
    QColor m_textColor{89, 89, 89};
};
