#include "UpdaterFixture.h"

#include <win/Processes.h>
#include <win/Registry.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

// AppId and InstalledVersion are the keys of the table setAnswer() writes, so a check must name
// exactly these two to get the stored answer.
const QString UpdaterFixture::AppId = QStringLiteral("TOPXUR");
const QString UpdaterFixture::InstalledVersion = QStringLiteral("1.0.691");
const QString UpdaterFixture::OfferedVersion = QStringLiteral("1.0.700");

namespace {

// Written by installProduct() and read by displayVersion(), both in the 64-bit view; the two must
// keep using the same view.
const QString UninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KXshouyou");

// Creates missing parent folders. QSaveFile puts the content in place only at commit(), so a
// reader such as the running service never meets a half-written file.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A missing file and an empty one both give an empty result.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> lines(const QString &path) {
    QList<QByteArray> result = readFile(path).split('\n');
    // The line feed after the last record leaves an empty piece: "a\nb\n" splits into a, b and
    // nothing. A missing file also splits into one empty piece, so it ends as no lines.
    result.removeAll(QByteArray());
    return result;
}

} // namespace

// The service's folder lies inside the root, so m_root must stay declared before m_service.
// Destruction runs the other way round and ends the service first.
UpdaterFixture::UpdaterFixture()
    : m_root(std::make_unique<TestSystemRoot>()),
      m_service(std::make_unique<LocalService>(m_root->path() + QStringLiteral("/served"))) {}

bool UpdaterFixture::start() {
    if (!m_service->start())
        return false;
    m_root->setServiceHost(m_service->host());
    return true;
}

QString UpdaterFixture::programFolder() const {
    return m_root->path() + QStringLiteral("/Program Files/KXshouyou");
}

// Version folders stand beside the program folder, not in it.
QString UpdaterFixture::versionFolderParent() const {
    return QFileInfo(programFolder()).path();
}

bool UpdaterFixture::installProduct() {
    const QString parent = versionFolderParent();
    const bool files = placeRecorder(QStringLiteral("KX.exe")) &&
                       writeFile(programFolder() + QStringLiteral("/readme.txt"), "old readme\n") &&
                       writeFile(programFolder() + QStringLiteral("/keep.txt"), "kept\n") &&
                       writeFile(parent + QStringLiteral("/1.0.600.0/chrome.dll"), "old") &&
                       writeFile(parent + QStringLiteral("/1.0.650.0/chrome.dll"), "old") &&
                       writeFile(parent + QStringLiteral("/1.0.500.0/other.dll"), "old") &&
                       writeFile(parent + QStringLiteral("/1.0.800.0/chrome.dll"), "newer");
    win::Registry registry;
    return files && registry.setString(win::Hive::LocalMachine, UninstallKey, QStringLiteral("DisplayVersion"),
                                       InstalledVersion, win::View64);
}

bool UpdaterFixture::placeRecorder(const QString &name) const {
    const QString target = programFolder() + QLatin1Char('/') + name;
    QDir().mkpath(programFolder());
    QFile::remove(target);
    return QFile::copy(QStringLiteral(UPDATER_RECORDER), target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The keys of files are paths inside the archive and may hold folders, such as data/new.txt.
QByteArray UpdaterFixture::servePackage(const QString &name, const QMap<QString, QByteArray> &files) {
    QTemporaryDir tree;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (!writeFile(tree.filePath(it.key()), it.value()))
            return {};
    }
    const QString archive = m_service->filesRoot() + QStringLiteral("/pkg/") + name;
    QDir().mkpath(QFileInfo(archive).path());
    // The 7-Zip command "a" adds to an existing archive, so files of an earlier package would
    // remain in it.
    QFile::remove(archive);
    // Run inside the temporary tree on ".", so that the archive holds paths relative to it and no
    // temporary folder names.
    const win::RunResult result = win::runAndWait(
        QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-t7z"), archive, QStringLiteral(".")}, 60000,
        tree.path());
    if (result.exitCode != 0) {
        qWarning("7zz: %s", result.output.constData());
        return {};
    }
    return QCryptographicHash::hash(readFile(archive), QCryptographicHash::Md5).toHex();
}

// readme.txt replaces an installed file and data/new.txt is added, while the installed keep.txt is
// not in the package. A test can thus tell replaced, added and untouched files apart.
QByteArray UpdaterFixture::serveStandardPackage() {
    return servePackage(QStringLiteral("full.7z"),
                        {{QStringLiteral("readme.txt"), "new readme\n"}, {QStringLiteral("data/new.txt"), "added\n"}});
}

bool UpdaterFixture::serveFile(const QString &relativePath, const QByteArray &bytes) const {
    return writeFile(m_service->filesRoot() + QLatin1Char('/') + relativePath, bytes);
}

// Replaces the whole table, so one answer is in force at a time. It is nested by appid and
// version: {"TOPXUR": {"1.0.691": answer}}.
bool UpdaterFixture::setAnswer(const QJsonObject &answer) {
    const QJsonObject table{{AppId, QJsonObject{{InstalledVersion, answer}}}};
    return serveFile(QStringLiteral("upgrade/answers.json"), QJsonDocument(table).toJson());
}

// Only builds the object; setAnswer() puts it in force. The MD5 is taken as given, so a test can
// offer a wrong one.
QJsonObject UpdaterFixture::offer(int type, const QByteArray &md5, const QString &package,
                                  const QString &explain) const {
    return {{QStringLiteral("code"), 0},
            {QStringLiteral("type"), type},
            {QStringLiteral("version"), OfferedVersion},
            {QStringLiteral("md5"), QString::fromLatin1(md5)},
            {QStringLiteral("explain"), explain},
            {QStringLiteral("url"), QStringLiteral("http://{host}/pkg/") + package}};
}

QByteArray UpdaterFixture::programFile(const QString &relativePath) const {
    return readFile(programFolder() + QLatin1Char('/') + relativePath);
}

QList<QStringList> UpdaterFixture::starts(const QString &name) const {
    QList<QStringList> result;
    // A start without arguments is recorded as [] and gives an empty list, so it still counts as a
    // start.
    for (const QByteArray &line : lines(programFolder() + QLatin1Char('/') + name + QStringLiteral(".starts"))) {
        QStringList args;
        for (const QJsonValue &arg : QJsonDocument::fromJson(line).array())
            args << arg.toString();
        result << args;
    }
    return result;
}

// In the order received, one decimal message number per line.
QList<quint32> UpdaterFixture::messages(const QString &name) const {
    QList<quint32> result;
    for (const QByteArray &line : lines(programFolder() + QLatin1Char('/') + name + QStringLiteral(".messages")))
        result << line.toUInt();
    return result;
}

QString UpdaterFixture::displayVersion() const {
    win::Registry registry;
    return registry.stringValue(win::Hive::LocalMachine, UninstallKey, QStringLiteral("DisplayVersion"), {},
                                win::View64);
}

// Counts from the last clearing of the service's log, whatever the answers were.
int UpdaterFixture::checkRequests() const {
    return m_service->requestsTo(QStringLiteral("/version/ajaxGetUpgradeInfo")).size();
}

int UpdaterFixture::packageRequests(const QString &package) const {
    return m_service->requestsTo(QStringLiteral("/pkg/") + package).size();
}

bool UpdaterFixture::setFault(const QString &path, const LocalService::Fault &fault) {
    return m_service->setFault(path, fault);
}
