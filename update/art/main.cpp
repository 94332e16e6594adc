// update-art <folder>: draws Update's pictures at build time as <folder>/<type>/<id>.png.
#include "UpdateArt.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char *argv[]) {
    // Drawing text into an image needs a GUI application object, so it exists before drawUpdateArt
    // runs.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: update-art <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const UpdateArtImage &art : drawUpdateArt()) {
        const QString path = folder.filePath(QStringLiteral("%1/%2.png").arg(art.type).arg(art.id));
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
        // write leaves an earlier picture untouched.
        QSaveFile file(path);
        QImageWriter writer(&file, "png");
        // The order matters: the folder must exist before the file opens. The first failure ends
        // the run; pictures already committed stay.
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) || !writer.write(art.image) ||
            !file.commit()) {
            std::fprintf(stderr, "update-art: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
