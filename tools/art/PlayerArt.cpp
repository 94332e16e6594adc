/*
 * Fills a table from picture paths to drawing functions for the player's side bar, title bar, key
 * mapping overlays and editor tools. The button families are described by small local arrays, and
 * nested loops combine each row with its states, turning both into a path and a deferred call.
 * Glyphs travel as callables with one common signature, so a single frame function per family can
 * host shared glyphs as well as those defined here. Nothing is painted until a caller runs an
 * entry, which is why the stored functions own copies of what they need. Overlay geometry is in
 * fixed pixels, while the small glyphs scale with their box.
 */
#include "PlayerArt.h"

#include "ArtCanvas.h"
#include "ArtStyle.h"

#include <QPainterPath>

using namespace ArtStyle;

namespace {
using Glyph = std::function<void(QPainter &, const QRectF &, const QColor &)>;
// The index is the state number that sideButton and topButton test, so the order must stay rest,
// hover, press.
const char *const kStates[3] = {"normal", "hover", "press"};
const QColor kRed{0xE8, 0x4B, 0x3C};
// Repeats the channels of ArtStyle's green with an alpha of 70, as does the cross of the direction
// pad with 160. A change of the accent colour has to be carried over to both by hand.
const QColor kTranslucentGreen{0x0B, 0xA5, 0x20, 70};

// A side bar button: icon over a caption; hover lightens, press turns the icon green.
QImage sideButton(int w, int h, int state, const Glyph &glyph, const QString &caption) {
    return artCanvas(w, h, [=](QPainter &p, const QRectF &r) {
        p.fillRect(r, state == 1 ? panelLight : state == 2 ? panel : panelDark);
        const QColor c = state == 0 ? muted : state == 1 ? bright : green;
        // The icon is centred across the width and takes rows 12 to 39; the caption follows in
        // rows 44 to 59. A button must therefore be at least 60 high to show both.
        glyph(p, QRectF(r.center().x() - 14, 12, 28, 28), c);
        label(p, QRectF(0, 44, r.width(), 16), caption, c, 11);
    });
}

// A title bar button: the glyph alone; the close button turns red under the mouse.
QImage topButton(int state, const Glyph &glyph, bool isClose) {
    return artCanvas(26, 26, [=](QPainter &p, const QRectF &r) {
        // At rest no backing is drawn, so the glyph stands alone. When pressed, the close button's
        // red is darkened by a factor of 1.3, while the other buttons go from the lighter panel
        // colour to the plain one.
        if (state > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(isClose ? (state == 1 ? kRed : kRed.darker(130)) : (state == 1 ? panelLight : panel));
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
        }
        glyph(p, r.adjusted(4, 4, -4, -4), state == 0 ? muted : bright);
    });
}

// The frame of a resizable overlay: a thin square with handles at corners and edge midpoints.
void overlayFrame(QPainter &p, const QRectF &r) {
    // The inset is half a handle: each 5 by 5 handle is centred on the frame line and reaches 2.5
    // beyond it, which ends exactly at the edge of r.
    const QRectF f = r.adjusted(2.5, 2.5, -2.5, -2.5);
    p.setPen(QPen(green, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(f);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    const qreal s = 5;
    // Three columns by three rows give nine points, and skipping the centre leaves eight handles.
    // Comparing the reals exactly works because both sides come from the same expressions.
    for (qreal x : {f.left(), f.center().x(), f.right()})
        for (qreal y : {f.top(), f.center().y(), f.bottom()})
            if (x != f.center().x() || y != f.center().y())
                p.drawRect(QRectF(x - s / 2, y - s / 2, s, s));
}

// The outline is centred on the radius, so the ring reaches half a width further out: radius 72
// with width 4 ends at 74. The pen and the translucent brush stay set afterwards, and callers
// replace them before drawing other shapes.
void ring(QPainter &p, const QPointF &o, qreal radius, qreal width) {
    p.setPen(QPen(green, width));
    p.setBrush(kTranslucentGreen);
    p.drawEllipse(o, radius, radius);
}

QImage crossOverlay() {
    return artCanvas(78, 78, [](QPainter &p, const QRectF &r) {
        overlayFrame(p, r);
        const QPointF o = r.center();
        ring(p, o, 24, 2);
        p.setPen(QPen(green, 2));
        // The four arms start 10 from the centre, leaving a gap around the dot, and end at 32,
        // crossing the ring at 24.
        p.drawLine(QPointF(o.x(), o.y() - 32), QPointF(o.x(), o.y() - 10));
        p.drawLine(QPointF(o.x(), o.y() + 10), QPointF(o.x(), o.y() + 32));
        p.drawLine(QPointF(o.x() - 32, o.y()), QPointF(o.x() - 10, o.y()));
        p.drawLine(QPointF(o.x() + 10, o.y()), QPointF(o.x() + 32, o.y()));
        // Each pass draws one tick across the horizontal arm and one across the vertical arm, 16
        // from the centre on the left and top first, then on the right and bottom.
        for (int t : {-16, 16}) {
            p.drawLine(QPointF(o.x() + t, o.y() - 3), QPointF(o.x() + t, o.y() + 3));
            p.drawLine(QPointF(o.x() - 3, o.y() + t), QPointF(o.x() + 3, o.y() + t));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawEllipse(o, 3, 3);
    });
}

QImage fireOverlay() {
    return artCanvas(184, 184, [](QPainter &p, const QRectF &r) {
        overlayFrame(p, r);
        const QPointF o = r.center();
        ring(p, o, 72, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        // The outline runs from the tip down the right side, across the flat base and back up the
        // left side. The left curve uses the mirrored control points in reverse order; if one side
        // is changed, the other must follow or the bullet becomes lopsided.
        QPainterPath bullet;
        bullet.moveTo(o.x(), o.y() - 44);
        bullet.cubicTo(o.x() + 18, o.y() - 30, o.x() + 16, o.y() - 10, o.x() + 16, o.y() + 20);
        bullet.lineTo(o.x() - 16, o.y() + 20);
        bullet.cubicTo(o.x() - 16, o.y() - 10, o.x() - 18, o.y() - 30, o.x(), o.y() - 44);
        p.drawPath(bullet);
        p.drawRect(QRectF(o.x() - 18, o.y() + 26, 36, 14));
        p.setPen(QPen(green, 4, Qt::SolidLine, Qt::RoundCap));
        // The side factor mirrors the two strokes to the left and right. Their outer ends lie at
        // most about 59 from the centre, inside the ring's inner edge at 70.
        for (int side : {-1, 1}) {
            p.drawLine(QPointF(o.x() + side * 34, o.y() - 22), QPointF(o.x() + side * 48, o.y() - 34));
            p.drawLine(QPointF(o.x() + side * 36, o.y()), QPointF(o.x() + side * 54, o.y()));
        }
    });
}

QImage directionPadOverlay() {
    return artCanvas(188, 188, [](QPainter &p, const QRectF &r) {
        overlayFrame(p, r);
        const QPointF o = r.center();
        ring(p, o, 80, 4);
        QPainterPath pad;
        pad.addRoundedRect(QRectF(o.x() - 18, o.y() - 62, 36, 124), 6, 6);
        pad.addRoundedRect(QRectF(o.x() - 62, o.y() - 18, 124, 36), 6, 6);
        // With the default odd-even rule the 36 by 36 square where the bars cross would count as
        // outside and stay empty. The rule is set before simplified() so that the merged outline
        // includes it.
        pad.setFillRule(Qt::WindingFill);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0B, 0xA5, 0x20, 160));
        p.drawPath(pad.simplified());
        // Each letter is centred 42 from the middle in a 28 by 28 box, which ends at 56 and so
        // stays within the arm's length of 62.
        const struct {
            QPointF at;
            const char *key;
        } keys[] = {{{o.x(), o.y() - 42}, "W"},
                    {{o.x() - 42, o.y()}, "A"},
                    {{o.x(), o.y() + 42}, "S"},
                    {{o.x() + 42, o.y()}, "D"}};
        for (const auto &k : keys)
            label(p, QRectF(k.at.x() - 14, k.at.y() - 14, 28, 28), QLatin1String(k.key), bright, 20, true);
    });
}

// The swipe and tilt panels: a ring with four arrows and, per direction, a white-framed key cap
// exactly where the panel's key field lies (top, bottom, left, right), dark inside so that the
// field's white key shows in it.
QImage fourWayPanel(const Glyph &centre, const QString &caption) {
    return artCanvas(375, 374, [=](QPainter &p, const QRectF &) {
        // The centre is written out because the key caps below use absolute positions too; the
        // canvas size, this point and those rectangles have to be changed together.
        const QPointF o(187.5, 187);
        ring(p, o, 150, 4);
        p.setPen(QPen(green, 2, Qt::DashLine));
        // The ring's brush is still set here. Without clearing it the inner circle would lay a
        // second translucent green over the first and look darker.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(o, 96, 96);
        fourArrows(p, QRectF(o.x() - 150, o.y() - 150, 300, 300), green);
        centre(p, QRectF(o.x() - 34, o.y() - 44, 68, 68), green);
        label(p, QRectF(o.x() - 60, o.y() + 22, 120, 24), caption, bright, 16, true);
        // The caps come last because they sit on the ring: its top is at y = 187 - 150 = 37, while
        // the upper cap spans 3 to 47 and has to cover it.
        p.setPen(QPen(bright, 2));
        p.setBrush(QColor(0x19, 0x1C, 0x26, 230));
        for (const QRectF &field :
             {QRectF(162, 0, 50, 50), QRectF(162, 325, 50, 50), QRectF(0, 163, 50, 50), QRectF(325, 163, 50, 50)})
            p.drawRoundedRect(field.adjusted(3, 3, -3, -3), 5, 5);
    });
}

QImage tapOverlay() {
    return artCanvas(60, 60, [](QPainter &p, const QRectF &r) {
        // Radius 27 plus half the outline gives 28.5, which just fits the 30 available from the
        // centre of the 60 by 60 canvas.
        ring(p, r.center(), 27, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(r.center(), 18, 18);
    });
}

QImage resizeGrip(int size) {
    return artCanvas(size, size, [](QPainter &p, const QRectF &r) {
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // All points are fractions of the width measured from zero, so the drawing relies on a
        // square canvas whose r starts at the origin. At size 20 the diagonal runs from (5.6,
        // 14.4) to (14.4, 5.6), with a pen 2 wide.
        const qreal u = r.width();
        p.setPen(QPen(bright, qMax(1.5, u * 0.1), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(u * 0.28, u * 0.72), QPointF(u * 0.72, u * 0.28));
        // Two short strokes at each end of the diagonal form the arrow heads, the upper right one
        // first and then the lower left one.
        p.drawLine(QPointF(u * 0.72, u * 0.28), QPointF(u * 0.46, u * 0.28));
        p.drawLine(QPointF(u * 0.72, u * 0.28), QPointF(u * 0.72, u * 0.54));
        p.drawLine(QPointF(u * 0.28, u * 0.72), QPointF(u * 0.54, u * 0.72));
        p.drawLine(QPointF(u * 0.28, u * 0.72), QPointF(u * 0.28, u * 0.46));
    });
}

QImage overlayClose(const QColor &fill, const QColor &cross) {
    return artCanvas(16, 16, [=](QPainter &p, const QRectF &r) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRect(r);
        close(p, r, cross);
    });
}

// Editor tool pictures: outline glyph at rest, lighter under the mouse, white on green when chosen.
QImage toolPicture(int size, const QString &state, const Glyph &glyph) {
    // Only "checked" and "hover" are tested, so any other state, such as "unchecked", gets the
    // muted look at rest.
    return artCanvas(size, size, [=](QPainter &p, const QRectF &r) {
        const bool checked = state == QLatin1String("checked");
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(green);
            p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            p.setPen(QPen(state == QLatin1String("hover") ? text : muted, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
        }
        const QColor c = checked ? bright : state == QLatin1String("hover") ? text : muted;
        // A fifth of the size is left free on each side, keeping the glyph clear of the circle: at
        // size 30 the margin is 6 and the glyph's box 18 by 18.
        glyph(p, r.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.2), c);
    });
}

void reticle(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = box.width();
    const QPointF o = box.center();
    // The pen is a tenth of the box, but never thinner than 1.2, a floor that takes effect for
    // boxes narrower than 12.
    p.setPen(QPen(c, qMax(1.2, u * 0.1)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(o, u * 0.32, u * 0.32);
    p.drawLine(QPointF(o.x(), box.top()), QPointF(o.x(), box.bottom()));
    p.drawLine(QPointF(box.left(), o.y()), QPointF(box.right(), o.y()));
}

void padGlyph(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = box.width();
    const QPointF o = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The bars overlap in the middle and are painted one after the other, which leaves no trace as
    // long as c is opaque; a translucent colour would show a darker square there.
    p.drawRect(QRectF(o.x() - u * 0.16, box.top(), u * 0.32, u));
    p.drawRect(QRectF(box.left(), o.y() - u * 0.16, u, u * 0.32));
}

void fireGlyph(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = box.width();
    const QPointF o = box.center();
    p.setPen(QPen(c, qMax(1.2, u * 0.1)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(o, u * 0.46, u * 0.46);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(o, u * 0.2, u * 0.2);
}

// Stays apart from the fire glyph by its smaller dot, 0.14 of the box against 0.2. Since it
// scales, the same function also fills the 68 by 68 centre of the swipe panel.
void tapGlyph(QPainter &p, const QRectF &box, const QColor &c) {
    const qreal u = box.width();
    p.setPen(QPen(c, qMax(1.2, u * 0.1)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.center(), u * 0.44, u * 0.44);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(box.center(), u * 0.14, u * 0.14);
}

// Binds the speaker's two extra switches so that it fits the common glyph signature. They are
// captured by value because the returned function outlives this call; mute(false) therefore yields
// the speaker with waves, not a muted one.
Glyph mute(bool muted, bool plus = false) {
    return [=](QPainter &p, const QRectF &b, const QColor &c) { speaker(p, b, c, muted, plus); };
}
} // namespace

QMap<QString, std::function<QImage()>> playerArt() {
    QMap<QString, std::function<QImage()>> art;
    const struct {
        const char *name;
        Glyph glyph;
        const char *caption;
    } side[] = {
        {"sidebar-clear", trash, "清理"},
        {"sidebar-fullscreen", fullScreen, "全屏"},
        {"sidebar-guide", question, "攻略"},
        {"sidebar-keyboard", keyboard, "键位"},
        {"sidebar-return", backArrow, "返回"},
        {"sidebar-rotate", rotateArrow, "旋转"},
        {"sidebar-screenshot", camera, "截图"},
        {"sidebar-shake", shakePhone, "摇一摇"},
        {"sidebar-volume", mute(false, true), "音量"},
        {"sidebar-volume1", mute(false), "声音"},
        {"sidebar-volume2", mute(true), "静音"},
    };
    for (const auto &b : side)
        for (int s = 0; s < 3; ++s) {
            // One button has a larger canvas, 60 by 71 instead of 58 by 68, and is recognised by
            // its name; renaming its row above would silently give it the common size.
            const bool wide = QLatin1String(b.name) == QLatin1String("sidebar-return");
            const Glyph glyph = b.glyph;
            // The captions are narrow literals read as UTF-8, so the compiler has to store them in
            // that encoding or they turn into wrong characters.
            const QString caption = QString::fromUtf8(b.caption);
            // The name and the state are joined with a dash, for example
            // "sidebar-clear-hover.png". The function captures copies, since the table is used
            // after the array and the loop variables are gone.
            art[QStringLiteral("%1-%2.png").arg(QLatin1String(b.name), QLatin1String(kStates[s]))] = [=] {
                return sideButton(wide ? 60 : 58, wide ? 71 : 68, s, glyph, caption);
            };
        }
    const struct {
        const char *name;
        Glyph glyph;
    } top[] = {{"topbar-close", close}, {"topbar-max", square}, {"topbar-min", minus}, {"topbar-set", gear}};
    for (const auto &b : top)
        for (int s = 0; s < 3; ++s) {
            const Glyph glyph = b.glyph;
            // The flag is worked out while the table is filled, so topButton needs no name to
            // choose the red backing.
            const bool isClose = QLatin1String(b.name) == QLatin1String("topbar-close");
            art[QStringLiteral("%1-%2.png").arg(QLatin1String(b.name), QLatin1String(kStates[s]))] = [=] {
                return topButton(s, glyph, isClose);
            };
        }
    art["adv.png"] = [] {
        return artCanvas(280, 120, [](QPainter &p, const QRectF &r) {
            p.fillRect(r, panelLight);
            logo(p, QRectF(16, 28, 64, 64));
            label(p, QRectF(90, 30, 180, 30), QStringLiteral("Kestrix助手"), bright, 20, true);
            label(p, QRectF(90, 62, 180, 24), QStringLiteral("电脑上畅玩手机游戏"), text, 14);
        });
    };
    art["logo.png"] = [] { return artCanvas(64, 64, [](QPainter &p, const QRectF &r) { logo(p, r); }); };
    art["logo-small.png"] = [] {
        // The canvas is three pixels higher than the logo, so an offset of 1.5 centres the 23 by
        // 23 square vertically.
        return artCanvas(23, 26, [](QPainter &p, const QRectF &) { logo(p, QRectF(0, 1.5, 23, 23)); });
    };

    art["keymap/Cross.png"] = crossOverlay;
    art["keymap/Fire.png"] = fireOverlay;
    art["keymap/DirectionPad.png"] = directionPadOverlay;
    art["keymap/Swip.png"] = [] { return fourWayPanel(Glyph(tapGlyph), QStringLiteral("滑动")); };
    art["keymap/Tilt.png"] = [] { return fourWayPanel(Glyph(shakePhone), QStringLiteral("重力")); };
    art["keymap/Tap.png"] = tapOverlay;
    art["keymap/changeSizeBtn.png"] = [] { return resizeGrip(16); };
    art["keymap/changeSizeBtn20.png"] = [] { return resizeGrip(20); };
    art["keymap/closeBtn_normal.png"] = [] { return overlayClose(green, bright); };
    art["keymap/closeBtn_hover.png"] = [] { return overlayClose(greenLight, bright); };
    art["keymap/closeBtn_pressed.png"] = [] { return overlayClose(green.darker(140), QColor(0xD0, 0xD0, 0xD0)); };
    // The size belongs to the row because the first tool is drawn at 29 and the rest at 30. These
    // names join their state with an underscore, as in "keymap/tapBtn_hover.png", unlike the dash
    // of the bar buttons.
    const struct {
        const char *name;
        Glyph glyph;
        int size;
    } tools[] = {{"crossBtn", reticle, 29},   {"directionBtn", padGlyph, 30}, {"fireBtn", fireGlyph, 30},
                 {"swipBtn", fourArrows, 30}, {"tapBtn", tapGlyph, 30},       {"tiltBtn", shakePhone, 30}};
    for (const auto &t : tools)
        for (const char *state : {"checked", "hover", "unchecked"}) {
            const Glyph glyph = t.glyph;
            const int size = t.size;
            const QString s = QLatin1String(state);
            art[QStringLiteral("keymap/%1_%2.png").arg(QLatin1String(t.name), s)] = [=] {
                return toolPicture(size, s, glyph);
            };
        }
    return art;
}
