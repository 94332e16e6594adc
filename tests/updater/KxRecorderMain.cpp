// A stand-in for KX.exe (and, copied under that name, for KX_Update.exe) in a test program
// folder. Every start appends its arguments as one JSON array line to <own file name>.starts
// beside itself, and exits.
//   --stay        registers a visible window titled "Kestrix助手" instead, prints "ready", logs
//                 every message it receives to <own file name>.messages and ends on WM_CLOSE;
//   --refuse      with --stay: answers 0 to the end-of-session probe.
#include <win/WindowDirectory.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace {

void appendLine(const QString &path, const QByteArray &line) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line + '\n');
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    appendLine(self + QStringLiteral(".starts"),
               QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact));
    if (!args.contains(QStringLiteral("--stay")))
        return 0;

    const bool refuse = args.contains(QStringLiteral("--refuse"));
    const QString messages = self + QStringLiteral(".messages");
    win::RegisteredWindow window(QStringLiteral("Kestrix助手"), QStringLiteral("QWidget"),
                                 [&](quint32 message, quint64, qint64) -> qint64 {
                                     appendLine(messages, QByteArray::number(message));
                                     if (message == win::WM_QUERYENDSESSION)
                                         return refuse ? 0 : 1;
                                     if (message == win::WM_CLOSE)
                                         QCoreApplication::quit();
                                     return 0;
                                 });
    if (!window.isValid()) {
        std::fprintf(stderr, "cannot register: %s\n", qPrintable(window.error()));
        return 1;
    }
    window.setVisible(true);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
