/*
 * Fills a table from resource paths to functions that each draw one picture, so building the table
 * paints nothing and an image costs time only when its entry is run. Most helpers open a canvas of
 * fixed size and paint on it in a callback with the shared colours and glyphs, while the window
 * shadow is written pixel by pixel. Variants of one control keep the same canvas size and differ
 * in colours or added marks, so swapping them doesn't move the layout around the control.
 */
#include "HallArt.h"

#include "ArtCanvas.h"
#include "ArtStyle.h"

#include <QPainter>
#include <QtMath>

using namespace ArtStyle;

namespace {
QImage canvas(int w, int h, const std::function<void(QPainter &, const QRectF &)> &draw) {
    return artCanvas(w, h, draw);
}

void roundedFill(QPainter &p, const QRectF &r, const QColor &c, qreal radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, radius, radius);
}

// Check box and radio indicators: outline at rest, green outline under the mouse, filled when on.
QImage indicator(bool round, int state) {
    // The shape is inset by 2.5 because the 1.5 wide outline is centred on its edge: 0.75 of it
    // falls outside, still 1.75 short of the canvas border.
    return canvas(20, 20, [=](QPainter &p, const QRectF &r) {
        const QRectF box = r.adjusted(2.5, 2.5, -2.5, -2.5);
        p.setBrush(state == 2 ? green : panelDark);
        p.setPen(QPen(state == 0 ? muted : green, 1.5));
        round ? p.drawEllipse(box) : p.drawRoundedRect(box, 3, 3);
        if (state != 2)
            return;
        // Only state 2 gets this far. The pen is switched off first, or the white dot would be
        // ringed by the green outline pen that is still set.
        if (round) {
            p.setPen(Qt::NoPen);
            p.setBrush(bright);
            p.drawEllipse(r.center(), 3.2, 3.2);
        } else {
            check(p, box, bright);
        }
    });
}

// Shadow edge: the alpha ramp from the outer edge inward.
const int kRamp[7] = {2, 7, 14, 23, 35, 49, 66};

// vertical means a left or right edge, 7 wide and 12 high; otherwise the picture is 12 wide and 7
// high. The 12 pixels along the edge are equal in each row or column of the ramp, so the picture
// can be repeated or stretched along a side without a seam. The new image starts with undefined
// pixels, which is why the loops write every one.
QImage shadowEdge(bool vertical, bool innerFirst) {
    QImage image(vertical ? 7 : 12, vertical ? 12 : 7, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The step counts pixels across the edge and must stay within 0 to 6, the indexes of
            // kRamp. For the right edge innerFirst flips it: x = 0 touches the window and becomes
            // step 6, alpha 66, while x = 6 becomes step 0, alpha 2.
            int step = vertical ? x : y;
            if (innerFirst)
                step = 6 - step;
            QColor c = shadow;
            c.setAlpha(kRamp[step]);
            image.setPixelColor(x, y, c);
        }
    return image;
}

// Corner: a quarter circle fading from 0 at the outer corner to 37 at the inner one.
QImage shadowCorner(bool right, bool bottom) {
    QImage image(7, 7, QImage::Format_ARGB32);
    // The longest distance in the 7 by 7 square, from pixel (0, 0) to pixel (6, 6), about 8.49.
    // Dividing by it keeps t between 0 and 1.
    const qreal maxDist = qSqrt(2.0) * 6;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // Mirroring the coordinates moves the transparent outer corner to the wanted side, so
            // one formula serves all four corners.
            const int dx = right ? 6 - x : x;
            const int dy = bottom ? 6 - y : y;
            const qreal t = qSqrt(qreal(dx * dx + dy * dy)) / maxDist;
            QColor c = shadow;
            // Squaring t keeps the outer part faint and lets the shadow gather near the window. At
            // (3, 3) in the top left corner t is 0.5, so the alpha is 37 * 0.25 = 9.25, rounded to
            // 9.
            c.setAlpha(qRound(37 * t * t));
            image.setPixelColor(x, y, c);
        }
    return image;
}

// Takes a plain function pointer, so it fits only glyphs that need nothing but a box and one
// colour. Glyphs with a direction or a second colour are drawn by their own helpers.
QImage iconButton(int w, int h, const QColor &c, void (*glyph)(QPainter &, const QRectF &, const QColor &)) {
    return canvas(w, h, [=](QPainter &p, const QRectF &r) { glyph(p, r, c); });
}

QImage navButton(bool right, const QColor &glyph, const QColor &back) {
    return canvas(44, 53, [=](QPainter &p, const QRectF &r) {
        // The back colour covers the whole 44 by 53 canvas, and the arrow gets the inner 28 by 29
        // box.
        p.fillRect(r, back);
        chevron(p, r.adjusted(8, 12, -8, -12), glyph, right);
    });
}

