/*
 * Paints the uninstaller's pictures in memory and saves them as PNG files under fixed names. Small
 * helpers for fonts, state colours, the ground and the mark are shared by one function per
 * picture, which draws on a transparent Picture and takes the finished image from it. Buttons go
 * through stateStrip(), which calls a painting function once per state and lays the frames side by
 * side. drawUninstallArt() at the end collects the images first and only then writes them,
 * stopping at the first file that fails. Sizes and positions are fixed pixels that must agree
 * between pictures, such as the panel and the strip beside it.
 */
#include "UninstallArt.h"

#include <ShadowArt.h>

#include <QConicalGradient>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QVector>
#include <functional>

namespace {

namespace Palette {
const QColor groundTop(0x26, 0x2D, 0x4A);
const QColor groundBottom(0x16, 0x1A, 0x2E);
const QColor track(0x2F, 0x37, 0x57);
const QColor accent(0xF9, 0x5F, 0x43);
const QColor accentLight(0xFF, 0xB3, 0x47);
const QColor panel(0xFF, 0xFF, 0xFF);
const QColor rule(0xE3, 0xE5, 0xEC);
const QColor grey(0x8B, 0x8B, 0x8B);
const QColor muted(0x79, 0x81, 0x97);
const QColor danger(0xE8, 0x11, 0x23);
} // namespace Palette

// A transparent picture with an antialiased painter on it.
class Picture {
public:
    // A new QImage holds undefined pixels, so it is cleared before painting; whatever a drawing
    // leaves uncovered stays transparent in the PNG.
    Picture(int width, int height) : m_image(width, height, QImage::Format_ARGB32_Premultiplied) {
        m_image.fill(Qt::transparent);
        m_painter.begin(&m_image);
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.setRenderHint(QPainter::TextAntialiasing);
    }
    QPainter &painter() { return m_painter; }
    // Ends painting before the image is handed out, so painter() must not be used after this and
    // take() is the last call on a Picture.
    QImage take() {
        m_painter.end();
        return m_image;
    }

private:
    // Declared before the painter so that it is destroyed after it: a QPainter must not outlive
    // the image it paints on.
    QImage m_image;
    QPainter m_painter;
};

enum class ButtonState { Normal, Hot, Pushed };
// The order here is the order of the frames in a strip, left to right.
constexpr ButtonState kStates[] = {ButtonState::Normal, ButtonState::Hot, ButtonState::Pushed};

// The size is set in pixels, not points, so the text fits its fixed boxes whatever the screen's
// resolution; the -1 only leaves the point size unset.
QFont yaHei(int pixels, bool bold = false) {
    QFont font(QStringLiteral("微软雅黑"), -1, bold ? QFont::Bold : QFont::Normal);
    font.setPixelSize(pixels);
    return font;
}

// The factors are percentages: 115 makes the colour's brightness 1.15 times as high, 120 divides
// it by 1.2. Normal returns the colour unchanged.
QColor forState(const QColor &colour, ButtonState state) {
    switch (state) {
    case ButtonState::Hot:
        return colour.lighter(115);
    case ButtonState::Pushed:
        return colour.darker(120);
    case ButtonState::Normal:
        break;
    }
    return colour;
}

// Three frames side by side (normal, hot, pushed), each frameWidth wide.
QImage stateStrip(int frameWidth, int height, const std::function<void(QPainter &, QRectF, ButtonState)> &frame) {
    // The frames share one painter and are not clipped. A frame function must therefore stay
    // inside the rectangle it gets and set the pen, brush and font it needs, since those of the
    // previous frame are still in force. With a width of 30 the frames start at 0, 30 and 60.
    Picture picture(frameWidth * 3, height);
    for (int i = 0; i < 3; ++i)
        frame(picture.painter(), QRectF(i * frameWidth, 0, frameWidth, height), kStates[i]);
    return picture.take();
}

void paintGround(QPainter &p, const QRectF &area) {
    QLinearGradient ground(area.topLeft(), area.bottomLeft());
    ground.setColorAt(0, Palette::groundTop);
    ground.setColorAt(1, Palette::groundBottom);
    p.fillRect(area, ground);
}

// The product's mark: an orange tile with a white game pad.
void paintMark(QPainter &p, const QPointF &centre, qreal side) {
    // The tile is placed by its centre, so a caller can align the mark without knowing its corner.
    const QRectF tile(centre.x() - side / 2, centre.y() - side / 2, side, side);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, Palette::accentLight);
    fill.setColorAt(1, Palette::accent);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, side / 4, side / 4);
    // The pad is laid out on a grid of 82 units, which lets the mark scale to any side. It is
    // centred on the tile: 12 + 58 + 12 = 82 across and 26 + 30 + 26 = 82 down. Its corner radius
    // of 15 is half its height, so the ends are full half circles.
    const qreal u = side / 82;
    const QRectF pad(tile.left() + 12 * u, tile.top() + 26 * u, 58 * u, 30 * u);
    p.setBrush(Qt::white);
    p.drawRoundedRect(pad, 15 * u, 15 * u);
    p.setBrush(Palette::accent);
    // The two bars form a cross by sharing the centre (17, 15) in pad units: 10 + 14 / 2 = 14.5 +
    // 5 / 2 = 17 across, and 12.5 + 5 / 2 = 8 + 14 / 2 = 15 down.
    p.drawRect(QRectF(pad.left() + 10 * u, pad.top() + 12.5 * u, 14 * u, 5 * u));
    p.drawRect(QRectF(pad.left() + 14.5 * u, pad.top() + 8 * u, 5 * u, 14 * u));
    p.drawEllipse(QPointF(pad.right() - 18 * u, pad.top() + 11 * u), 3.5 * u, 3.5 * u);
    p.drawEllipse(QPointF(pad.right() - 11 * u, pad.top() + 19 * u), 3.5 * u, 3.5 * u);
}

