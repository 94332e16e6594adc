#pragma once
#include <QColor>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

// Parsing of the skins' attribute values. Malformed numbers read as 0, as the skins expect
// of a missing value; callers that must refuse bad values check the bool.
namespace skin::SkinAttributes {

// "l,t,r,b" (also "x,y" for two numbers). Missing numbers are 0.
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
