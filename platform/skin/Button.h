#pragma once
#include "Label.h"

namespace skin {

// A label that takes the mouse: its state images (normal, hot, pushed, disabled, and a fore
// image over them) follow the pointer, and a press and release on it sends "click".
class Button : public Label {
public:
    Button();
    QString className() const override;
    Control *getInterface(const QString &name) override;

    bool acceptsMouse() const override { return isEnabled(); }
    void activate() override;
    void setAttribute(const QString &name, const QString &value) override;

protected:
    void paintStatusImage(QPainter &painter) override;
    QColor currentTextColor() const override;
    // The state image to draw when nothing more specific applies.
    void paintButtonState(QPainter &painter);

private:
    QString m_normalImage;
    QString m_hotImage;
    QString m_pushedImage;
    QString m_disabledImage;
    QString m_foreImage;
    QColor m_hotTextColor;
    QColor m_pushedTextColor;
};

// A button that is selected or not. Options of one "group" are radio buttons: selecting one
// clears the others of its window. A click toggles (or, in a group, selects) and sends
// "click", then "selectchanged" when the state changed.
class Option : public Button {
public:
    QString className() const override;
    Control *getInterface(const QString &name) override;

    QString group() const { return m_group; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    void activate() override;
    void setAttribute(const QString &name, const QString &value) override;

protected:
    void paintStatusImage(QPainter &painter) override;
    QColor currentTextColor() const override;

private:
    QString m_group;
    bool m_selected = false;
    QString m_selectedImage;
    QColor m_selectedTextColor;
};

} // namespace skin
