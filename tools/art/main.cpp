// kx-art <qrc file> <output folder>: draws every image that the resource file lists, under
// the output folder, and copies the resource file there so that rcc finds the images beside it.
#include "HallArt.h"
#include "PlayerArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageWriter>
#include <QSaveFile>
#include <QVector>
#include <QXmlStreamReader>
#include <cstdio>

namespace {
int fail(const QString &message) {
    std::fprintf(stderr, "kx-art: %s\n", qPrintable(message));
    return 1;
}

// Paths of the resource file's <file> entries, prefixed by their <qresource prefix>.
QStringList listedFiles(const QByteArray &qrc, QString *error) {
    QStringList files;
    QXmlStreamReader xml(qrc);
    QString prefix;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("qresource"))
            prefix = xml.attributes().value(QLatin1String("prefix")).toString();
        else if (xml.name() == QLatin1String("file"))
            files << prefix + QLatin1Char('/') + xml.readElementText();
    }
    if (xml.hasError())
        *error = xml.errorString();
    return files;
}

// The image with a palette of exactly its colours, alpha included; null when it has more than
// a palette holds. Such a PNG decodes several times faster than one of full pixels, at every
// start of the programs, and gives back the same pixels.
QImage withOwnPalette(const QImage &image) {
    const QImage pixels = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QVector<QRgb> colours;
    QHash<QRgb, uchar> indexOf;
    QImage indexed(pixels.size(), QImage::Format_Indexed8);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        uchar *out = indexed.scanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            auto found = indexOf.constFind(line[x]);
            if (found == indexOf.constEnd()) {
                if (colours.size() == 256)
                    return {};
                found = indexOf.insert(line[x], uchar(colours.size()));
                colours << line[x];
            }
            out[x] = *found;
        }
    }
    indexed.setColorTable(colours);
    return indexed;
}

bool writeImage(const QImage &image, const QString &path, QString *error) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const bool icon = path.endsWith(QLatin1String(".ico"));
    const QImage palette = icon ? QImage() : withOwnPalette(image);
    QImageWriter writer(&file, icon ? "ico" : "png");
    if (!writer.write(palette.isNull() ? image : palette)) {
        *error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: kx-art <qrc file> <output folder>"));
    QFile qrc(args[1]);
    if (!qrc.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(args[1], qrc.errorString()));
    const QByteArray qrcText = qrc.readAll();
    QString error;
    const QStringList files = listedFiles(qrcText, &error);
    if (!error.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(args[1], error));

    const QMap<QString, QMap<QString, std::function<QImage()>>> trees = {
        {QStringLiteral("/MorvLudora/Resources/"), hallArt()},
        {QStringLiteral("/res/res/"), playerArt()},
    };
    const QDir out(args[2]);
    for (const QString &resourcePath : files) {
        std::function<QImage()> draw;
        QString name;
        for (auto tree = trees.begin(); tree != trees.end() && !draw; ++tree) {
            if (resourcePath.startsWith(tree.key())) {
                name = resourcePath.mid(tree.key().size());
                draw = tree.value().value(name);
            }
        }
        if (!draw)
            return fail(QStringLiteral("no art for %1").arg(resourcePath));
        if (!writeImage(draw(), out.filePath(name), &error))
            return fail(QStringLiteral("%1: %2").arg(name, error));
    }
    QSaveFile copy(out.filePath(QFileInfo(args[1]).fileName()));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(qrcText) != qrcText.size() || !copy.commit())
        return fail(QStringLiteral("cannot write the resource file copy"));
    return 0;
}
