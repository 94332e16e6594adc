/*
 * Draws one frame of the emulated screen from a ScreenModel, back to front: black, then the home
 * screen or the app in front, then the status bar, the navigation bar and the short texts. The
 * model is only read, so a change shows with the next paint. Layout is worked out in pixels from
 * the given rectangle on each call, with nothing cached. The helpers share one painter, and pen,
 * brush and font mostly carry over from one to the next, so a helper sets what it needs before it
 * draws.
 */
#include "ScreenPainter.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Heights in pixels. The home grid, the key legend and the overlay texts use them too to keep
// clear of the bars, so a change here moves all of these together.
const int kStatusBar = 24;
const int kNavBar = 40;
const QString kFont = QStringLiteral("WenQuanYi Micro Hei");

QFont font(int pixels, bool bold = false) {
    QFont f(kFont);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Draws the text twice, first in translucent black one pixel down and right, then in its colour on
// top. The font is the caller's, and the pen stays at that colour afterwards.
void shadowedText(QPainter &p, const QRect &r, int flags, const QString &text, const QColor &color = Qt::white) {
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(color);
    p.drawText(r, flags, text);
}

// Gives the app screen a background matching its icon. Shrinking to 8 by 8 first limits the loop
// to 64 pixels whatever the icon's size. Pixels less than half opaque are left out, so transparent
// corners don't tint the result; with no pixmap or no opaque pixel the fixed blue is returned,
// which also avoids dividing by zero.
QColor averageColor(const QPixmap &pixmap) {
    if (pixmap.isNull())
        return QColor(40, 90, 160);
    const QImage small = pixmap.toImage().scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            const QColor c = small.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor(40, 90, 160);
}

void drawIcon(QPainter &p, const QRect &r, const QPixmap &icon, const QString &label) {
    QPainterPath clip;
    clip.addRoundedRect(r, r.width() * 0.2, r.width() * 0.2);
    // The clip and the font set below must not outlast this icon: drawHome sets its label font
    // once before its loop and relies on getting it back after each icon.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    // The shadow has to be drawn before the clip is set, or the part below the icon would be cut
    // off. For a 64 pixel icon it lies 64 / 40 + 2 = 3 pixels lower.
    p.drawRoundedRect(r.translated(0, r.height() / 40 + 2), r.width() * 0.2, r.width() * 0.2);
    p.setClipPath(clip);
    // An app without an icon gets a plain tile with the first character of its label.
    if (icon.isNull()) {
        p.fillRect(r, QColor(90, 110, 140));
        p.setFont(font(r.height() / 2, true));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, label.left(1));
    } else {
        p.drawPixmap(r, icon);
    }
    p.restore();
}

