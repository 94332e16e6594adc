/*
 * Cuts one picture strip into state images and paints the one that current() picks. loadSkin()
 * only stores the strip; prepare() cuts it at the next paint, which leaves time to set the frame
 * count after loading. Mouse entry and exit flip the hover flag and ask for a repaint.
 */
#include "CSkinGdipButton.h"

#include "SkinPngImage.h"

#include <QPainter>

CSkinGdipButton::CSkinGdipButton(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

bool CSkinGdipButton::loadSkin(int id, const QString &type) {
    SkinPngImage image;
    const bool ok = image.load(id, type);
    m_skin = image.image();
    // Forces the next paint to cut the new strip, and drops the old images so that they cannot
    // show.
    m_prepared = false;
    m_states.clear();
    update();
    return ok;
}

void CSkinGdipButton::prepare() {
    m_prepared = true;
    if (m_skin.isNull() || m_frameCount <= 0)
        return;
    // A strip 150 wide with 5 frames gives 30 per frame; the fifth is not used.
    const int frameWidth = m_skin.width() / m_frameCount;
    for (int state = Normal; state <= Disabled; ++state)
        m_states.append(m_skin.copy(state * frameWidth, 0, frameWidth, m_skin.height()));
}

CSkinGdipButton::StateImage CSkinGdipButton::current() const {
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Pressed;
    return m_hovering ? Hover : Normal;
}

void CSkinGdipButton::paintEvent(QPaintEvent *) {
    if (!m_prepared)
        prepare();
    const int state = current();
    // Without a usable strip the list is empty and nothing is drawn.
    if (state >= m_states.size())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_states.at(state));
}

void CSkinGdipButton::enterEvent(QEvent *event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CSkinGdipButton::leaveEvent(QEvent *event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
