/*
 * Gathers what one run has to do: switches and values come from the command line, and later calls
 * add mode bits as the upgrade check proceeds. Bits accumulate in one field, and only
 * SwitchToMenuMode takes one away. The notice record is read once, in the constructor, and then
 * answered from memory; each change is made there first and the whole record is written back.
 */
#include "ModeMagner.h"

#include "FileHelpers.h"
#include "JsonFile.h"
#include "MD5.h"
#include "UpdatePaths.h"

#include <win/ReplacingSaveFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

ModeMagner::ModeMagner(const QString &settingsFolder)
    : m_pathInfoPath(
          QDir(settingsFolder.isEmpty() ? QDir::currentPath() : settingsFolder).filePath(QStringLiteral("PathInfo"))) {
    // What a save killed half-way left; the name form is the writer's own.
    win::ReplacingSaveFile::removeUnfinished(m_pathInfoPath);
    // Unreadable is told apart from the other results so that the first write can move the file
    // aside.
    m_pathInfoUnreadable = JsonFile::read(m_pathInfoPath, &m_pathInfo) == JsonFile::ReadResult::Unreadable;
}

ModeMagner::~ModeMagner() = default;

void ModeMagner::ParseUpdaterCommandLine() {
    ParseUpdaterCommandLine(QCoreApplication::arguments());
}

void ModeMagner::ParseUpdaterCommandLine(const QStringList &arguments) {
    static const QString distance = QStringLiteral("-DistancePath:");
    static const QString version = QStringLiteral("-VersionInfo:");
    static const QString replace = QStringLiteral("-Replace:");
    static const QString udid = QStringLiteral("-UDID:");
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("-ChromeFirstRun"))
            m_flags |= FirstRunMode;
        else if (argument == QLatin1String("-MeunOpenRun"))
            m_flags |= MenuMode;
        else if (argument.startsWith(distance))
            m_distancePath = argument.mid(distance.size());
        else if (argument.startsWith(version))
            m_versionInfo = argument.mid(version.size());
        else if (argument.startsWith(replace))
            m_flags |= ReplaceGiven;
        else if (argument.startsWith(udid))
            m_udid = argument.mid(udid.size());
    }
}

// False leaves an earlier forced mark in place.
void ModeMagner::SetForcedUpdate(bool forced) {
    if (forced)
        m_flags |= ForcedUpdate;
}

void ModeMagner::SetUpdateType(int type) {
    if (type == 1)
        m_flags |= ForcedUpdate;
    else if (type == 3)
        m_flags |= NoticeUpdate;
}

void ModeMagner::SwitchToMenuMode() {
    // The other bits survive: 0x29 (replace, forced, first run) becomes 0x2A.
    m_flags = (m_flags & ~quint32(FirstRunMode)) | MenuMode;
}

// SetUpdatePaths must have succeeded on paths before, or the package path is empty and nothing is
// marked. The file is hashed last, once the cheaper tests have passed.
void ModeMagner::CheckLocalPackage(const QByteArray &md5, const UpdatePaths &paths) {
    m_packagePath = paths.GetPackagePath();
    if (!md5.isEmpty() && !m_packagePath.isEmpty() && FileHelpers::FileExists(m_packagePath) &&
        MD5OfFile(m_packagePath) == md5)
        m_flags |= PackageReady;
}

bool ModeMagner::GetNotify() const {
    const Json::Value &notify = m_pathInfo["notfiy"];
    return notify.isBool() && notify.asBool();
}

QByteArray ModeMagner::noticedVersions() const {
    const Json::Value &versions = m_pathInfo["Vs"];
    return versions.isString() ? QByteArray::fromStdString(versions.asString()) : QByteArray();
}

bool ModeMagner::IsNewNoticeVersion(const QByteArray &version) const {
    return !noticedVersions().contains(version);
}

bool ModeMagner::RecordNoticeVersion(bool notify, const QByteArray &version) {
    const QByteArray versions = noticedVersions() + version;
    if (!m_pathInfo.isObject())
        m_pathInfo = Json::Value(Json::objectValue);
    m_pathInfo["notfiy"] = notify;
    m_pathInfo["Vs"] = versions.toStdString();
    return writePathInfo();
}

bool ModeMagner::SetNotify(bool notify) {
    // JsonCpp sets members only on an object or null, so any other content is replaced first.
    if (!m_pathInfo.isObject())
        m_pathInfo = Json::Value(Json::objectValue);
    m_pathInfo["notfiy"] = notify;
    return writePathInfo();
}

void ModeMagner::ClearNotifyIfKnown(const QByteArray &version) {
    if (noticedVersions().contains(version))
        SetNotify(false);
}

bool ModeMagner::writePathInfo() {
    if (m_pathInfoUnreadable) {
        // Keep an unreadable file aside instead of overwriting what it held.
        const QString aside = m_pathInfoPath + QStringLiteral(".bad");
        // QFile::rename does not replace an existing file, so an older aside copy has to go first.
        QFile::remove(aside);
        if (!QFile::rename(m_pathInfoPath, aside))
            return false;
        // Cleared only after the rename worked: a failed one is tried again at the next write, and
        // until then the unreadable file stays in place.
        m_pathInfoUnreadable = false;
    }
    return JsonFile::write(m_pathInfoPath, m_pathInfo);
}