QImage gameHome(bool hover) {
    return canvas(86, 53, [=](QPainter &p, const QRectF &r) {
        p.fillRect(r, hover ? panelLight : panelDark);
        // The last colour repeats the background, so the holes of the gamepad look cut through. It
        // has to change together with the fill above.
        gamepad(p, QRectF(8, 14, 26, 26), hover ? green : text, hover ? panelLight : panelDark);
        label(p, QRectF(36, 0, 46, 53), QStringLiteral("游戏"), hover ? bright : text, 14);
        // The strip takes the bottom three rows, 50 to 52. At rest it has the background's colour
        // and can't be seen; under the mouse it becomes a green underline.
        p.fillRect(QRectF(0, 50, 86, 3), hover ? green : panelDark);
    });
}

QImage shopButton(bool hover) {
    return canvas(242, 42, [=](QPainter &p, const QRectF &r) {
        roundedFill(p, r.adjusted(0.5, 0.5, -0.5, -0.5), hover ? greenLight : green, 5);
        // The bag's second colour must follow the button's fill in both states, or its cut-outs
        // would show as patches.
        bag(p, QRectF(62, 9, 24, 24), bright, hover ? greenLight : green);
        label(p, QRectF(88, 0, 100, 42), QStringLiteral("游戏商店"), bright, 16, true);
    });
}

QImage setupButton(bool hover) {
    return canvas(256, 68, [=](QPainter &p, const QRectF &r) {
        const QRectF box = r.adjusted(8, 10, -8, -10);
        p.setBrush(hover ? panelLight : panel);
        QPen dash(hover ? green : muted, 1.2, Qt::DashLine);
        p.setPen(dash);
        p.drawRoundedRect(box, 6, 6);
        // The plus sign is painted in the button's fill colour, so it reads as a gap in the
        // circle.
        plusCircle(p, QRectF(24, 24, 20, 20), hover ? green : muted, hover ? panelLight : panel);
    });
}

QImage listItem(bool hover) {
    return canvas(270, 113, [=](QPainter &p, const QRectF &r) {
        if (hover)
            roundedFill(p, r.adjusted(2, 2, -2, -2), panelLight, 4);
        // The divider is the last of the 113 rows. The hover fill ends at 111, so the line stays
        // separate from it in both states.
        p.fillRect(QRectF(12, 112, 246, 1), panel);
    });
}

QImage updateEmuButton(bool hover) {
    return canvas(214, 38, [=](QPainter &p, const QRectF &r) {
        roundedFill(p, r.adjusted(0.5, 0.5, -0.5, -0.5), hover ? blueLight : blue, 4);
        upArrow(p, QRectF(36, 10, 18, 18), bright);
        label(p, QRectF(56, 0, 130, 38), QStringLiteral("更新运行环境"), bright, 14, true);
    });
}

// The panel's head and a few plain rows below it: the style sheet stretches the plain rows over
// the panel's height (its top 100 rows and right column are drawn as they are), so the hall's
// first frame decodes 30 thousand pixels for it, not the panel's 214 thousand.
QImage sidePanel() {
    const QImage image = canvas(280, 104, [](QPainter &p, const QRectF &r) {
        p.fillRect(r, QColor(0x23, 0x27, 0x33));
        // Whatever has a fixed shape must end above row 100, as the rows below are stretched: the
        // header takes rows 0 to 31 and the divider row 95. Rows 96 to 103 are alike, so
        // stretching them shows no distortion.
        p.fillRect(QRectF(0, 0, 280, 32), panelDark);
        logo(p, QRectF(8, 6, 20, 20));
        label(p, QRectF(32, 0, 90, 32), QStringLiteral("Kestrix助手"), text, 13, true);
        p.fillRect(QRectF(0, 95, 280, 1), panel);
        // Drawn last and over the full height, so the right border also covers the ends of the
        // header and the divider.
        p.fillRect(QRectF(279, 0, 1, r.height()), panelDark);
    });
    // Opaque: without an alpha channel it is painted without a conversion.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage dotNetBadge() {
    return canvas(90, 90, [](QPainter &p, const QRectF &r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x68, 0x21, 0x7A));
        p.drawEllipse(r.adjusted(3, 3, -3, -3));
        label(p, r, QStringLiteral(".NET"), bright, 24, true);
    });
}

QImage installBanner() {
    return canvas(260, 60, [](QPainter &p, const QRectF &r) {
        p.fillRect(r, panelLight);
        logo(p, QRectF(12, 12, 36, 36));
        label(p, QRectF(56, 0, 196, 60), QStringLiteral("正在准备运行环境"), bright, 14);
    });
}
} // namespace

