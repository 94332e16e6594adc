/*
 * Runs the aapt command on package files and picks the package name, the versions and the
 * launchable activity out of its text. The paths go in batches: all processes of a batch start
 * together, then their outputs are collected in the order of the paths. Only the output of a
 * process that ended normally with code 0 goes on to be parsed; otherwise the result keeps the raw
 * output and stays unread.
 */
#include "AaptBadging.h"

#include <QProcess>
#include <QRegularExpression>
#include <memory>

namespace {

const int kAtOnce = 8;
const int kTimeoutMs = 60000;

// aapt escapes backslashes, newlines and double quotes in what it prints.
QString unescape(const QString &text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // Taking both characters at once keeps an escaped backslash before an n from becoming a
        // newline. A lone backslash at the very end is kept.
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace

AaptBadging AaptBadging::parse(const QString &output) {
    // The version name ends at the first quote followed by another key or the line's end, so
    // versionName='1'b' gives 1'b.
    static const QRegularExpression packageLine(
        QStringLiteral("^package: name='(.*)' versionCode='(\\d*)' versionName='(.*?)'(?: \\w+=|$)"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression activityLine(QStringLiteral("^launchable-activity: name='(.*?)'  label="),
                                                 QRegularExpression::MultilineOption);
    AaptBadging b;
    b.output = output;
    const QRegularExpressionMatch p = packageLine.match(output);
    if (!p.hasMatch())
        return b;
    b.read = true;
    b.package = unescape(p.captured(1));
    b.versionCode = p.captured(2);
    b.versionName = unescape(p.captured(3));
    const QRegularExpressionMatch a = activityLine.match(output);
    if (a.hasMatch())
        b.activity = unescape(a.captured(1));
    return b;
}

QVector<AaptBadging> AaptBadging::of(const QStringList &paths) {
    QVector<AaptBadging> results(paths.size());
    for (int first = 0; first < paths.size(); first += kAtOnce) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = first; i < qMin(first + kAtOnce, paths.size()); ++i) {
            running.push_back(std::make_unique<QProcess>());
            running.back()->start(QStringLiteral("aapt"),
                                  {QStringLiteral("dump"), QStringLiteral("badging"), paths.at(i)});
        }
        // The timeout starts anew at each wait, so later processes of a batch may have run longer.
        // Leaving the batch destroys the QProcess objects, which kills one still running.
        for (size_t k = 0; k < running.size(); ++k) {
            QProcess &aapt = *running[k];
            const bool ended = aapt.waitForFinished(kTimeoutMs);
            const QString output = QString::fromUtf8(aapt.readAllStandardOutput());
            if (ended && aapt.exitStatus() == QProcess::NormalExit && aapt.exitCode() == 0)
                results[first + int(k)] = parse(output);
            else
                results[first + int(k)].output = output;
        }
    }
    return results;
}
