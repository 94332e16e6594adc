#pragma once
#include <json/value.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

class UpdatePaths;

// What one run of Update was asked to do: the command line's switches and values, the flags
// the run adds as the upgrade check proceeds, and the notice record PathInfo.
class ModeMagner {
public:
    enum Flag : quint32 {
        FirstRunMode = 0x01,
        MenuMode = 0x02,
        PackageReady = 0x04,
        ForcedUpdate = 0x08,
        NoticeUpdate = 0x10,
        ReplaceGiven = 0x20,
    };

    // settingsFolder holds PathInfo (default: the current folder); it is read here.
    explicit ModeMagner(const QString &settingsFolder = {});
    virtual ~ModeMagner();

    // The process's own arguments, program path included; only adds flags.
    void ParseUpdaterCommandLine();
    void ParseUpdaterCommandLine(const QStringList &arguments);

    bool IsNothingToDo() const { return m_flags == 0 || m_versionInfo.isEmpty(); }
    QString GetVersionInfo() const { return m_versionInfo; }
    QString udid() const { return m_udid; }
    QString distancePath() const { return m_distancePath; }
    quint32 flags() const { return m_flags; }

    bool IsFirstRunMode() const { return m_flags & FirstRunMode; }
    bool IsMenuMode() const { return m_flags & MenuMode; }
    bool IsPackageReady() const { return m_flags & PackageReady; }
    bool IsForcedUpdate() const { return m_flags & ForcedUpdate; }
    bool IsNoticeUpdate() const { return m_flags & NoticeUpdate; }
    void SetForcedUpdate(bool forced);
    void SetUpdateType(int type);
    void SwitchToMenuMode();

    // Package ready when the package path of paths names a file whose MD5 is md5 exactly.
    void CheckLocalPackage(const QByteArray &md5, const UpdatePaths &paths);
    QString packagePath() const { return m_packagePath; }

    // PathInfo: "notfiy" (the notice switch) and "Vs" (the noticed versions, run together).
    bool GetNotify() const;
    bool IsNewNoticeVersion(const QByteArray &version) const;
    bool RecordNoticeVersion(bool notify, const QByteArray &version);
    bool SetNotify(bool notify);
    void ClearNotifyIfKnown(const QByteArray &version);

private:
    QByteArray noticedVersions() const;
    bool writePathInfo();

    QString m_pathInfoPath;
    bool m_pathInfoUnreadable = false;
    QString m_packagePath;
    quint32 m_flags = 0;
    QString m_versionInfo;
    QString m_distancePath;
    QString m_udid;
    Json::Value m_pathInfo;
};
