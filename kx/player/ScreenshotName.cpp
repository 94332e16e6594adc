/*
 * Replaces unfit characters one for one, so the title keeps its length, then appends the time to
 * the second.
 */
#include "ScreenshotName.h"

namespace {
bool fitsAFileName(QChar c) {
    return c >= QLatin1Char(' ') && !QStringLiteral("/\\:*?\"<>|").contains(c) && c != QChar(0x7f);
}
} // namespace

// folder must end with its separator; none is added.
QString screenshotPath(const QString &folder, const QString &title, const QDateTime &when) {
    QString name = title;
    for (QChar &c : name)
        if (!fitsAFileName(c))
            c = QLatin1Char('_');
    // One substitution: a "%1" in the title stays text.
    return QStringLiteral("%1%2%3%4")
        .arg(folder, name, when.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")), QStringLiteral(".png"));
}
