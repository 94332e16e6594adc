/*
 * Reads a skin's image string into a SkinImage and paints a picture as it says. parse() fills the
 * fields, leaving defaults for keys that are not given; draw() later resolves those defaults
 * against the actual picture and control rectangle. It then paints either one stretched piece or,
 * when corner is set, nine pieces. The picture itself is supplied by the caller, as file is only a
 * name here.
 */
#include "SkinImage.h"

#include "SkinAttributes.h"

#include <QImage>
#include <QPainter>

namespace skin {

SkinImage SkinImage::parse(const QString &text) {
    SkinImage image;
    const QString t = text.trimmed();
    if (!t.contains(QLatin1Char('='))) {
        image.file = t;
        return image;
    }
    // key='value' pairs; values may hold anything but the quote.
    int i = 0;
    // Each round reads one pair and leaves i past its "=", so the loop ends. Trailing text without
    // a "=" is dropped.
    while (i < t.size()) {
        while (i < t.size() && t.at(i).isSpace())
            ++i;
        const int equals = t.indexOf(QLatin1Char('='), i);
        if (equals < 0)
            break;
        const QString key = t.mid(i, equals - i).trimmed().toLower();
        int start = equals + 1;
        QString value;
        if (start < t.size() && (t.at(start) == QLatin1Char('\'') || t.at(start) == QLatin1Char('"'))) {
            const QChar quote = t.at(start);
            const int end = t.indexOf(quote, start + 1);
            // Without a closing quote the value runs to the end of the text; a length of -1 tells
            // mid() to take the rest.
            value = t.mid(start + 1, end < 0 ? -1 : end - start - 1);
            i = end < 0 ? t.size() : end + 1;
        } else {
            int end = start;
            // An unquoted value ends at the first space.
            while (end < t.size() && !t.at(end).isSpace())
                ++end;
            value = t.mid(start, end - start);
            i = end;
        }
        if (key == QLatin1String("file"))
            image.file = value;
        else if (key == QLatin1String("source"))
            image.source = SkinAttributes::rect(value);
        else if (key == QLatin1String("dest"))
            image.dest = SkinAttributes::rect(value);
        else if (key == QLatin1String("corner"))
            image.corner = SkinAttributes::margins(value);
        else if (key == QLatin1String("fade"))
            image.fade = qBound(0, value.toInt(), 255);
    }
    return image;
}

namespace {

// Nine pieces: corners unscaled, edges stretched along one axis, the middle along both.
void drawNinePatch(QPainter &p, const QImage &picture, const QRect &src, const QRect &dst, const QMargins &c) {
    // Cut lines between the pieces; right() and bottom() name the last pixel, hence the + 1. A
    // source 210 wide with insets of 6 is cut at 0, 6, 204, 210, and a target 13 wide at 0, 6, 7,
    // 13, so the middle 198 columns shrink into one.
    const int sx[4] = {src.left(), src.left() + c.left(), src.right() + 1 - c.right(), src.right() + 1};
    const int sy[4] = {src.top(), src.top() + c.top(), src.bottom() + 1 - c.bottom(), src.bottom() + 1};
    const int dx[4] = {dst.left(), dst.left() + c.left(), dst.right() + 1 - c.right(), dst.right() + 1};
    const int dy[4] = {dst.top(), dst.top() + c.top(), dst.bottom() + 1 - c.bottom(), dst.bottom() + 1};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
            const QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
            // A zero inset, or a target with no room between its corners, leaves pieces without
            // area, which are skipped.
            if (s.isValid() && d.isValid())
                p.drawImage(d, picture, s);
        }
    }
}

} // namespace

void SkinImage::draw(QPainter &painter, const QImage &picture, const QRect &box) const {
    if (picture.isNull() || fade == 0)
        return;
    // Clipped to the picture, so a source reaching past its edge uses only the part that exists.
    const QRect src = source.isNull() ? picture.rect() : source.intersected(picture.rect());
    const QRect dst = dest.isNull() ? box : dest.translated(box.topLeft());
    if (!src.isValid() || !dst.isValid())
        return;
    painter.save();
    // Multiplied with the opacity already set: a painter at 0.5 and a fade of 51 give 0.1. save()
    // and restore() keep this from reaching later drawing.
    painter.setOpacity(painter.opacity() * fade / 255.0);
    if (corner.isNull())
        painter.drawImage(dst, picture, src);
    else
        drawNinePatch(painter, picture, src, dst, corner);
    painter.restore();
}

} // namespace skin
