/*
 * Gives a test a temporary system root holding a rewritten copy of the repository's deployment
 * file, and points two environment variables at them. Each change of host or key is stored in the
 * object, then the copy is rebuilt from the source file, so earlier changes survive later ones. A
 * failure to read or write ends the process through qFatal.
 */
#include "TestEnvironment.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {
const QString kLocalServiceHost = QStringLiteral("127.0.0.1:18080");
const QString kSection = QStringLiteral("Deployment");
} // namespace

TestSystemRoot::TestSystemRoot(const QString &serviceHost) : m_serviceHost(serviceHost) {
    if (!m_dir.isValid())
        qFatal("TestSystemRoot: no temporary folder: %s", qPrintable(m_dir.errorString()));
    // Both paths stay fixed for the object's life, so later rewrites need no change here.
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(m_dir.path()));
    qputenv("KX_DEPLOYMENT_INI", QFile::encodeName(deploymentIni()));
    writeDeployment();
}

QString TestSystemRoot::deploymentIni() const {
    return m_dir.filePath(QStringLiteral("deployment.ini"));
}

void TestSystemRoot::setServiceHost(const QString &serviceHost) {
    m_serviceHost = serviceHost;
    writeDeployment();
}

void TestSystemRoot::setDeploymentValue(const QString &key, const QString &value) {
    m_overrides.insert(key, value);
    writeDeployment();
}

// Rewrites the copy line by line, so comments and order stay as in the repository's file.
void TestSystemRoot::writeDeployment() const {
    QFile source(QStringLiteral(KX_SOURCE_DIR "/config/deployment.ini"));
    if (!source.open(QIODevice::ReadOnly))
        qFatal("TestSystemRoot: cannot read %s: %s", qPrintable(source.fileName()), qPrintable(source.errorString()));
    QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();

    QStringList out;
    // Overrides are taken out as their keys are met; what remains at the end are keys the file
    // lacks.
    QMap<QString, QString> pending = m_overrides;
    QString section;
    int sectionEnd = -1;
    for (const QString &line : qAsConst(lines)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            // Marks where the section stops in the output: with "[Deployment]" and "a=1" written,
            // the next header gives 2, and a missing key goes in at index 2, before that header.
            if (section == kSection)
                sectionEnd = out.size();
            section = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            out << line;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        const bool comment = trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
        // Other sections pass through unchanged, even where they contain the local host.
        if (section != kSection || equals <= 0 || comment) {
            out << line;
            continue;
        }
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1);
        // An override is written exactly as given; the host is replaced only in values from the
        // file.
        if (pending.contains(key))
            value = pending.take(key);
        else
            value.replace(kLocalServiceHost, m_serviceHost);
        out << key + QLatin1Char('=') + value;
    }
    // The section ran to the end of the file, with no later header to mark its end.
    if (section == kSection)
        sectionEnd = out.size();
    if (sectionEnd < 0) {
        out << QLatin1Char('[') + kSection + QLatin1Char(']');
        sectionEnd = out.size();
    }
    // Advancing sectionEnd keeps the added keys in the map's sorted order.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        out.insert(sectionEnd++, it.key() + QLatin1Char('=') + it.value());

    // QSaveFile replaces the target only on commit, so a reader never finds a half-written file.
    QSaveFile file(deploymentIni());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 || !file.commit())
        qFatal("TestSystemRoot: cannot write %s: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
}
