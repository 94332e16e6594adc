#pragma once
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <memory>

class QWidget;
class DropShadowWindow;

// A soft drop shadow for a frameless window: a separate click-through, translucent window
// under the owner that shows a pre-drawn shadow picture (PNG 5026, premultiplied) centred on
// the owner, and follows the owner as it moves, resizes, hides and shows. Where no compositing
// manager runs, translucency does not work and the shadow stays hidden; it follows a compositor
// that starts or stops while the owner is open.
class CWndShadow : public QObject {
    Q_OBJECT
public:
    enum Status : quint32 { Enabled = 1, ShadowVisible = 2, OwnerVisible = 4, DisabledByComposition = 8 };

    CWndShadow();
    ~CWndShadow() override;

    // Creates the shadow window for owner and starts following it.
    void create(QWidget *owner);
    bool setSize(int size);           // -20..20
    bool setSharpness(int sharpness); // 0..20
    bool setDarkness(int darkness);   // 0..255
    bool setPosition(int x, int y);   // each -20..20
    void setColor(const QColor &color);
    // Recomputes visibility from the owner's state and shows (without activating) or hides.
    void show(QWidget *owner);
    // The owner finished moving or sizing: place and draw the shadow anew when it is shown.
    void exitSizeMove();

    quint32 status() const { return m_status; }
    void setStatus(quint32 status) { m_status = status; }
    bool updatePending() const { return m_updatePending; }
    QWidget *shadowWindow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Stores a value within its range and redraws a visible shadow; false outside the range.
    bool store(int *field, int value, int low, int high);
    bool followsOwner() const;
    bool visible() const { return m_status & ShadowVisible; }
    QPoint placeFor(const QWidget *owner) const;
    void ownerResized();
    void ownerShown(bool shown);
    void compositionChanged(bool compositing);
    void redraw();

    QPointer<QWidget> m_owner;
    std::unique_ptr<DropShadowWindow> m_window;
    int m_darkness = 150;
    int m_sharpness = 5;
    int m_size = 0;
    int m_xOffset = 0;
    int m_yOffset = 0;
    QSize m_lastSize;
    QColor m_color{0, 0, 0};
    quint32 m_status = 0;
    bool m_updatePending = false;
    QImage m_picture;
    QPoint m_pictureOffset;
};
