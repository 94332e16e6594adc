#include "SystemLanguage.h"

#include "FileDialogDates.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

void install(const QString &file, const QString &folder) {
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(file, folder))
        QCoreApplication::installTranslator(translator);
    else
        qWarning("no toolkit translation %s in %s", qPrintable(file), qPrintable(folder));
}

} // namespace

// Outside any namespace, as the resource's initializer is.
static void initTranslationResources() {
    Q_INIT_RESOURCE(system_language);
}

void win::useSystemLanguage() {
    initTranslationResources();
    // qtbase alone: the meta catalogue qt_zh_CN would load modules these programs never use.
    install(QStringLiteral("qtbase_zh_CN.qm"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    install(QStringLiteral("qtwebkit_zh_CN.qm"), QStringLiteral(":/win/translations"));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Dates and numbers the widgets show follow the texts. What the programs write goes through
    // QLocale::c() or fixed formats, which this leaves alone.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    FileDialogDates::useInEveryFileDialog();
}
