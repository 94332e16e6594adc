/*
 * Paints an installer skin from code and saves it as PNG files. Each drawing function makes its
 * picture on a transparent canvas with the colours below; controls with states are painted three
 * times side by side by strip(), which hands a cell and a state to a callback. Sizes and positions
 * are fixed pixels, so a new picture size means new coordinates inside its function. Fonts are
 * used throughout, which requires a running QGuiApplication. All pictures are drawn before the
 * first is written.
 */
#include "SetrovaArt.h"

#include <ShadowArt.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>

namespace {

const QColor kGroundTop(0x26, 0x2D, 0x4A);
const QColor kGroundBottom(0x16, 0x1A, 0x2E);
const QColor kCover(0x2A, 0x31, 0x50);
const QColor kLine(0x3A, 0x44, 0x70);
const QColor kField(0x1B, 0x20, 0x36);
const QColor kMuted(0x79, 0x81, 0x97);
const QColor kGlyph(0xB6, 0xC0, 0xDE);
const QColor kAccent(0xF9, 0x5F, 0x43);
const QColor kAccentLight(0xFF, 0xB3, 0x47);
const QColor kInk(0x13, 0x0D, 0x27);

// The values double as cell numbers in strip(), so their order fixes the layout of the pictures:
// in a strip of 30 pixel cells Pushed starts at x = 60.
enum State { Normal, Hot, Pushed };

QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without the fill, untouched pixels would be random.
    image.fill(Qt::transparent);
    return image;
}

QFont font(int pixels, bool bold = false) {
    QFont f(QStringLiteral("微软雅黑"));
    // Sized in pixels, not points, so the text keeps its size in the picture whatever the screen's
    // resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Hot lifts a colour, pushed presses it down.
QColor shade(const QColor &c, State s) {
    // Both calls scale the HSV value: darker(125) divides it by 1.25, so the accent's 249 falls to
    // about 199, and lighter(118) multiplies it by 1.18.
    return s == Hot ? c.lighter(118) : s == Pushed ? c.darker(125) : c;
}

// Leaves its font and pen set on the painter, so code that draws after it must choose its own pen.
void text(QPainter &p, const QRectF &box, const QString &t, const QColor &c, int px, bool bold = false,
          int align = Qt::AlignCenter) {
    p.setFont(font(px, bold));
    p.setPen(c);
    p.drawText(box, align, t);
}

// A strip of three equal states side by side: normal, hot, pushed.
QImage strip(int w, int h, const std::function<void(QPainter &, const QRectF &, State)> &draw) {
    QImage image = canvas(3 * w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // One painter serves the three cells without save or restore or clipping. A callback therefore
    // sets each pen and brush it uses, and keeps inside its rectangle lest it paint over the
    // neighbouring state.
    for (int s = 0; s < 3; ++s)
        draw(p, QRectF(s * w, 0, w, h), State(s));
    return image;
}

void filledButton(QPainter &p, const QRectF &r, State s, const QString &label, const QColor &ink, int px) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, shade(kAccentLight, s));
    g.setColorAt(1, shade(kAccent, s));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The inset keeps the smoothed edge inside the cell. A radius of half the height rounds the
    // ends fully: a 46 high cell has a 44 high body and a radius of 22.
    const QRectF body = r.adjusted(1, 1, -1, -1);
    p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
    text(p, body, label, ink, px, true);
}

void outlineButton(QPainter &p, const QRectF &r, State s, const QString &label, int px) {
    // The 1.2 wide pen reaches 0.6 beyond the body, so with an inset of 1.5 the stroke ends 0.9
    // short of the cell's edge.
    const QRectF body = r.adjusted(1.5, 1.5, -1.5, -1.5);
    p.setBrush(s == Normal ? QColor(255, 255, 255, 0) : QColor(255, 255, 255, s == Hot ? 28 : 14));
    p.setPen(QPen(s == Normal ? kMuted : Qt::white, 1.2));
    p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
    text(p, body, label, s == Normal ? kGlyph : Qt::white, px);
}

