// kx-apk: writes sample Android packages (binary manifest, resource table, icons).
//   kx-apk --samples <dir>
//   kx-apk --out <file.apk> --package <name> --label <text> [--version-code N] [--version-name V]
//          [--activity .Main] [--orientation landscape|portrait] [--color #rrggbb] [--label-resource]
#include "SampleCatalogue.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>

// Runs in one of two modes: --samples writes the whole catalogue, otherwise a single package is
// built from the options. Returns 0 on success, 1 when writing fails and 2 when the arguments are
// incomplete or the version code is not a number.
int main(int argc, char **argv) {
    // Lets the tool run without a display, while a platform chosen by the caller is kept. It has
    // to happen before QGuiApplication is constructed, since that is when the platform plugin is
    // loaded.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Writes sample Android packages."));
    cli.addHelpOption();
    const QCommandLineOption samples(QStringLiteral("samples"), QStringLiteral("Write the sample catalogue."),
                                     QStringLiteral("dir"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Package file to write."),
                                 QStringLiteral("file"));
    const QCommandLineOption package(QStringLiteral("package"), QStringLiteral("Package name."),
                                     QStringLiteral("name"));
    const QCommandLineOption label(QStringLiteral("label"), QStringLiteral("App name."), QStringLiteral("text"));
    const QCommandLineOption code(QStringLiteral("version-code"), QStringLiteral("Version code."), QStringLiteral("n"),
                                  QStringLiteral("1"));
    const QCommandLineOption name(QStringLiteral("version-name"), QStringLiteral("Version name."),
                                  QStringLiteral("text"), QStringLiteral("1.0"));
    const QCommandLineOption activity(QStringLiteral("activity"), QStringLiteral("Launcher activity."),
                                      QStringLiteral("name"), QStringLiteral(".MainActivity"));
    const QCommandLineOption orientation(QStringLiteral("orientation"), QStringLiteral("landscape or portrait."),
                                         QStringLiteral("o"));
    const QCommandLineOption color(QStringLiteral("color"), QStringLiteral("Icon colour."), QStringLiteral("rgb"),
                                   QStringLiteral("#3377cc"));
    const QCommandLineOption labelResource(QStringLiteral("label-resource"),
                                           QStringLiteral("Reference the name from the resource table."));
    cli.addOptions({samples, out, package, label, code, name, activity, orientation, color, labelResource});
    // Handles --help and unknown options itself and ends the process in those cases, so the code
    // below sees only options that parsed.
    cli.process(app);

    QString error;
    // Checked first, so the single-package options are ignored when --samples is given.
    if (cli.isSet(samples)) {
        if (writeSampleCatalogue(cli.value(samples), &error))
            return 0;
        std::fprintf(stderr, "kx-apk: %s\n", qPrintable(error));
        return 1;
    }
    if (!cli.isSet(out) || !cli.isSet(package) || !cli.isSet(label)) {
        std::fprintf(stderr, "kx-apk: --out, --package and --label are required (or --samples)\n");
        return 2;
    }
    SampleApp a;
    a.packageName = cli.value(package);
    a.label = cli.value(label);
    bool ok = false;
    // toUInt() reports failure for text, negative numbers and values above 4294967295. Without the
    // option the default "1" is parsed.
    a.versionCode = cli.value(code).toUInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "kx-apk: bad version code\n");
        return 2;
    }
    a.versionName = cli.value(name);
    a.activity = cli.value(activity);
    a.orientation = cli.value(orientation);
    a.labelAsResource = cli.isSet(labelResource);
    // The glyph is the label's first UTF-16 unit, empty for an empty label. The emblem is derived
    // from the package name, and the remainder keeps it within 0 to 5, the range IconStyle lists.
    a.icon = {QColor(cli.value(color)), a.label.left(1), int(qHash(a.packageName) % 6)};
    // error is filled in by the call and printed only when it returns false.
    if (!ApkWriter::write(a, cli.value(out), &error)) {
        std::fprintf(stderr, "kx-apk: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
