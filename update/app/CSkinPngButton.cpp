/*
 * Paints a button from a picture, or as a shaded panel when none is loaded, and then its text on
 * top. setImage() chooses between whole picture and strip; for a strip, frame() turns the button's
 * state into the index that paintEvent() cuts out. The mouse handlers only keep the flags that
 * frame() reads.
 */
#include "CSkinPngButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

CSkinPngButton::CSkinPngButton(QWidget *parent) : QAbstractButton(parent) {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

bool CSkinPngButton::setImage(int id, bool wholeImage) {
    m_wholeImage = wholeImage;
    const bool ok = m_image.load(id, QStringLiteral("PNG"));
    if (ok && !wholeImage)
        resize(m_image.width() / 5, m_image.height());
    update();
    return ok;
}

// The order of the tests is the priority: disabled beats pressed, pressed beats clicked, and
// clicked beats hover, so a button once released no longer shows its hover frame.
int CSkinPngButton::frame() const {
    if (!isEnabled())
        return 3;
    if (isDown())
        return 4;
    if (m_clicked)
        return 2;
    return m_hovering ? 1 : 0;
}

void CSkinPngButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (m_image.isValid() && m_wholeImage) {
        m_image.draw(painter, 0, 0);
    } else if (m_image.isValid()) {
        const int frameWidth = m_image.width() / 5;
        // The frame is scaled to the button's current size, which may differ from the one
        // setImage() gave.
        m_image.draw(painter, rect(), QRect(frame() * frameWidth, 0, frameWidth, m_image.height()));
    } else {
        painter.fillRect(rect(), palette().button());
        qDrawShadePanel(&painter, rect(), palette(), isDown(), 1);
    }
    if (text().isEmpty())
        return;
    painter.setPen(isEnabled() ? m_textColor : palette().color(QPalette::Disabled, QPalette::Text));
    // The text sits 1 pixel low, and 3 while pressed, so it moves with the push.
    const int drop = 1 + (isDown() ? 2 : 0);
    const QRect box = rect().translated(0, drop);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
}

void CSkinPngButton::enterEvent(QEvent *event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CSkinPngButton::leaveEvent(QEvent *event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CSkinPngButton::mouseReleaseEvent(QMouseEvent *event) {
    // Set before the base class emits clicked(), so a slot already sees wasClicked() as true.
    if (event->button() == Qt::LeftButton)
        m_clicked = true;
    QAbstractButton::mouseReleaseEvent(event);
}