void paintCaption(QPainter &p) {
    p.setFont(yaHei(12));
    p.setPen(Palette::muted);
    p.drawText(QRectF(12, 0, 300, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestrix助手卸载向导"));
}

// The reason page's ground: the mark and the product's name in the strip left of the panel.
QImage reasonGround() {
    Picture picture(720, 420);
    QPainter &p = picture.painter();
    paintGround(p, QRectF(0, 0, 720, 420));
    paintCaption(p);
    // The strip is what the 544-pixel panel leaves of the 720-pixel page: 720 - 544 = 176. The
    // mark's centre at 88 is half of that, and the two text boxes below are 176 wide for the same
    // reason.
    paintMark(p, QPointF(88, 170), 72);
    p.setPen(Qt::white);
    p.setFont(yaHei(18, true));
    p.drawText(QRectF(0, 216, 176, 28), Qt::AlignCenter, QStringLiteral("Kestrix助手"));
    p.setPen(Palette::muted);
    p.setFont(yaHei(12));
    p.drawText(QRectF(0, 246, 176, 20), Qt::AlignCenter, QStringLiteral("期待与您再次相见"));
    return picture.take();
}

// The ground of the progress and success pages: rings of the accent around the circle.
QImage pageGround() {
    Picture picture(720, 420);
    QPainter &p = picture.painter();
    paintGround(p, QRectF(0, 0, 720, 420));
    paintCaption(p);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        QColor ring = Palette::accent;
        // Rings fade as they grow: alpha 24, 19, 14 and 9 at radii 120, 166, 212 and 258. A fifth
        // ring would still have alpha 4, but a seventh would fall below zero. The outer rings run
        // past the picture's edge and are cut off there.
        ring.setAlpha(24 - i * 5);
        p.setPen(QPen(ring, 2));
        const qreal radius = 120 + i * 46;
        p.drawEllipse(QPointF(540, 175), radius, radius);
    }
    // Painted after the rings so that it covers those passing behind it.
    paintMark(p, QPointF(220, 200), 110);
    return picture.take();
}

QImage panel() {
    Picture picture(544, 420);
    QPainter &p = picture.painter();
    p.fillRect(QRectF(0, 0, 544, 420), Palette::panel);
    // The one-pixel rule on the left edge separates the white panel from the dark strip.
    p.fillRect(QRectF(0, 0, 1, 420), Palette::rule);
    return picture.take();
}

// A dark halo over 20-pixel corners, clear inside.
QImage titleButton(bool close) {
    return stateStrip(30, 26, [close](QPainter &p, QRectF r, ButtonState s) {
        // The normal frame gets no fill, so the window's own ground shows through behind the
        // glyph.
        if (s != ButtonState::Normal) {
            const QColor fill = close ? Palette::danger : QColor(0x8B, 0x8B, 0x8B, 90);
            p.fillRect(r, s == ButtonState::Hot ? fill : fill.darker(125));
        }
        // The glyph is drawn around the origin and moved to the frame's centre below, for example
        // to (45, 13) in the hot frame. The minimise bar's extra 0.5 puts it at y 13.5, the middle
        // of a pixel row, which keeps it sharp.
        QPainterPath glyph;
        if (close) {
            glyph.moveTo(-4.5, -4.5);
            glyph.lineTo(4.5, 4.5);
            glyph.moveTo(-4.5, 4.5);
            glyph.lineTo(4.5, -4.5);
        } else {
            glyph.moveTo(-5, 0.5);
            glyph.lineTo(5, 0.5);
        }
        p.setPen(QPen(s == ButtonState::Normal ? Palette::grey : QColor(Qt::white), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(glyph.translated(r.center()));
    });
}

QImage pillButton(const QString &label, bool filled) {
    return stateStrip(81, 34, [&label, filled](QPainter &p, QRectF r, ButtonState s) {
        // The inset leaves room for the outline, which reaches 0.6 pixels beyond the body, so
        // neighbouring frames do not touch. An 81 x 34 frame gives a 78 x 31 body with half-circle
        // ends of radius 15.5.
        const QRectF body = r.adjusted(1.5, 1.5, -1.5, -1.5);
        if (filled) {
            QLinearGradient fill(body.topLeft(), body.bottomLeft());
            fill.setColorAt(0, forState(Palette::accentLight, s));
            fill.setColorAt(1, forState(Palette::accent, s));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
        } else {
            p.setPen(QPen(forState(Palette::grey, s), 1.2));
            p.setBrush(s == ButtonState::Normal ? QColor(Qt::white) : forState(Palette::rule, s));
        }
        p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
        p.setFont(yaHei(14, filled));
        p.setPen(filled ? QColor(Qt::white) : forState(Palette::grey, s).darker(130));
        p.drawText(body, Qt::AlignCenter, label);
    });
}

QImage line() {
    // Filled whole with one opaque colour, so no painter is needed.
    QImage image(473, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Palette::rule);
    return image;
}

QImage radio(bool selected) {
    Picture picture(12, 12);
    QPainter &p = picture.painter();
    p.setBrush(Qt::white);
    p.setPen(QPen(selected ? Palette::accent : QColor(0xC4, 0xC7, 0xD0), 1.2));
    // The 1.2-pixel outline is centred on this edge, so it reaches from 0.6 - 0.6 = 0 to 11.4 +
    // 0.6 = 12 and just fits the picture.
    p.drawEllipse(QRectF(0.6, 0.6, 10.8, 10.8));
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::accent);
        p.drawEllipse(QPointF(6, 6), 3, 3);
    }
    return picture.take();
}

// The ring the pointer rides on: its centre line lies 4 pixels inside the picture's edge less
// the ball's reach, where the control puts the pointer (radius 95 - 4).
constexpr qreal kRingRadius = 91;
constexpr qreal kRingWidth = 10;

QImage ring(bool filled) {
    Picture picture(190, 190);
    QPainter &p = picture.painter();
    // Both rings use the same geometry and differ only in the brush, so the filled one can lie
    // exactly over the track.
    QPen pen(Palette::track, kRingWidth, Qt::SolidLine, Qt::FlatCap);
    if (filled) {
        // The accent brightens as the ring fills, clockwise from the bottom.
        QConicalGradient sweep(QPointF(95, 95), 270);
        // A conical gradient runs counter-clockwise from its start angle, here the bottom. Going
        // clockwise therefore meets the stops in reverse, from accent at 1 to accentLight at 0.
        sweep.setColorAt(0, Palette::accentLight);
        sweep.setColorAt(1, Palette::accent);
        pen.setBrush(sweep);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen paints half its width on either side of the path. With the path at 91 - 5 = 86 the
    // stroke covers radii 81 to 91.
    p.drawEllipse(QPointF(95, 95), kRingRadius - kRingWidth / 2, kRingRadius - kRingWidth / 2);
    return picture.take();
}

QImage ball() {
    Picture picture(30, 30);
    QPainter &p = picture.painter();
    QRadialGradient glow(QPointF(15, 15), 15);
    QColor halo = Palette::accentLight;
    // The halo fades from alpha 150 at the centre to 0 at the picture's edge, so the ball has no
    // visible border.
    halo.setAlpha(150);
    glow.setColorAt(0, halo);
    halo.setAlpha(0);
    glow.setColorAt(1, halo);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(0, 0, 30, 30));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(15, 15), 6, 6);
    return picture.take();
}