void titleButton(QPainter &p, const QRectF &r, State s, bool close) {
    // The normal state paints no ground, so the window's background shows through around the
    // glyph.
    if (s != Normal) {
        const QColor hot = close ? QColor(0xE8, 0x11, 0x23) : QColor(255, 255, 255, 36);
        // darker() leaves alpha alone: the pushed minimise button is a greyer veil, exactly as
        // transparent as the hot one.
        p.fillRect(r, s == Hot ? hot : hot.darker(130));
    }
    p.setPen(QPen(s == Normal ? kGlyph : Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    if (close) {
        p.drawLine(c + QPointF(-4.5, -4.5), c + QPointF(4.5, 4.5));
        p.drawLine(c + QPointF(-4.5, 4.5), c + QPointF(4.5, -4.5));
    } else {
        // The centre of a 26 high cell is y = 13; the extra 0.5 puts the line on the middle of a
        // pixel row instead of between two.
        p.drawLine(c + QPointF(-5, 0.5), c + QPointF(5, 0.5));
    }
}

QImage background() {
    QImage image = canvas(720, 420);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 420);
    g.setColorAt(0, kGroundTop);
    g.setColorAt(1, kGroundBottom);
    p.fillRect(image.rect(), g);
    // Soft rings of the accent on the right: the wizard's only ornament.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        // Alpha falls 26, 21, 16, 11 while the radius grows 120, 166, 212, 258, so the rings fade
        // outwards. The first one just touches the right edge (600 + 120 = 720); the others are
        // cut off by the picture.
        p.setPen(QPen(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 26 - i * 5), 2));
        p.drawEllipse(QPointF(600, 210), 120.0 + i * 46, 120.0 + i * 46);
    }
    text(p, QRectF(12, 0, 300, 26), QStringLiteral("Kestrix助手安装向导"), kMuted, 12, false,
         Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

QImage cover() {
    QImage image = canvas(720, 420);
    QPainter p(&image);
    p.fillRect(image.rect(), kCover);
    p.fillRect(QRect(0, 0, 720, 1), kLine);
    return image;
}

QImage logo() {
    // The window lays the channel game's 90 x 90 icon over this picture's left part (the icon
    // spans x 43..133 and y up to 60 of it): the mark lies under that place, the name below it,
    // so an icon covers the mark only.
    QImage image = canvas(191, 106);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Spans x 60..116 and y 2..58, so it stays within the icon's place and shares its centre, x =
    // 88.
    const QRectF tile(60, 2, 56, 56);
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, 14, 14);
    // A game pad: body, cross and two buttons.
    p.setBrush(QColor(255, 255, 255, 215));
    p.drawRoundedRect(QRectF(68, 20, 40, 21), 10.5, 10.5);
    p.setBrush(kAccent);
    // The two bars cross at their common centre, (79, 30.5); move them together.
    p.drawRect(QRectF(74, 28.5, 10, 4));
    p.drawRect(QRectF(77, 25.5, 4, 10));
    p.drawEllipse(QPointF(96, 28), 2.5, 2.5);
    p.drawEllipse(QPointF(101, 33), 2.5, 2.5);
    // The name on one line below the mark, centred.
    const QString latin = QStringLiteral("Kestrix");
    const QString cjk = QStringLiteral("助手");
    // Measured with the same sizes and weights that text() gets below; changing one without the
    // other puts the name off centre.
    const qreal latinWidth = QFontMetricsF(font(24, true)).horizontalAdvance(latin);
    const qreal cjkWidth = QFontMetricsF(font(22)).horizontalAdvance(cjk);
    // Half of what the two words and the 4 pixel gap leave free: widths of 90 and 44 would give
    // (191 - 90 - 44 - 4) / 2 = 26.5.
    const qreal left = (191 - latinWidth - cjkWidth - 4) / 2;
    text(p, QRectF(left, 64, latinWidth + 1, 38), latin, Qt::white, 24, true, Qt::AlignLeft | Qt::AlignVCenter);
    text(p, QRectF(left + latinWidth + 4, 64, cjkWidth + 1, 38), cjk, kGlyph, 22, false,
         Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

QImage checkbox() {
    // Two 13 pixel cells: unchecked on the left, checked on the right.
    QImage image = canvas(26, 13);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kMuted, 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel offset makes the 1 wide pen cover whole pixels, 0 to 13, so the border stays
    // sharp and inside its cell.
    p.drawRoundedRect(QRectF(0.5, 0.5, 12, 12), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(13, 0, 13, 13), 2.5, 2.5);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tick[] = {QPointF(16, 6.5), QPointF(18.6, 9.2), QPointF(23, 3.8)};
    p.drawPolyline(tick, 3);
    return image;
}

QImage field() {
    QImage image = canvas(40, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLine, 1));
    p.setBrush(kField);
    // Offset by half a pixel like the checkbox, so the border fills the outermost pixels of the 40
    // x 24 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 39, 23), 6, 6);
    return image;
}

QImage ring() {
    // Ten frames: the ring fills in steps of a tenth, clockwise from the top.
    constexpr int side = 210;
    QImage image = canvas(side * 10, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 10; ++k) {
        // The 14 wide pen is centred on this outline, so 22 - 7 = 15 pixels stay free at each side
        // of a frame. Frame 3 starts at 3 * 210 + 22 = 652.
        const QRectF bounds(k * side + 22, 22, side - 44, side - 44);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x2F, 0x37, 0x57), 14));
        p.drawEllipse(bounds);
        p.setPen(QPen(kAccent, 14, Qt::SolidLine, Qt::RoundCap));
        // Qt counts in sixteenths of a degree from three o'clock, so 90 * 16 is the top and a
        // negative span runs clockwise. Frame 0 spans 36 degrees, frame 9 the full 360. The round
        // caps reach a little past both ends.
        p.drawArc(bounds, 90 * 16, -(k + 1) * 36 * 16);
    }
    return image;
}

