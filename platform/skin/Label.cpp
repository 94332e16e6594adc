#include "Label.h"

#include "SkinAttributes.h"
#include "SkinWindow.h"

#include <QFontMetrics>
#include <QPainter>

namespace skin {

Label::Label() = default;

QString Label::className() const {
    return QStringLiteral("LabelUI");
}

Control *Label::getInterface(const QString &name) {
    return name == QLatin1String("Label") ? this : Control::getInterface(name);
}

void Label::setText(const QString &text) {
    const bool changed = text != Control::text();
    Control::setText(text);
    if (changed && m_autoCalcWidth)
        needUpdate();
}

void Label::setFont(int index) {
    m_font = index;
    invalidate();
}

QFont Label::font() const {
    return window() ? window()->resources().font(m_font) : QFont();
}

void Label::setTextColor(const QColor &color) {
    m_textColor = color;
    invalidate();
}

QSize Label::estimateSize(const QSize &available) const {
    QSize size = Control::estimateSize(available);
    if (m_autoCalcWidth) {
        const QFontMetrics metrics(font());
        int width = metrics.horizontalAdvance(text()) + m_textPadding.left() + m_textPadding.right() + 1;
        // A text wider than the room left is cut at both ends rather than pushing others out.
        if (available.width() > 0)
            width = qMin(width, available.width());
        size.setWidth(width);
    }
    return size;
}

void Label::setAttribute(const QString &name, const QString &value) {
    using namespace SkinAttributes;
    if (name == QLatin1String("font"))
        setFont(value.toInt());
    else if (name == QLatin1String("textcolor"))
        setTextColor(color(value));
    else if (name == QLatin1String("disabledtextcolor"))
        m_disabledTextColor = color(value);
    else if (name == QLatin1String("align"))
        m_textStyle = alignment(value, m_textStyle);
    else if (name == QLatin1String("valign"))
        m_textStyle = alignment(value, m_textStyle);
    else if (name == QLatin1String("textpadding"))
        m_textPadding = margins(value);
    else if (name == QLatin1String("autocalcwidth"))
        m_autoCalcWidth = boolean(value);
    else if (name == QLatin1String("endellipsis"))
        m_endEllipsis = boolean(value);
    else if (name == QLatin1String("multiline") || name == QLatin1String("wordbreak"))
        m_multiLine = boolean(value);
    else
        Control::setAttribute(name, value);
}

QColor Label::currentTextColor() const {
    return isEnabled() ? m_textColor : m_disabledTextColor;
}

void Label::paintText(QPainter &painter) {
    if (text().isEmpty())
        return;
    const QRect area = box().marginsRemoved(m_textPadding);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    painter.setFont(font());
    painter.setPen(currentTextColor());
    QString shown = text();
    // Placed in the padded box, clipped only by the control's own (the paint step's clip): a
    // line taller than the padded box keeps the tops of its glyphs.
    int flags = m_textStyle | Qt::TextDontClip;
    if (m_multiLine) {
        flags |= Qt::TextWordWrap;
    } else {
        flags |= Qt::TextSingleLine;
        if (m_endEllipsis)
            shown = painter.fontMetrics().elidedText(shown, Qt::ElideRight, area.width());
    }
    painter.drawText(area.translated(0, inkShift(painter, area, flags, shown)), flags, shown);
}

int Label::inkShift(QPainter &painter, const QRect &area, int flags, const QString &shown) const {
    if (m_multiLine)
        return 0;
    // A font whose line is taller than the control (CJK fonts carry a tall ascent) would lose the
    // tops of its glyphs at the control's edge: move the line down as far as the box has room.
    const QFontMetrics metrics = painter.fontMetrics();
    const QRect line = painter.boundingRect(area, flags, shown);
    const QRect ink = metrics.tightBoundingRect(shown).translated(0, line.top() + metrics.ascent());
    const QRect control = box();
    if (ink.top() >= control.top())
        return 0;
    return qMax(0, qMin(control.top() - ink.top(), control.bottom() - ink.bottom()));
}

QString Text::className() const {
    return QStringLiteral("TextUI");
}

Control *Text::getInterface(const QString &name) {
    return name == QLatin1String("Text") ? this : Label::getInterface(name);
}

QString Edit::className() const {
    return QStringLiteral("EditUI");
}

Control *Edit::getInterface(const QString &name) {
    return name == QLatin1String("Edit") ? this : Label::getInterface(name);
}

} // namespace skin
