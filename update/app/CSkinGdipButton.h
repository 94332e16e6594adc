#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QVector>

// An image button drawn from one PNG strip of equal frames: normal, hover, pressed, disabled.
// Frames are alpha-blended over whatever the parent paints beneath the button.
class CSkinGdipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CSkinGdipButton(QWidget *parent = nullptr);

    // Loads the strip from the resource; a strip that cannot be loaded leaves the button blank.
    bool loadSkin(int id, const QString &type = QStringLiteral("PNG"));
    // Frames in the strip (4 unless set); takes effect when the state images are built, at
    // the first paint.
    void setFrameCount(int frames) { m_frameCount = frames; }

protected:
    enum StateImage { Normal, Hover, Pressed, Disabled };
    // The state image to show now.
    virtual StateImage current() const;
    bool hovering() const { return m_hovering; }

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void prepare();

    QImage m_skin;
    int m_frameCount = 4;
    bool m_hovering = false;
    bool m_prepared = false;
    QVector<QImage> m_states;
};