QMap<QString, std::function<QImage()>> hallArt() {
    QMap<QString, std::function<QImage()>> art;
    // The position here is the state number given to indicator: "checked" is 1, the green outline
    // alone, and "press" is 2, the filled picture with its mark.
    const char *states[3] = {"normal", "checked", "press"};
    for (int s = 0; s < 3; ++s) {
        // The function runs after this loop has ended, so s is captured by value; a reference
        // would be left dangling.
        art[QStringLiteral("res/button-checkbox-%1.png").arg(QLatin1String(states[s]))] = [s] {
            return indicator(false, s);
        };
        art[QStringLiteral("res/button-radio-%1.png").arg(QLatin1String(states[s]))] = [s] {
            return indicator(true, s);
        };
    }
    art["res/nav-btn-game-normal.png"] = [] { return gameHome(false); };
    art["res/nav-btn-game-hover.png"] = [] { return gameHome(true); };
    // Both arrows share one set of colours, and only the path and the direction differ: false
    // gives the "pre" pictures, true the "next" ones.
    for (bool right : {false, true}) {
        const QString base = right ? QStringLiteral("res/nav-btn-next-") : QStringLiteral("res/nav-btn-pre-");
        art[base + "normal.png"] = [right] { return navButton(right, panel, panelDark); };
        art[base + "hover.png"] = [right] { return navButton(right, text, panelDark); };
        art[base + "press.png"] = [right] { return navButton(right, green, panelLight); };
    }
    art["res/setting-button-normal.png"] = [] { return iconButton(12, 12, muted, gear); };
    art["res/setting-button-hover.png"] = [] { return iconButton(12, 12, text, gear); };
    art["res/side-button-close-normal.png"] = [] { return iconButton(20, 20, muted, close); };
    art["res/side-button-close-hover.png"] = [] { return iconButton(20, 20, QColor(0xE8, 0x4B, 0x3C), close); };
    art["res/side-button-minimize-normal.png"] = [] { return iconButton(20, 20, muted, minus); };
    art["res/side-button-minimize-normal-08.png"] = [] { return iconButton(20, 20, text, minus); };
    art["res/side-button-download-normal.png"] = [] { return iconButton(17, 15, muted, download); };
    art["res/side-button-download-hover.png"] = [] { return iconButton(17, 15, green, download); };
    art["res/side-button-play-normal.png"] = [] { return iconButton(17, 15, muted, play); };
    art["res/side-button-play-hover.png"] = [] { return iconButton(17, 15, green, play); };
    art["res/side-button-setup-normal.png"] = [] { return setupButton(false); };
    art["res/side-button-setup-hover.png"] = [] { return setupButton(true); };
    art["res/side-mygame-item-normal.png"] = [] { return listItem(false); };
    art["res/side-mygame-item-hover.png"] = [] { return listItem(true); };
    art["res/side-shop-normal.png"] = [] { return shopButton(false); };
    art["res/side-shop-hover.png"] = [] { return shopButton(true); };
    art["res/sidebar-item-qrcode-normal.png"] = [] { return iconButton(16, 16, muted, qrMark); };
    art["res/sidebar-item-qrcode-hover.png"] = [] { return iconButton(16, 16, green, qrMark); };
    art["res/update-emu-normal.png"] = [] { return updateEmuButton(false); };
    art["res/update-emu-hover.png"] = [] { return updateEmuButton(true); };
    art["res/dotnet-install-bg.png"] = dotNetBadge;
    art["res/emu-install-banner.png"] = installBanner;
    art["res/side-background.png"] = sidePanel;
    art["res/side-icon-phone.png"] = [] { return iconButton(16, 16, muted, phone); };
    art["res/shadow-left.png"] = [] { return shadowEdge(true, false); };
    art["res/shadow-right.png"] = [] { return shadowEdge(true, true); };
    art["res/shadow-top.png"] = [] { return shadowEdge(false, false); };
    art["res/shadow-bottom.png"] = [] { return shadowEdge(false, true); };
    art["res/shadow-top-left.png"] = [] { return shadowCorner(false, false); };
    art["res/shadow-top-right.png"] = [] { return shadowCorner(true, false); };
    art["res/shadow-bottom-left.png"] = [] { return shadowCorner(false, true); };
    art["res/shadow-bottom-right.png"] = [] { return shadowCorner(true, true); };
    // The key's extension doesn't affect the drawing: this entry returns a plain 64 by 64 image
    // like the others, and encoding it is up to the caller.
    art["sys/exeicon.ico"] = [] { return canvas(64, 64, [](QPainter &p, const QRectF &r) { logo(p, r); }); };
    art["sys/systrayicon.png"] = [] { return canvas(32, 32, [](QPainter &p, const QRectF &r) { logo(p, r); }); };
    return art;
}
