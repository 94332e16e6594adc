#pragma once
#include <QPoint>
#include <QRegExp>

class QWidget;

// Rules that every key overlay of the editor follows.
namespace OverlayRules {
// target with x and y held within 0..(parent size - overlay size); the upper bound is applied
// only when the lower one holds, so in a parent smaller than the overlay the overlay ends at
// the negative difference.
QPoint clampedTarget(const QWidget *overlay, QPoint target);
// Centre of the overlay's geometry in its parent's coordinates (halves truncated).
QPoint centerOf(const QWidget *overlay);
// What a key field accepts: letters and digits.
QRegExp keyPattern();
} // namespace OverlayRules
