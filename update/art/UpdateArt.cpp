/*
 * Paints every picture in code with QPainter and returns them as one list, each with the type and
 * id it is stored under. The helpers build on each other: blank supplies a clear canvas, strip
 * repeats a drawing callback once per button state, and lit and caption give the buttons their
 * colours and words. Most drawing uses fixed pixel coordinates, so a change to a picture's size
 * means going through the numbers in its function. No state is kept between calls.
 */
#include "UpdateArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <functional>

namespace {

const QColor kFieldTop(0x25, 0x2B, 0x45);
const QColor kFieldBottom(0x15, 0x19, 0x2B);
const QColor kPanel(0x2C, 0x33, 0x52);
const QColor kRule(0x3A, 0x43, 0x68);
const QColor kGrey(0x86, 0x86, 0x86);
const QColor kSoft(0xB4, 0xBB, 0xD2);
const QColor kAccent(249, 95, 67);
const QColor kAccentWarm(0xFF, 0x9E, 0x4A);
const QColor kDanger(0xE0, 0x3C, 0x3D);
const QColor kCaution(0xF2, 0xB1, 0x33);

// The states a frame of a strip shows.
enum class Look { Normal, Hover, Pressed, Disabled, Clicked };

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this the parts nobody paints would show
    // garbage instead of being transparent.
    image.fill(Qt::transparent);
    return image;
}

// Draws each frame of a horizontal strip into its own cell.
QImage strip(int frameWidth, int height, const QVector<Look> &looks,
             const std::function<void(QPainter &, const QRectF &, Look)> &frame) {
    QImage image = blank(frameWidth * looks.size(), height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < looks.size(); ++i) {
        // Saving and restoring keeps the clip, pen, brush and font of one frame from reaching the
        // next; the clip keeps a frame out of its neighbour's cell.
        p.save();
        p.setClipRect(QRectF(i * frameWidth, 0, frameWidth, height));
        // The callback gets its cell in the coordinates of the whole strip: frame 2 of a 160 wide
        // button starts at x 320. It must draw relative to the rectangle, not to 0.
        frame(p, QRectF(i * frameWidth, 0, frameWidth, height), looks.at(i));
        p.restore();
    }
    return image;
}

// The order here is the order of the frames in the picture, so whoever cuts a frame out by its
// index depends on it.
const QVector<Look> kFourStates{Look::Normal, Look::Hover, Look::Pressed, Look::Disabled};
// The message box's buttons: normal, hover, clicked, disabled, pressed.
const QVector<Look> kFiveStates{Look::Normal, Look::Hover, Look::Clicked, Look::Disabled, Look::Pressed};

// Shades a base colour for a button state. Clicked (darker by 108) lies between normal and pressed
// (darker by 120). Disabled ignores the base colour and returns one fixed grey, so a gradient
// whose two ends both pass through here turns into a flat field.
QColor lit(const QColor &c, Look look) {
    switch (look) {
    case Look::Hover:
        return c.lighter(115);
    case Look::Pressed:
        return c.darker(120);
    case Look::Clicked:
        return c.darker(108);
    case Look::Disabled:
        return QColor(0x55, 0x5B, 0x72);
    case Look::Normal:
        break;
    }
    return c;
}

void caption(QPainter &p, const QRectF &box, const QString &text, const QColor &colour, int pixels, bool bold,
             Qt::Alignment align = Qt::AlignCenter) {
    QFont font(QStringLiteral("微软雅黑"));
    // A size in pixels, not points, keeps the text the same whatever resolution the building
    // machine reports.
    font.setPixelSize(pixels);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, int(align), text);
}

