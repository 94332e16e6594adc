#pragma once
#include <QPoint>
#include <QString>
#include <QVector>

// How the numbers of a key-map line read, for the emulator that plays the file and for the
// editor that writes it: one reading, so both place a control at the same point. The numbers
// stand between the line's first "(" and the ")" after it (the rest of the line when none
// follows), separated by ",". Each is a decimal integer, with an optional sign and blanks around
// it; one beyond the range of int is taken at the range's end; a part that is no number reads 0.
namespace KeyMapNumbers {
// Empty when the line has no "(".
QVector<int> of(const QString &line);
// The first two numbers as whole percent of the view, brought into 0..100; false when the line
// has fewer than two.
bool percentPoint(const QString &line, QPoint *point);
} // namespace KeyMapNumbers