// On failure *error names the full path; on success it is left untouched.
bool save(const QImage &image, const QString &folder, const char *name, QString *error) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (image.save(path, "PNG"))
        return true;
    *error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

} // namespace

bool drawSetrovaArt(const QString &folder, QString *error) {
    // The first member is the file name within the folder. The list is built completely before
    // anything is saved, so each picture is in memory at once.
    const std::vector<std::pair<const char *, QImage>> pictures{
        {"background.png", background()},
        {"background-cover.png", cover()},
        {"shadow.png", skin::shadowPicture()},
        {"min.png", strip(30, 26, [](QPainter &p, const QRectF &r, State s) { titleButton(p, r, s, false); })},
        {"close.png", strip(30, 26, [](QPainter &p, const QRectF &r, State s) { titleButton(p, r, s, true); })},
        {"logo.png", logo()},
        {"quickbutton.png", strip(160, 46,
                                  [](QPainter &p, const QRectF &r, State s) {
                                      filledButton(p, r, s, QStringLiteral("极速安装"), kInk, 21);
                                  })},
        {"checkbox.png", checkbox()},
        {"selfDefine.png", strip(90, 26,
                                 [](QPainter &p, const QRectF &r, State s) {
                                     // Right aligned with 6 pixels to spare, so the text ends at x
                                     // = 84 of its 90 wide cell.
                                     text(p, r.adjusted(0, 0, -6, 0), QStringLiteral("自定义安装 ›"),
                                          s == Normal ? kMuted
                                          : s == Hot  ? Qt::white
                                                      : kAccent,
                                          12, false, Qt::AlignRight | Qt::AlignVCenter);
                                 })},
        {"filePath.png", field()},
        {"changePath.png",
         strip(90, 24,
               [](QPainter &p, const QRectF &r, State s) { outlineButton(p, r, s, QStringLiteral("更改目录"), 12); })},
        {"setup.png", strip(108, 34,
                            [](QPainter &p, const QRectF &r, State s) {
                                filledButton(p, r, s, QStringLiteral("立即安装"), Qt::white, 14);
                            })},
        {"cancel.png",
         strip(81, 34,
               [](QPainter &p, const QRectF &r, State s) { outlineButton(p, r, s, QStringLiteral("取消"), 14); })},
        {"Down.png", strip(81, 34,
                           [](QPainter &p, const QRectF &r, State s) {
                               filledButton(p, r, s, QStringLiteral("确定"), Qt::white, 14);
                           })},
        {"processbar.png", ring()},
    };
    // Stops at the first file that fails; those written before it stay in the folder.
    for (const auto &picture : pictures) {
        if (!save(picture.second, folder, picture.first, error))
            return false;
    }
    return true;
}
