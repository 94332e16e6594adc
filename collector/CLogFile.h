#pragma once
#include <QByteArray>
#include <QString>

#include <string>

// The product's identity at the usage service, from collect.ini and the host's file version.
struct CollectorConfig {
    std::string version;       // at most 31 bytes
    std::string appkey;        // at most 15
    std::string productid;     // at most 31
    std::string sourcedata;    // at most 63; replaced by collectorSetSource
    std::string lastLoginUser; // nothing fills it
};

// Reads the collector's settings. collect.ini is looked up in the install path when one is
// set, else in the host program's folder; a missing file, section or key gives the defaults.
class CLogFile {
public:
    CLogFile() = default;
    virtual ~CLogFile() = default;

    void setInstallPath(const std::string &path) { m_installPath = path; }
    std::string installPath() const { return m_installPath; }

    int readCollectConfig(CollectorConfig &config) const;

private:
    std::string m_installPath;
};

// The FileVersion text of an executable of this project as versionText gives it. False when
// the file carries no version.
bool getFileVersion(const QString &path, std::string &out, size_t size);
// A file version as the collector reports it: "(" and ")" turned into "{" and "}", cut to
// size - 1 bytes.
std::string versionText(QByteArray fileVersion, size_t size);
// The running program's executable and its folder.
QString hostProgramPath();
QString hostProgramFolder();