// The product's mark: a rounded tile in the accent with a white game pad.
void mark(QPainter &p, const QRectF &tile) {
    // One unit is a hundredth of the tile's width, so the same numbers serve each size: the 110
    // pixel mark has u = 1.1, the 19 pixel one u = 0.19. Heights use the same unit, so the tile
    // has to be square.
    const qreal u = tile.width() / 100.0;
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, kAccentWarm);
    g.setColorAt(1, kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, 24 * u, 24 * u);
    const QRectF pad(tile.left() + 14 * u, tile.top() + 32 * u, 72 * u, 38 * u);
    p.setBrush(Qt::white);
    // The radius is half the pad's height of 38 units, which makes both ends full half circles.
    p.drawRoundedRect(pad, 19 * u, 19 * u);
    p.setBrush(kAccent);
    // On a 100 unit tile the cross centres on (34, 51): two bars of 18 by 6, one lying and one
    // standing, overlap there.
    const QPointF cross(pad.left() + 20 * u, pad.center().y());
    p.drawRect(QRectF(cross.x() - 9 * u, cross.y() - 3 * u, 18 * u, 6 * u));
    p.drawRect(QRectF(cross.x() - 3 * u, cross.y() - 9 * u, 6 * u, 18 * u));
    // The two buttons sit 9 units apart across and 10 down, about 13 between centres, so with
    // radius 4.5 they do not touch.
    p.drawEllipse(QPointF(pad.right() - 22 * u, pad.center().y() - 5 * u), 4.5 * u, 4.5 * u);
    p.drawEllipse(QPointF(pad.right() - 13 * u, pad.center().y() + 5 * u), 4.5 * u, 4.5 * u);
}

QImage background() {
    QImage image = blank(720, 420);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient field(0, 0, 0, 420);
    field.setColorAt(0, kFieldTop);
    field.setColorAt(1, kFieldBottom);
    // The opaque field goes down first; the title strip and the glow are translucent and take
    // their tint from it.
    p.fillRect(image.rect(), field);
    // Title strip: the small mark and the product's name.
    p.fillRect(QRectF(0, 0, 720, 31), QColor(0, 0, 0, 40));
    mark(p, QRectF(10, 6, 19, 19));
    caption(p, QRectF(36, 0, 300, 31), QStringLiteral("Kestrix助手 升级"), kSoft, 13, false,
            Qt::AlignLeft | Qt::AlignVCenter);
    // The left column: a glow behind the large mark and the name under it.
    QRadialGradient glow(QPointF(140, 200), 130);
    // The alpha falls from 46 in the centre to 0 at radius 130, the radius of the ellipse drawn
    // below, so the glow has no visible edge.
    glow.setColorAt(0, QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 46));
    glow.setColorAt(1, QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(140, 200), 130, 130);
    mark(p, QRectF(85, 130, 110, 110));
    caption(p, QRectF(20, 254, 240, 40), QStringLiteral("Kestrix助手"), Qt::white, 26, true);
    caption(p, QRectF(20, 292, 240, 24), QStringLiteral("电脑上畅玩手机游戏"), kGrey, 13, false);
    // The rule closes the left column; the state texts in UpdateScreenTexts begin further right,
    // at x 379 or beyond.
    p.fillRect(QRectF(262, 90, 1, 250), kRule);
    return image;
}

QImage shadow() {
    // A halo that fades out over 20 pixels around a 720 x 420 window; clear inside: rings
    // of one pixel, each a little fainter and rounder than the one inside it.
    QImage image = blank(760, 460);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (int ring = 0; ring < 20; ++ring) {
        // Taken at the middle of the ring and squared for a soft end: ring 0 has fade 0.975 and
        // alpha 114, ring 19 has fade 0.025 and alpha 0.
        const qreal fade = 1 - (ring + 0.5) / 20;
        p.setPen(QPen(QColor(0, 0, 0, int(120 * fade * fade)), 1));
        // The half pixel centres the one pixel pen on a pixel row. Ring 0 covers the column at x
        // 19, just outside the window, and ring 19 the column at x 0, the picture's edge.
        const qreal out = ring + 0.5;
        p.drawRoundedRect(QRectF(20, 20, 720, 420).adjusted(-out, -out, out, out), out, out);
    }
    return image;
}

