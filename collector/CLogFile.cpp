/*
 * Builds the collector's configuration from the host executable's file version and the text of
 * collect.ini. readCollectConfig drives the work: it finds the executable, picks the folder, loads
 * the INI text once and cuts each value to its field's byte limit. Nothing is cached between
 * calls, so a later call sees an edited file.
 */
#include "CLogFile.h"

#include "CollectorText.h"
#include "DebugTrace.h"

#include <win/DeploymentSettings.h>
#include <win/SystemInfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char kSection[] = "CollectConfig";

// The forgiving INI lookup the settings file is written for: section and key names compare
// case-insensitively, unknown lines are skipped, and a value in quotes loses them.
class ProfileText {
public:
    // A file that cannot be opened leaves m_text empty, and value() then gives the fallback for
    // any key.
    explicit ProfileText(const QString &path) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            m_text = file.readAll();
    }

    // The first matching key wins. A key that is present with nothing after "=" gives an empty
    // string, not the fallback.
    std::string value(const char *section, const char *key, const char *fallback) const {
        bool inSection = false;
        for (const QByteArray &rawLine : m_text.split('\n')) {
            const QByteArray line = rawLine.trimmed();
            if (line.startsWith('[')) {
                const int end = line.indexOf(']');
                // A header without "]" ends the current section, so the keys below it are skipped
                // until the next matching header.
                inSection = end > 0 && qstricmp(line.mid(1, end - 1).trimmed().constData(), section) == 0;
                continue;
            }
            const int eq = line.indexOf('=');
            if (!inSection || eq <= 0 || line.startsWith(';'))
                continue;
            if (qstricmp(line.left(eq).trimmed().constData(), key) != 0)
                continue;
            QByteArray v = line.mid(eq + 1).trimmed();
            // Blanks are trimmed before the quotes go, so blanks inside the quotes survive. A lone
            // quote character is kept as it is.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.mid(1, v.size() - 2);
            return v.toStdString();
        }
        return fallback;
    }

private:
    QByteArray m_text;
};

} // namespace

QString hostProgramPath() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString hostProgramFolder() {
    return QFileInfo(hostProgramPath()).absolutePath();
}

std::string versionText(QByteArray fileVersion, size_t size) {
    if (size == 0)
        return {};
    // Byte-for-byte replacement keeps the length: "1.2(3)" becomes "1.2{3}". Size 0 has returned
    // above because size - 1 would wrap to a huge limit.
    fileVersion.replace('(', '{').replace(')', '}');
    return limitedText(fileVersion.constData(), size - 1);
}

// On false, out keeps its old text, which is why readCollectConfig clears the version first.
bool getFileVersion(const QString &path, std::string &out, size_t size) {
    const QByteArray version = win::fileVersion(path).toLocal8Bit();
    if (version.isEmpty() || size == 0)
        return false;
    out = versionText(version, size);
    return true;
}

int CLogFile::readCollectConfig(CollectorConfig &config) const {
    config.version.clear();
    getFileVersion(hostProgramPath(), config.version, 32);

    const QString folder = m_installPath.empty() ? hostProgramFolder() : QString::fromLocal8Bit(m_installPath.c_str());
    const ProfileText ini(QDir(folder).filePath(QStringLiteral("collect.ini")));
    // The key the usage service assigned to the product belongs to the deployment.
    const std::string appkeyFallback =
        win::DeploymentSettings::value(QStringLiteral("CollectorAppkey")).toLocal8Bit().toStdString();
    config.appkey = limitedText(ini.value(kSection, "Appkey", appkeyFallback.c_str()), 15);
    config.productid = limitedText(ini.value(kSection, "ProductId", "002"), 31);
    config.sourcedata = limitedText(ini.value(kSection, "SourceData", "N/A"), 63);
    // "N/A" ends up as an empty source whether it came from the fallback or was written in the
    // file.
    if (config.sourcedata == "N/A")
        config.sourcedata.clear();
    debugTrace("======F值：%s========", config.sourcedata.c_str());
    return 1;
}
