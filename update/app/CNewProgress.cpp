/*
 * Paints a text-free progress bar as a full-width background with the filled part over it.
 */
#include "CNewProgress.h"

#include <QPainter>

CNewProgress::CNewProgress(QWidget *parent) : QProgressBar(parent) {
    setTextVisible(false);
}

int CNewProgress::filledWidth() const {
    const int span = maximum() - minimum();
    // A reset bar holds minimum() - 1.
    if (span <= 0 || value() < minimum())
        return 0;
    // With range 0 to 200, value 50 and width 400, 100 pixels are filled.
    return int(double(value()) * (double(width()) / double(span)));
}

void CNewProgress::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(61, 64, 73));
    painter.fillRect(QRect(0, 0, filledWidth(), height()), QColor(249, 95, 67));
}
