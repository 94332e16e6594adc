#pragma once
#include "Control.h"

#include <QFont>

namespace skin {

// A control that shows one line of text: the window's font by index, colours, alignment
// ("align") and insets ("textpadding"). With autocalcwidth its width follows the text.
class Label : public Control {
public:
    Label();
    QString className() const override;
    Control *getInterface(const QString &name) override;

    void setText(const QString &text) override;
    int fontIndex() const { return m_font; }
    void setFont(int index);
    QFont font() const;
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    int textStyle() const { return m_textStyle; }
    QMargins textPadding() const { return m_textPadding; }

    QSize estimateSize(const QSize &available) const override;
    void setAttribute(const QString &name, const QString &value) override;

protected:
    void paintText(QPainter &painter) override;
    // The colour for the current state; Button picks by hot and pushed.
    virtual QColor currentTextColor() const;
    void setTextStyle(int style) { m_textStyle = style; }

private:
    // How far a single line moves down so its glyphs stay inside the control's box.
    int inkShift(QPainter &painter, const QRect &area, int flags, const QString &shown) const;

    int m_font = -1;
    QColor m_textColor{Qt::black};
    QColor m_disabledTextColor{0xA7, 0xA6, 0xAA};
    int m_textStyle = Qt::AlignLeft | Qt::AlignVCenter;
    QMargins m_textPadding;
    bool m_autoCalcWidth = false;
    bool m_endEllipsis = false;
    bool m_multiLine = false;
};

// The kit's Text tag: a label by another name, as skins use both.
class Text : public Label {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;
};

// A text field that shows its text over its background. It displays only: the skins that use
// it are read-only ("readonly" is taken as given), and text entry has no user in this system.
class Edit : public Label {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;
};

} // namespace skin