// Three 22 x 4 frames: a 4 x 4 dot at the left, in the middle and at the right.
QImage loadingDots() {
    Picture picture(66, 4);
    QPainter &p = picture.painter();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Left edges within a 22-pixel frame: 9 centres the 4-pixel dot (9 + 4 + 9) and 18 puts it
    // against the right edge. In the whole strip the dots start at 0, 31 and 62.
    const qreal offsets[] = {0, 9, 18};
    for (int frame = 0; frame < 3; ++frame)
        p.drawEllipse(QRectF(frame * 22 + offsets[frame], 0, 4, 4));
    return picture.take();
}

} // namespace

// The folder must exist, error must not be null, and a QGuiApplication must be alive because some
// pictures contain text. error is left untouched on success.
bool drawUninstallArt(const QString &folder, QString *error) {
    const QVector<QPair<QString, QImage>> pictures{
        {QStringLiteral("background-unsetup.png"), reasonGround()},
        {QStringLiteral("background.png"), pageGround()},
        {QStringLiteral("background-cover.png"), panel()},
        {QStringLiteral("shadow.png"), skin::shadowPicture()},
        {QStringLiteral("min.png"), titleButton(false)},
        {QStringLiteral("close.png"), titleButton(true)},
        {QStringLiteral("button-del.png"), pillButton(QStringLiteral("卸载"), true)},
        {QStringLiteral("button-cancel.png"), pillButton(QStringLiteral("取消"), false)},
        {QStringLiteral("line.png"), line()},
        {QStringLiteral("radio-n.png"), radio(false)},
        {QStringLiteral("radio-p.png"), radio(true)},
        {QStringLiteral("loading-background.png"), ring(false)},
        {QStringLiteral("loading-cover.png"), ring(true)},
        {QStringLiteral("loading-ball.png"), ball()},
        {QStringLiteral("loading.png"), loadingDots()},
    };
    for (const auto &picture : pictures) {
        const QString path = folder + QLatin1Char('/') + picture.first;
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed save
        // leaves no half-written picture under the final name. Pictures committed before the
        // failure stay.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !picture.second.save(&file, "PNG") || !file.commit()) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}
