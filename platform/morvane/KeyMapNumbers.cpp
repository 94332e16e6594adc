/*
 * Extracts the integers between the parentheses of a key-map line and, on request, reads the first
 * two as a point in percent. A part that is not a number still takes its place as 0, so the
 * numbers after it keep their index.
 */
#include "KeyMapNumbers.h"

#include <QStringList>
#include <climits>

namespace {

int numberOf(const QString &part) {
    const QString text = part.trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    // However many digits: a number too large for an int is taken at its end.
    const int digitsFrom = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    // An empty part or a lone sign has no digits and reads as 0.
    if (text.size() <= digitsFrom)
        return 0;
    for (int i = digitsFrom; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return 0;
    return text.startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
}

} // namespace

namespace KeyMapNumbers {

QVector<int> of(const QString &line) {
    const int open = line.indexOf(QLatin1Char('('));
    if (open < 0)
        return {};
    QString inner = line.mid(open + 1);
    const int close = inner.indexOf(QLatin1Char(')'));
    if (close >= 0)
        inner.truncate(close);
    QVector<int> numbers;
    // Splitting keeps empty parts: "(10,,5)" gives 10, 0, 5, and "()" gives a single 0 rather than
    // an empty list.
    for (const QString &part : inner.split(QLatin1Char(',')))
        numbers.append(numberOf(part));
    return numbers;
}

bool percentPoint(const QString &line, QPoint *point) {
    // For "(150,-5)" the point is (100, 0). When it returns false, *point is left unchanged.
    const QVector<int> numbers = of(line);
    if (numbers.size() < 2)
        return false;
    *point = QPoint(qBound(0, numbers[0], 100), qBound(0, numbers[1], 100));
    return true;
}

} // namespace KeyMapNumbers
