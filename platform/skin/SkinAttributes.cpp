/*
 * Turns attribute strings into Qt values. The list forms all go through numbers(), which splits at
 * commas and reads each part with number(), and at() supplies 0 for parts that are not there, so
 * short or malformed lists still give a value. Colours, booleans and alignment words have their
 * own readers. Nothing here keeps state.
 */
#include "SkinAttributes.h"

#include <QStringList>
#include <QVector>

namespace skin::SkinAttributes {

int number(const QString &text, bool *ok) {
    bool read = false;
    const int value = text.trimmed().toInt(&read);
    // The range is checked here once, so the differences and sums made from these values elsewhere
    // stay far from the limits of int.
    read = read && value >= -kNumberLimit && value <= kNumberLimit;
    if (ok)
        *ok = read;
    return read ? value : 0;
}

QVector<int> numbers(const QString &text) {
    QVector<int> out;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts)
        out << number(part);
    return out;
}

namespace {
int at(const QVector<int> &n, int i) {
    return i < n.size() ? n.at(i) : 0;
}
} // namespace

QRect rect(const QString &text) {
    const QVector<int> n = numbers(text);
    // The corner-point form of QRect includes its last pixel, hence the -1: "0,0,13,13" covers 0
    // to 12 and is 13 wide. Empty text gives a null rectangle.
    return QRect(QPoint(at(n, 0), at(n, 1)), QPoint(at(n, 2) - 1, at(n, 3) - 1));
}

QMargins margins(const QString &text) {
    const QVector<int> n = numbers(text);
    return QMargins(at(n, 0), at(n, 1), at(n, 2), at(n, 3));
}

QSize size(const QString &text) {
    const QVector<int> n = numbers(text);
    return QSize(at(n, 0), at(n, 1));
}

QColor color(const QString &text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = QLatin1Char('#') + t.mid(2);
    if (t.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const quint32 v = t.mid(1).toUInt(&ok, 16);
        if (!ok)
            return {};
        // The length counts the "#", so 7 means six digits, which get full alpha. "#80FF0000" has
        // 9 and is red at alpha 0x80.
        if (t.size() == 7)
            return QColor::fromRgb(v | 0xFF000000u);
        if (t.size() == 9)
            return QColor::fromRgba(v);
        return {};
    }
    return QColor(t);
}

bool boolean(const QString &text) {
    const QString t = text.trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

int alignment(const QString &text, int base) {
    // Each axis starts from base and the last word for it wins: "right" on a left and vcentered
    // base gives right and vcentered. Unknown words change nothing.
    int horizontal = base & Qt::AlignHorizontal_Mask;
    int vertical = base & Qt::AlignVertical_Mask;
    const QStringList words = text.toLower().split(QRegExp(QStringLiteral("[\\s,|]+")), Qt::SkipEmptyParts);
    for (const QString &w : words) {
        if (w == QLatin1String("left"))
            horizontal = Qt::AlignLeft;
        else if (w == QLatin1String("center"))
            horizontal = Qt::AlignHCenter;
        else if (w == QLatin1String("right"))
            horizontal = Qt::AlignRight;
        else if (w == QLatin1String("top"))
            vertical = Qt::AlignTop;
        else if (w == QLatin1String("vcenter"))
            vertical = Qt::AlignVCenter;
        else if (w == QLatin1String("bottom"))
            vertical = Qt::AlignBottom;
    }
    return horizontal | vertical;
}

} // namespace skin::SkinAttributes