// A glyph button of the title strip: a cross or a bar on a field that lights up. A fifth
// frame, when asked for, repeats the first.
QImage titleGlyph(int frames, bool cross) {
    QVector<Look> looks = kFourStates;
    if (frames == 5)
        looks.append(Look::Normal);
    return strip(30, 26, looks, [cross](QPainter &p, const QRectF &r, Look look) {
        // Only hover and pressed get a field: red for the cross, a thin veil of white for the bar.
        // In the other frames the title strip shows through.
        if (look == Look::Hover || look == Look::Pressed)
            p.fillRect(r, cross ? lit(kDanger, look) : QColor(255, 255, 255, look == Look::Hover ? 34 : 20));
        const QColor ink = look == Look::Disabled ? QColor(0x5C, 0x62, 0x7A) : look == Look::Normal ? kSoft : Qt::white;
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        if (cross) {
            p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
            p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
        } else {
            // The bar lies one pixel below the middle of the frame.
            p.drawLine(c + QPointF(-6, 1), c + QPointF(6, 1));
        }
    });
}

// A filled, rounded button in the accent with its caption.
QImage accentButton(int frameWidth, int height, const QVector<Look> &looks, const QString &text, int pixels) {
    return strip(frameWidth, height, looks, [&](QPainter &p, const QRectF &r, Look look) {
        // The inset leaves a clear pixel around the body, so its smoothed edge is not cut by the
        // frame's clip.
        const QRectF body = r.adjusted(1, 1, -1, -1);
        QLinearGradient g(body.topLeft(), body.bottomLeft());
        g.setColorAt(0, lit(kAccentWarm, look));
        g.setColorAt(1, lit(kAccent, look));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(body, 5, 5);
        caption(p, body, text, look == Look::Disabled ? QColor(0x9A, 0x9F, 0xB2) : Qt::white, pixels, true);
    });
}

// A quiet button: an outline that fills on hover, for the message box's second choice.
QImage outlineButton(int frameWidth, int height, const QString &text) {
    return strip(frameWidth, height, kFiveStates, [&](QPainter &p, const QRectF &r, Look look) {
        // With a one pixel pen, an edge at 1.5 fills exactly the pixel from 1 to 2; an edge on a
        // whole number would blur over two.
        const QRectF body = r.adjusted(1.5, 1.5, -1.5, -1.5);
        // Normal and disabled have alpha 0, which leaves just the outline and the caption.
        const int fill = look == Look::Hover ? 30 : look == Look::Pressed || look == Look::Clicked ? 16 : 0;
        p.setBrush(QColor(255, 255, 255, fill));
        p.setPen(QPen(look == Look::Disabled ? QColor(0x4A, 0x50, 0x68) : kGrey, 1));
        p.drawRoundedRect(body, 5, 5);
        caption(p, body, text, look == Look::Disabled ? QColor(0x5C, 0x62, 0x7A) : kSoft, 14, false);
    });
}

// Text-only button: grey, white and underlined under the mouse.
QImage linkButton(int frameWidth, int height, const QString &text, int pixels) {
    return strip(frameWidth, height, kFourStates, [&](QPainter &p, const QRectF &r, Look look) {
        // Hover is the case left over at the end and gets white. A look added to the frames would
        // also end up there.
        const QColor ink = look == Look::Disabled  ? QColor(0x4A, 0x50, 0x68)
                           : look == Look::Normal  ? kGrey
                           : look == Look::Pressed ? kSoft
                                                   : Qt::white;
        // Sets up its own font instead of calling caption, which has no way to ask for an
        // underline.
        QFont font(QStringLiteral("微软雅黑"));
        font.setPixelSize(pixels);
        font.setUnderline(look == Look::Hover);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(r, Qt::AlignCenter, text);
    });
}

