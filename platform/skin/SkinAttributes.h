#pragma once
#include <QColor>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

// Parsing of the skins' attribute values. Malformed numbers read as 0, as the skins expect
// of a missing value; callers that must refuse bad values check the bool.
namespace skin::SkinAttributes {

// Beyond this (either sign) a skin's number is out of range: no position, size or id of a
// window comes near it, and sums of such numbers cannot overflow.
constexpr int kNumberLimit = 1 << 20;
// One number; 0 when malformed or out of range. ok (when given) tells which.
int number(const QString &text, bool *ok = nullptr);
// "l,t,r,b" (also "x,y" for two numbers). Missing numbers are 0, as are malformed and
// out-of-range ones.
QVector<int> numbers(const QString &text);
// "x1,y1,x2,y2" as a rectangle from (x1, y1) to (x2, y2), exclusive.
QRect rect(const QString &text);
// "l,t,r,b" as insets.
QMargins margins(const QString &text);
// "w,h".
QSize size(const QString &text);
// "#RRGGBB", "#AARRGGBB", "0xAARRGGBB" or a colour name; invalid colour when unreadable.
QColor color(const QString &text);
// "true" (any case) or "1".
bool boolean(const QString &text);
// A control's text style from "align" words: left, center, right, top, vcenter, bottom.
// base is the control's default; the words given replace its horizontal or vertical part.
int alignment(const QString &text, int base);

} // namespace skin::SkinAttributes
