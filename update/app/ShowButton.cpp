/*
 * Steps the frame number round modulo 3 and requests a repaint.
 */
#include "ShowButton.h"

void ShowButton::advanceFrame() {
    m_mode = (m_mode + 1) % 3;
    update();
}
