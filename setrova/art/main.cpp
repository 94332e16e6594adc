// setrova-art: draws the installer skin's pictures at build time.
#include "SetrovaArt.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char *argv[]) {
    // Fonts and text painting need this object, so it comes before any drawing.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: setrova-art <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QString error;
    if (!QDir().mkpath(folder) || !drawSetrovaArt(folder, &error)) {
        // drawSetrovaArt fills error whenever it fails, so an empty one means mkpath failed.
        std::fprintf(stderr, "setrova-art: %s\n", qPrintable(error.isEmpty() ? folder : error));
        return 1;
    }
    return 0;
}
