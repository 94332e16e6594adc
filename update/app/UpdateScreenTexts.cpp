/*
 * Chooses the texts for a state and turns a text's cell height and average character width into a
 * QFont. A caller takes the list from forState and asks font about each entry, as
 * UpdateScreen::compose does; the two functions share no state.
 */
#include "UpdateScreenTexts.h"

#include <QFontMetricsF>

namespace {

// A rectangle given by its left, top, right and bottom edges (right and bottom outside).
QRect edges(int left, int top, int right, int bottom) {
    // QRect takes a size, so edges(436, 208, 715, 250) becomes 279 wide and 42 high.
    return QRect(left, top, right - left, bottom - top);
}

const QColor White(255, 255, 255);
const QColor Accent(249, 95, 67);
const QColor Grey(116, 115, 120);
const QColor Alarm(203, 58, 59);

int qtWeight(int weight) {
    if (weight >= 700)
        return QFont::Bold;
    if (weight >= 600)
        return QFont::DemiBold;
    if (weight >= 500)
        return QFont::Medium;
    return QFont::Normal;
}

} // namespace

QVector<UpdateScreenTexts::Text> UpdateScreenTexts::forState(UpdateState state, int progress) {
    switch (state) {
    case StateLatest:
        return {{QStringLiteral("您已是最新版本！"), edges(436, 208, 715, 250), 35, 10, 600, White}};
    case StateDownloading:
        // The figure has at least two digits, so 7 shows as "07"; the percent sign is a separate
        // entry because it is smaller.
        return {{QStringLiteral("正在下载"), edges(389, 145, 500, 300), 20, 8, 500, White},
                {QString::asprintf("%02d", progress), edges(379, 190, 500, 300), 32, 12, 500, Accent},
                {QStringLiteral("%"), edges(410, 200, 500, 300), 20, 8, 500, Accent}};
    case StateInstalling:
        return {{QStringLiteral("更新完成！"), edges(474, 197, 600, 350), 35, 10, 600, White},
                {QStringLiteral("将在3s后为你打开Kestrix助手"), edges(474, 235, 900, 350), 20, 8, 500, Grey}};
    case StateFailed:
    case StatePackageFailed:
        return {{QStringLiteral("更新失败!"), edges(400, 175, 713, 237), 32, 12, 500, Alarm}};
    case StateDiskFull:
        return {{QStringLiteral("磁盘空间不足！"), edges(400, 175, 713, 237), 32, 12, 500, Alarm}};
    case StateChecking:
    case StateOffered:
        break;
    }
    return {};
}

QFont UpdateScreenTexts::font(const Text &text) {
    QFont font(QStringLiteral("微软雅黑"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(qtWeight(text.weight));
    font.setPixelSize(text.height);
    // The cell height asked for is ascent plus descent, not the em.
    const qreal cell = QFontMetricsF(font).height();
    // Scales the trial size by wanted over measured: for height 35 and a measured cell of 46, 35 *
    // 35 / 46 rounds to 27.
    if (cell > 0)
        font.setPixelSize(qMax(1, qRound(text.height * text.height / cell)));
    // Measured after the resize, since the width follows the size; a wanted 10 against a measured
    // 13 gives stretch 77.
    const qreal average = QFontMetricsF(font).averageCharWidth();
    if (average > 0)
        font.setStretch(qBound(1, qRound(100 * text.width / average), 4000));
    return font;
}
