#pragma once
#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace skin {

class Container;
class SkinWindow;

// A windowless control of a skinned window: a rectangle the window lays out, paints and
// hands the mouse to. Controls are created by the skin builder, owned by their container and
// used on the GUI thread only.
class Control {
public:
    Control();
    virtual ~Control();
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;

    virtual QString className() const;
    // The control itself when it is of the kind named ("Control", "Label", "Button", ...).
    virtual Control *getInterface(const QString &name);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString text() const { return m_text; }
    virtual void setText(const QString &text);

    bool isVisible() const { return m_visible; }
    virtual void setVisible(bool visible);
    // Visible, and so is every container above it.
    bool isShown() const;
    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    // False: the mouse passes through to what lies below.
    bool isMouseEnabled() const { return m_mouseEnabled; }
    bool isFloat() const { return m_float; }

    // The rectangle in window coordinates, as the last layout placed it.
    QRect pos() const;
    // Placed by the layout of the parent (or the window for the root).
    virtual void setPos(const QRect &rect);
    // Offset from the parent's top-left corner for a floating control ("pos" left, top).
    QPoint fixedXY() const { return m_fixedXY; }
    int fixedWidth() const { return m_fixedWidth; }
    int fixedHeight() const { return m_fixedHeight; }
    void setFixedWidth(int width);
    void setFixedHeight(int height);
    QMargins padding() const { return m_padding; }
    // The size the layout should give it; 0 in a dimension: whatever is left.
    virtual QSize estimateSize(const QSize &available) const;

    QString bkImage() const { return m_bkImage; }
    void setBkImage(const QString &image);
    QColor bkColor() const { return m_bkColor; }
    void setBkColor(const QColor &color);
    QSize borderRound() const { return m_borderRound; }

    // Applies one skin attribute; unknown names are ignored, as the kit's skins may carry
    // attributes for other kits.
    virtual void setAttribute(const QString &name, const QString &value);

    Container *parent() const { return m_parent; }
    SkinWindow *window() const { return m_window; }
    void setParent(Container *parent) { m_parent = parent; }
    virtual void setWindow(SkinWindow *window);

    // Paints the control inside its rectangle (clipped to its rounded corners when set).
    virtual void paint(QPainter &painter);
    // The topmost shown, mouse-enabled control at point (window coordinates), or null.
    virtual Control *findControlAt(const QPoint &point);
    virtual Control *findByName(const QString &name);

    // Mouse hand-over from the window, for controls that take the mouse.
    virtual bool acceptsMouse() const { return false; }
    bool isHot() const { return m_hot; }
    bool isPushed() const { return m_pushed; }
    void setHot(bool hot);
    void setPushed(bool pushed);
    // A press and release on the control.
    virtual void activate() {}

    // Repaint of the control's rectangle; a new layout of the window.
    void invalidate();
    void needUpdate();

protected:
    // The rectangle without laying out first: for use inside layout and painting.
    QRect box() const { return m_rect; }
    virtual void paintBkColor(QPainter &painter);
    virtual void paintBkImage(QPainter &painter);
    virtual void paintStatusImage(QPainter &painter);
    virtual void paintText(QPainter &painter);
    virtual void paintBorder(QPainter &painter);
    // Draws an image string into the control's rectangle; false when its picture is missing.
    bool drawImage(QPainter &painter, const QString &imageString);

private:
    QString m_name;
    QString m_text;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_mouseEnabled = true;
    bool m_float = false;
    bool m_hot = false;
    bool m_pushed = false;
    QRect m_rect;
    QPoint m_fixedXY;
    int m_fixedWidth = 0;
    int m_fixedHeight = 0;
    QMargins m_padding;
    QString m_bkImage;
    QColor m_bkColor;
    QColor m_borderColor;
    int m_borderSize = 0;
    QSize m_borderRound;
    Container *m_parent = nullptr;
    SkinWindow *m_window = nullptr;
};

} // namespace skin
