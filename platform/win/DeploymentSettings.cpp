/*
 * Looks up single settings in an INI file. value() and error() each go through load(), which asks
 * path() for the file and parses it anew, so no parsed state outlives a call and an edit shows at
 * the next one.
 */
#include "DeploymentSettings.h"

#include "IniText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace win {
namespace DeploymentSettings {

namespace {

QString programDir() {
    // Qt knows the program's directory only once the application object exists; before that the
    // link in /proc gives it.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

struct Loaded {
    IniText::Group group;
    QString error;
};

// The file is tiny and read a few times per run; reading it afresh keeps every process
// and test in step with the file on disk.
Loaded load() {
    Loaded loaded;
    const QString file = path();
    QFile f(file);
    if (!f.exists())
        return loaded;
    if (!f.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("deployment settings %1 cannot be read: %2").arg(file, f.errorString());
        return loaded;
    }
    IniText ini;
    if (!ini.parse(f.readAll())) {
        // The group stays empty here, so value() finds no key and gives the fallback.
        loaded.error = QStringLiteral("deployment settings %1 are malformed: %2").arg(file, ini.error());
        return loaded;
    }
    if (const IniText::Group *g = ini.group(QStringLiteral("Deployment"), Qt::CaseInsensitive))
        loaded.group = *g;
    return loaded;
}

// Takes off one pair of quotes at most; the size check keeps a lone quote from counting as both
// ends.
QString unquoted(const QString &v) {
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        return v.mid(1, v.size() - 2);
    return v;
}

QString &fileOfThisProcess() {
    static QString file;
    return file;
}

} // namespace

void useFile(const QString &file) {
    fileOfThisProcess() = file;
}

QString path() {
    if (!fileOfThisProcess().isEmpty())
        return fileOfThisProcess();
    const QString overridden = qEnvironmentVariable("KX_DEPLOYMENT_INI");
    if (!overridden.isEmpty())
        return overridden;
    return programDir() + QStringLiteral("/deployment.ini");
}

QString value(const QString &key, const QString &fallback) {
    const Loaded loaded = load();
    // The pointer leads into loaded, which must outlive it. A key present with an empty value
    // gives that empty value, not the fallback.
    const QString *v = IniText::find(loaded.group, key, Qt::CaseInsensitive);
    return v ? unquoted(*v) : fallback;
}

QString error() {
    return load().error;
}

} // namespace DeploymentSettings
} // namespace win