QImage dots() {
    // Three dots; frame k lights dot k, the fourth frame none.
    return strip(22, 4, kFourStates, [](QPainter &p, const QRectF &r, Look look) {
        // The look serves only as a frame number here: the first three give dot 0, 1 and 2, and
        // Disabled gives -1, which matches no dot. The local name hides the function lit.
        const int lit = look == Look::Normal ? 0 : look == Look::Hover ? 1 : look == Look::Pressed ? 2 : -1;
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            p.setBrush(i == lit ? kAccent : QColor(0x4A, 0x50, 0x68));
            // The dots start at 1, 9 and 17 and are 4 wide, so the last ends at 21 in a frame of
            // 22.
            p.drawEllipse(QRectF(r.left() + 1 + i * 8, r.top(), 4, 4));
        }
    });
}

QImage messageBoxBackground() {
    QImage image = blank(438, 203);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(image.rect(), kPanel);
    p.fillRect(QRectF(0, 0, 438, 30), kFieldTop);
    p.setPen(kRule);
    // Drawn after the title strip so that the strip does not cover the frame. The half pixel
    // offset puts the line exactly on the outermost pixels, 0 to 438 across and 0 to 203 down.
    p.drawRect(QRectF(0.5, 0.5, 437, 202));
    caption(p, QRectF(12, 0, 300, 30), QStringLiteral("Kestrix助手"), kSoft, 13, false,
            Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

// The message box's icons on a disc (error, question) or a triangle (warning).
QImage icon(const QColor &colour, const QString &sign, bool triangle) {
    QImage image = blank(50, 50);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (triangle) {
        QPainterPath path;
        // The triangle is narrow at the top, so the sign's box below runs from 12 to 46 and sits
        // lower than on the disc.
        path.moveTo(25, 3);
        path.lineTo(48, 46);
        path.lineTo(2, 46);
        path.closeSubpath();
        p.drawPath(path);
        caption(p, QRectF(0, 12, 50, 34), sign, Qt::white, 26, true);
    } else {
        p.drawEllipse(QRectF(2, 2, 46, 46));
        caption(p, QRectF(0, 0, 50, 50), sign, Qt::white, 28, true);
    }
    return image;
}

QImage programIcon() {
    QImage image = blank(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Two pixels stay clear on each side, and the 60 pixel tile gives u = 0.6.
    mark(p, QRectF(2, 2, 60, 60));
    return image;
}

} // namespace

QVector<UpdateArtImage> drawUpdateArt() {
    const QString png = QStringLiteral("PNG");
    // Type and id together become the file's path and the resource's name, and the spelling of the
    // type counts: UpdateScreen loads the background as "png" 5008. Changing a type or an id here
    // means changing the code that loads it. A frame count changed here alters the strip's width.
    return {
        {QStringLiteral("png"), 5008, background()},
        {QStringLiteral("png"), 5026, shadow()},
        {png, 5000, titleGlyph(4, true)},
        {png, 5001, titleGlyph(4, false)},
        {png, 5013, accentButton(160, 46, kFourStates, QStringLiteral("立即更新"), 18)},
        {png, 6016, accentButton(160, 46, kFourStates, QStringLiteral("重新安装"), 18)},
        {png, 5027, linkButton(54, 22, QStringLiteral("以后再说"), 12)},
        {png, 5028, linkButton(100, 30, QStringLiteral("最小化到托盘"), 13)},
        {png, 5002, dots()},
        {png, 9002, titleGlyph(5, true)},
        {png, 9003, accentButton(81, 34, kFiveStates, QStringLiteral("确定"), 14)},
        {png, 9004, outlineButton(81, 34, QStringLiteral("取消"))},
        {png, 9005, messageBoxBackground()},
        {png, 9006, icon(kDanger, QStringLiteral("×"), false)},
        {png, 9007, icon(kAccent, QStringLiteral("?"), false)},
        {png, 9008, icon(kCaution, QStringLiteral("!"), true)},
        {QStringLiteral("icon"), 128, programIcon()},
    };
}
