// Copied beside the host as KX_Update.exe: records the arguments it was started with in
// KX_Update.args.json beside itself.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QSaveFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/KX_Update.args.json"));
    const QByteArray text = QJsonDocument(QJsonArray::fromStringList(app.arguments().mid(1))).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit() ? 0 : 1;
}