void drawStatusBar(QPainter &p, const QRect &rect, const ScreenModel &m) {
    const QRect bar(rect.left(), rect.top(), rect.width(), kStatusBar);
    p.fillRect(bar, QColor(0, 0, 0, 90));
    p.setFont(font(13, true));
    p.setPen(Qt::white);
    // The time is read while painting, so the clock shows the minute of the last repaint.
    p.drawText(bar.adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter,
               QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")));
    // Battery, then the speaker with its level.
    const QRect battery(bar.right() - 70, bar.top() + 7, 20, 10);
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(battery, 2, 2);
    // The filling has a fixed width of 12 pixels; no charge level is read from the model.
    p.fillRect(battery.adjusted(2, 2, -6, -2), Qt::white);
    p.fillRect(QRect(battery.right() + 1, battery.top() + 3, 2, 4), Qt::white);
    const QPoint speaker(bar.right() - 100, bar.center().y());
    QPainterPath cone;
    cone.moveTo(speaker + QPoint(-6, -2));
    cone.lineTo(speaker + QPoint(-3, -2));
    cone.lineTo(speaker + QPoint(1, -6));
    cone.lineTo(speaker + QPoint(1, 6));
    cone.lineTo(speaker + QPoint(-3, 2));
    cone.lineTo(speaker + QPoint(-6, 2));
    cone.closeSubpath();
    p.fillPath(cone, Qt::white);
    if (m.state.volume == 0) {
        p.drawLine(speaker + QPoint(4, -4), speaker + QPoint(10, 4));
        p.drawLine(speaker + QPoint(10, -4), speaker + QPoint(4, 4));
    } else {
        // Volume 1 to 32767 gives waves = 1 and two arcs; from 32768 on waves is at least 2 and
        // three arcs are drawn, the most the loop allows.
        const int waves = 1 + m.state.volume * 2 / 65536;
        for (int i = 0; i < waves + 1 && i < 3; ++i)
            p.drawArc(QRect(speaker.x() - 3 - 3 * i, speaker.y() - 4 - 3 * i, 10 + 6 * i, 8 + 6 * i), -45 * 16,
                      90 * 16);
    }
    p.setFont(font(12));
    p.drawText(bar.adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vemuro Android"));
}

void drawNavBar(QPainter &p, const QRect &rect, bool focused) {
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: for rows 0 to 599 the
    // bar covers 560 to 599.
    const QRect bar(rect.left(), rect.bottom() - kNavBar + 1, rect.width(), kNavBar);
    p.fillRect(bar, QColor(0, 0, 0, 150));
    p.setPen(QPen(QColor(255, 255, 255, 220), 2));
    p.setBrush(Qt::NoBrush);
    const int cy = bar.center().y();
    const int cx = bar.center().x();
    QPolygon back;
    back << QPoint(cx - 110, cy) << QPoint(cx - 98, cy - 8) << QPoint(cx - 98, cy + 8);
    p.drawPolygon(back);
    p.drawEllipse(QPoint(cx, cy), 9, 9);
    p.drawRect(QRect(cx + 92, cy - 8, 16, 16));
    // The keyboard reaches the emulator only while it has the focus.
    p.setFont(font(12));
    p.setPen(focused ? QColor(120, 230, 140) : QColor(200, 200, 200));
    p.drawText(bar.adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter,
               focused ? QStringLiteral("⌨ 键盘已连接") : QStringLiteral("⌨ 点击画面以使用键盘"));
}

void drawHome(QPainter &p, const QRect &rect, const ScreenModel &m) {
    QLinearGradient sky(rect.topLeft(), rect.bottomRight());
    sky.setColorAt(0, QColor(24, 40, 92));
    sky.setColorAt(1, QColor(92, 40, 120));
    p.fillRect(rect, sky);
    QRadialGradient glow(rect.left() + rect.width() * 0.8, rect.top() + rect.height() * 0.2, rect.width() * 0.5);
    glow.setColorAt(0, QColor(255, 255, 255, 45));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(rect, glow);

    // The sky fills the whole screen, but the grid keeps inside the two bars, which are painted
    // over it later.
    const QRect area = rect.adjusted(24, kStatusBar + 24, -24, -kNavBar - 16);
    if (m.state.packages.isEmpty()) {
        p.setFont(font(18));
        shadowedText(p, area, Qt::AlignCenter, QStringLiteral("尚未安装任何游戏"));
        return;
    }
    const int cell = 112;
    // At least one column, even when the area is narrower than a cell, because i is divided by
    // this below. An area 800 pixels wide gives 7 columns, so the app with i = 8 lands in column 1
    // of row 1, at offset (112, 120).
    const int columns = qMax(1, area.width() / cell);
    int i = 0;
    p.setFont(font(13));
    for (auto it = m.state.packages.constBegin(); it != m.state.packages.constEnd(); ++it, ++i) {
        const QRect box(area.left() + (i % columns) * cell, area.top() + (i / columns) * (cell + 8), cell, cell + 8);
        // Apps whose cell would reach below the area are not shown. Stopping is enough, since
        // later cells are never higher up.
        if (box.bottom() > area.bottom())
            break;
        drawIcon(p, QRect(box.center().x() - 32, box.top() + 6, 64, 64), m.icons.value(it.key()), it->label);
        shadowedText(p, QRect(box.left(), box.top() + 76, box.width(), 36),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, it->label);
    }
}

// A hand-edited map may name any number: a hint outside the screen is drawn at its edge.
QPoint at(const QRect &rect, const QPoint &percent) {
    // The product is taken in 64 bits so a large length can't overflow. With a length of 1280, 50
    // gives 640, while 250 is limited to 100 and gives 1280.
    auto along = [](int length, int p) { return int(qint64(length) * qBound(0, p, 100) / 100); };
    return QPoint(rect.left() + along(rect.width(), percent.x()), rect.top() + along(rect.height(), percent.y()));
}

// Any word other than "Up", "Down" or "Left", compared with case, counts as right; drawKeyMap
// places its key caps by the same rule.
QString directionText(const QString &direction) {
    if (direction == QLatin1String("Up"))
        return QStringLiteral("上");
    if (direction == QLatin1String("Down"))
        return QStringLiteral("下");
    return direction == QLatin1String("Left") ? QStringLiteral("左") : QStringLiteral("右");
}

// The cap is a circle of 36 pixels centred on c. Names longer than two characters, such as
// "Space", are written at 10 pixels instead of 14.
void keyCap(QPainter &p, const QPoint &c, const QString &text, bool pressed) {
    const QRect r(c.x() - 18, c.y() - 18, 36, 36);
    p.setPen(QPen(pressed ? QColor(255, 220, 80) : QColor(255, 255, 255, 180), pressed ? 3 : 1.5));
    p.setBrush(pressed ? QColor(255, 200, 40, 150) : QColor(0, 0, 0, 110));
    p.drawEllipse(r);
    p.setFont(font(text.size() > 2 ? 10 : 14, true));
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

// Positions are percentages of the whole screen, the area the key-mapping editor lies over.
void drawKeyMap(QPainter &p, const QRect &view, const ScreenModel &m) {
    QStringList legend;
    for (const KeyBinding &b : m.keyMap.bindings) {
        // The check for an empty name keeps a binding without a key from showing as pressed while
        // no key is held.
        const bool pressed = !m.pressedKey.isEmpty() && b.key.compare(m.pressedKey, Qt::CaseInsensitive) == 0;
        switch (b.kind) {
        case KeyBinding::Tap:
            keyCap(p, at(view, b.position), b.key, pressed);
            break;
        case KeyBinding::SwipeHold: {
            const QPoint c = at(view, b.position);
            // The radius is a percentage of the view's width, limited to 6 to 100, and at least 30
            // pixels. At width 1280 a radius of 10 gives 128 pixels; at width 400 a radius of 2
            // counts as 6, gives 24 and is raised to 30.
            const int r = qMax(30, int(qint64(view.width()) * qBound(6, b.radius, 100) / 100));
            // Each binding holds one direction of a pad. Only the "Up" one draws the ring, so four
            // bindings around one centre don't stack its translucent fill; a pad without "Up"
            // shows its key caps alone.
            if (b.direction == QLatin1String("Up")) {
                p.setPen(QPen(QColor(255, 255, 255, 120), 2));
                p.setBrush(QColor(0, 0, 0, 60));
                p.drawEllipse(c, r, r);
            }
            const QPoint offset = b.direction == QLatin1String("Up")     ? QPoint(0, -r)
                                  : b.direction == QLatin1String("Down") ? QPoint(0, r)
                                  : b.direction == QLatin1String("Left") ? QPoint(-r, 0)
                                                                         : QPoint(r, 0);
            keyCap(p, c + offset, b.key, pressed);
            break;
        }
        case KeyBinding::AimCross: {
            const QPoint c = at(view, b.position);
            p.setPen(QPen(QColor(255, 80, 80, 220), 2));
            p.drawEllipse(c, 16, 16);
            p.drawLine(c - QPoint(24, 0), c + QPoint(24, 0));
            p.drawLine(c - QPoint(0, 24), c + QPoint(0, 24));
            break;
        }
        case KeyBinding::Fire:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 50, 50, 170));
            p.drawEllipse(at(view, b.position), 24, 24);
            p.setFont(font(12, true));
            p.setPen(Qt::white);
            p.drawText(QRect(at(view, b.position) - QPoint(24, 24), QSize(48, 48)), Qt::AlignCenter,
                       QStringLiteral("开火"));
            break;
        // Swipes and tilts are not drawn at a place on the screen; they are collected as text for
        // the line above the navigation bar.
        case KeyBinding::Swipe:
            legend << QStringLiteral("%1 向%2滑动").arg(b.key, directionText(b.direction));
            break;
        case KeyBinding::Tilt:
            legend << QStringLiteral("%1 向%2倾斜").arg(b.key, directionText(b.direction));
            break;
        }
    }
    if (!legend.isEmpty()) {
        p.setFont(font(12));
        shadowedText(p, view.adjusted(12, 0, 0, -kNavBar - 8), Qt::AlignLeft | Qt::AlignBottom,
                     legend.join(QStringLiteral("   ")));
    }
}

void drawApp(QPainter &p, const QRect &rect, const ScreenModel &m) {
    const QString package = m.state.foreground;
    // If the package in front is not in the list, this is an empty entry: the title then falls
    // back to the package name and the background to averageColor's blue.
    const InstalledPackage info = m.state.packages.value(package);
    const QPixmap icon = m.icons.value(package);
    const QColor base = averageColor(icon);
    QLinearGradient bg(rect.topLeft(), rect.bottomLeft());
    bg.setColorAt(0, base.darker(160));
    bg.setColorAt(1, base.darker(320));
    p.fillRect(rect, bg);
    QRadialGradient halo(rect.center(), qMin(rect.width(), rect.height()) * 0.55);
    halo.setColorAt(0, QColor(base.lighter(150).red(), base.lighter(150).green(), base.lighter(150).blue(), 90));
    halo.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(rect, halo);

    // A third of the shorter side, so the icon fits in both orientations: 240 pixels on a 1280 by
    // 720 screen. The title and version lines hang from its bottom edge.
    const int size = qMin(rect.width(), rect.height()) / 3;
    const QRect iconRect(rect.center().x() - size / 2, rect.center().y() - size / 2 - 30, size, size);
    drawIcon(p, iconRect, icon, info.label);
    p.setFont(font(26, true));
    shadowedText(p, QRect(rect.left(), iconRect.bottom() + 14, rect.width(), 36), Qt::AlignCenter,
                 info.label.isEmpty() ? package : info.label);
    p.setFont(font(13));
    shadowedText(p, QRect(rect.left(), iconRect.bottom() + 50, rect.width(), 22), Qt::AlignCenter,
                 QStringLiteral("版本 %1 · 正在运行").arg(info.versionName), QColor(220, 220, 220));
    if (m.showKeyMap && !m.keyMapHidden)
        drawKeyMap(p, rect, m);
}

void drawOverlayTexts(QPainter &p, const QRect &rect, const ScreenModel &m) {
    auto pill = [&p](const QRect &r, const QString &text) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 20, 200));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text);
    };
    // Must be set before the widths are measured, as both pills are sized from this font's
    // metrics.
    p.setFont(font(14));
    if (!m.toast.isEmpty()) {
        const int w = p.fontMetrics().horizontalAdvance(m.toast) + 40;
        pill(QRect(rect.center().x() - w / 2, rect.bottom() - kNavBar - 56, w, 34), m.toast);
    }
    if (!m.pressedKey.isEmpty()) {
        const QString text = QStringLiteral("按键 %1").arg(m.pressedKey);
        const int w = p.fontMetrics().horizontalAdvance(text) + 32;
        pill(QRect(rect.right() - w - 12, rect.top() + kStatusBar + 10, w, 30), text);
    }
}

} // namespace

namespace ScreenPainter {

void paint(QPainter &p, const QRect &rect, const ScreenModel &m) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect, Qt::black);
    p.save();
    // Only the home or app picture shakes; the restore below puts the bars and texts back in
    // place. The strip it uncovers, 8 pixels on the left for an offset of (8, 0), shows the black
    // filled in before.
    p.translate(m.shakeOffset);
    if (m.state.foreground.isEmpty())
        drawHome(p, rect, m);
    else
        drawApp(p, rect, m);
    p.restore();
    drawStatusBar(p, rect, m);
    drawNavBar(p, rect, m.focused);
    drawOverlayTexts(p, rect, m);
}

} // namespace ScreenPainter
