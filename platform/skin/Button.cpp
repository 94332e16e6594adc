/*
 * Turns pointer state and skin attributes into a button's image and text colour, and activation
 * into notifications sent through the window. Each override handles its own names or states first
 * and passes the rest down, from Option to Button to Label. Option adds a selected flag that
 * outranks the pointer states when painting.
 */
#include "Button.h"

#include "SkinAttributes.h"
#include "SkinWindow.h"

namespace skin {

Button::Button() {
    setTextStyle(Qt::AlignHCenter | Qt::AlignVCenter);
}

QString Button::className() const {
    return QStringLiteral("ButtonUI");
}

Control *Button::getInterface(const QString &name) {
    return name == QLatin1String("Button") ? this : Label::getInterface(name);
}

void Button::activate() {
    if (window())
        window()->sendNotify(this, QStringLiteral("click"));
}

void Button::setAttribute(const QString &name, const QString &value) {
    if (name == QLatin1String("normalimage"))
        m_normalImage = value;
    else if (name == QLatin1String("hotimage"))
        m_hotImage = value;
    else if (name == QLatin1String("pushedimage"))
        m_pushedImage = value;
    else if (name == QLatin1String("disabledimage"))
        m_disabledImage = value;
    else if (name == QLatin1String("foreimage"))
        m_foreImage = value;
    else if (name == QLatin1String("hottextcolor"))
        m_hotTextColor = SkinAttributes::color(value);
    else if (name == QLatin1String("pushedtextcolor"))
        m_pushedTextColor = SkinAttributes::color(value);
    else
        Label::setAttribute(name, value);
}

void Button::paintButtonState(QPainter &painter) {
    // A state without its own image falls back to the normal one.
    bool drawn = false;
    // The order is the priority: disabled before pushed, pushed before hot.
    if (!isEnabled())
        drawn = drawImage(painter, m_disabledImage);
    else if (isPushed())
        drawn = drawImage(painter, m_pushedImage);
    else if (isHot())
        drawn = drawImage(painter, m_hotImage);
    if (!drawn)
        drawImage(painter, m_normalImage);
}

void Button::paintStatusImage(QPainter &painter) {
    paintButtonState(painter);
    drawImage(painter, m_foreImage);
}

QColor Button::currentTextColor() const {
    // A colour the skin never set is invalid and is passed over, so a button both pushed and hot
    // with only a hot colour uses that one.
    if (isEnabled() && isPushed() && m_pushedTextColor.isValid())
        return m_pushedTextColor;
    if (isEnabled() && isHot() && m_hotTextColor.isValid())
        return m_hotTextColor;
    return Label::currentTextColor();
}

QString Option::className() const {
    return QStringLiteral("OptionUI");
}

Control *Option::getInterface(const QString &name) {
    return name == QLatin1String("Option") ? this : Button::getInterface(name);
}

void Option::setSelected(bool selected) {
    // Setting the same state again sends nothing.
    if (m_selected == selected)
        return;
    // Stored before the group is cleared and the notification sent, so code reached from either
    // sees the new state.
    m_selected = selected;
    if (selected && !m_group.isEmpty() && window())
        window()->clearOptionGroup(m_group, this);
    invalidate();
    if (window())
        window()->sendNotify(this, QStringLiteral("selectchanged"));
}

void Option::activate() {
    Button::activate();
    // "click" has gone out before the state changes. In a group the target is always true, so
    // clicking the selected option sends "click" alone.
    setSelected(m_group.isEmpty() ? !m_selected : true);
}

void Option::setAttribute(const QString &name, const QString &value) {
    if (name == QLatin1String("group"))
        m_group = value;
    else if (name == QLatin1String("selected"))
        m_selected = SkinAttributes::boolean(value);
    else if (name == QLatin1String("selectedimage"))
        m_selectedImage = value;
    else if (name == QLatin1String("selectedtextcolor"))
        m_selectedTextColor = SkinAttributes::color(value);
    else
        Button::setAttribute(name, value);
}

void Option::paintStatusImage(QPainter &painter) {
    // A selected image that draws replaces the state image and the fore image alike; otherwise the
    // button's own images are used.
    if (m_selected && drawImage(painter, m_selectedImage))
        return;
    Button::paintStatusImage(painter);
}

QColor Option::currentTextColor() const {
    if (m_selected && m_selectedTextColor.isValid())
        return m_selectedTextColor;
    return Button::currentTextColor();
}

} // namespace skin
