#include "GameList.h"

#include "ApkDbFile.h"
#include "MorvApkInfo.h"
#include "MorvaneApi.h"
#include "OrderedFileWriter.h"
#include "PackageFile.h"
#include "UserSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QVector>
#include <QtDebug>
#include <memory>
#include <utility>

namespace {
// A whole list file takes a while to write at many thousand games.
constexpr int kSaveCoalesceMs = 1000;
} // namespace

GameList::GameList(QList<MorvApkInfo *> &games, Services services) : m_games(games), m_services(std::move(services)) {
    m_pendingSave.setSingleShot(true);
    m_pendingSave.setInterval(kSaveCoalesceMs);
    QObject::connect(&m_pendingSave, &QTimer::timeout, [this] { startSlicedSave(); });
}

GameList::~GameList() {
    if (saveIsDue())
        saveApkDb();
}

bool GameList::saveIsDue() const {
    return m_pendingSave.isActive() || m_slicedSave.isRunning() || m_saveAgain;
}

QString GameList::iconPath(const MorvApkInfo *record) const {
    return m_services.programDir + QStringLiteral("/icon/") + record->packagename;
}

QString GameList::apkDbPath() const {
    return m_services.dataDir + QStringLiteral("/apkdb.xml");
}

void GameList::waitForSaves() const {
    if (m_services.fileWriter)
        m_services.fileWriter->waitForWritten();
}

bool GameList::loadApkDb() {
    clearApkInfos();
    waitForSaves();
    QString error;
    quint64 digest = 0;
    const ApkDbFile::LoadResult result = ApkDbFile::load(apkDbPath(), &m_games, &error, &digest);
    indexPackages();
    return loadEnded(result, error, digest);
}

void GameList::loadApkDbSliced(std::function<void(bool)> done) {
    clearApkInfos();
    waitForSaves();
    auto loader = std::make_shared<ApkDbFile::Loader>(apkDbPath(), &m_games);
    QString error;
    if (!loader->open(&error)) {
        done(loadEnded(ApkDbFile::LoadResult::Unreadable, error, 0));
        return;
    }
    m_slicedLoad.start(
        loader->stepCount(),
        [this, loader](int begin, int end) {
            loader->run(begin, end);
            indexPackages();
        },
        [this, loader, done = std::move(done)] {
            QString fault;
            const ApkDbFile::LoadResult result = loader->finish(&fault);
            indexPackages();
            done(loadEnded(result, fault, loader->digest()));
        });
}

bool GameList::loadEnded(ApkDbFile::LoadResult result, const QString &error, quint64 readDigest) {
    m_savedDigest.reset();
    switch (result) {
    case ApkDbFile::LoadResult::Loaded:
        // The file holds these records: a list that stays as it is needs no writing.
        m_savedDigest = readDigest;
        return true;
    case ApkDbFile::LoadResult::Damaged:
        qWarning().noquote() << "[Morv] apkdb.xml is damaged and was kept aside:" << error;
        return true;
    case ApkDbFile::LoadResult::Unreadable:
        break;
    }
    return false;
}

void GameList::saveApkDb() {
    // Written whole, now: this supersedes any save under way or waiting.
    m_pendingSave.stop();
    m_slicedSave.cancel();
    m_saveAgain = false;
    m_afterNextSave.clear();
    ApkDbFile::Writer writer;
    for (const MorvApkInfo *game : qAsConst(m_games))
        writer.write(*game);
    putOnDisk(writer.finish(), writer.digest());
}

void GameList::putOnDisk(const QByteArray &content, quint64 digest) {
    // Through the writer the file is as good as written: a failure there is logged, the next
    // change writes it again, and so does the quit (saveApkDbIfChanged).
    if (m_services.fileWriter) {
        m_services.fileWriter->write(apkDbPath(), content);
        m_savedDigest = digest;
    } else if (ApkDbFile::writeFile(apkDbPath(), content)) {
        m_savedDigest = digest;
    } else {
        m_savedDigest.reset();
    }
}

void GameList::saveApkDbIfChanged() {
    if (saveIsDue() || !m_savedDigest || ApkDbFile::digest(m_games) != *m_savedDigest ||
        (m_services.fileWriter && !m_services.fileWriter->isOnDisk(apkDbPath())))
        saveApkDb();
}

void GameList::saveApkDbSoon() {
    if (m_slicedSave.isRunning())
        m_saveAgain = true;
    else if (!m_pendingSave.isActive())
        m_pendingSave.start();
}

void GameList::saveApkDbThen(std::function<void()> next) {
    m_afterNextSave.append(std::move(next));
    m_pendingSave.stop();
    if (m_slicedSave.isRunning())
        m_saveAgain = true;
    else
        startSlicedSave();
}

void GameList::startSlicedSave() {
    auto writer = std::make_shared<ApkDbFile::Writer>();
    // The records of this moment; one removed on the way is left out, and any change on the
    // way is written by the save that follows.
    auto records = std::make_shared<QVector<QPointer<MorvApkInfo>>>();
    records->reserve(m_games.size());
    for (MorvApkInfo *record : qAsConst(m_games))
        records->append(record);
    m_slicedSave.start(
        records->size(),
        [writer, records](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                if (const MorvApkInfo *record = records->at(i))
                    writer->write(*record);
            }
        },
        [this, writer, handedOver = std::exchange(m_afterNextSave, {})] {
            putOnDisk(writer->finish(), writer->digest());
            const bool again = std::exchange(m_saveAgain, false);
            // Before the next save: what waited for this one goes first.
            for (const std::function<void()> &next : handedOver)
                next();
            if (!again || m_slicedSave.isRunning())
                return;
            // A save waited for goes at once; others come together as before.
            if (m_afterNextSave.isEmpty()) {
                saveApkDbSoon();
            } else {
                m_pendingSave.stop();
                startSlicedSave();
            }
        });
}

void GameList::addApkInfo(MorvApkInfo *record) {
    indexPackages();
    m_games.append(record);
    m_byPackage[record->packagename].append(record);
    ++m_indexedCount;
    m_services.addListItem(record);
}

void GameList::indexPackages() const {
    // Between the changes here, records only come at the end of the list (a load adds them part
    // by part): those are indexed, and a long list is never indexed in one piece.
    if (m_indexedCount < 0 || m_indexedCount > m_games.size()) {
        m_byPackage.clear();
        m_indexedCount = 0;
    }
    for (; m_indexedCount < m_games.size(); ++m_indexedCount) {
        MorvApkInfo *record = m_games.at(m_indexedCount);
        m_byPackage[record->packagename].append(record);
    }
}

QVector<MorvApkInfo *> GameList::recordsOfPackage(const QString &packagename) const {
    indexPackages();
    return m_byPackage.value(packagename);
}

MorvApkInfo *GameList::findApkByPackage(const QString &packagename) const {
    indexPackages();
    for (MorvApkInfo *record : m_byPackage.value(packagename)) {
        if (record->packagename == packagename && !record->isUninstalling())
            return record;
    }
    return nullptr;
}

MorvApkInfo *GameList::findApkByServerId(int serverid) const {
    for (MorvApkInfo *record : m_games) {
        if (record->serverid == serverid && !record->isUninstalling())
            return record;
    }
    return nullptr;
}

void GameList::removeApkInfo(MorvApkInfo *record) {
    indexPackages();
    if (!m_games.removeOne(record))
        return;
    const auto bucket = m_byPackage.find(record->packagename);
    if (bucket != m_byPackage.end() && bucket->removeOne(record) && bucket->isEmpty())
        m_byPackage.erase(bucket);
    --m_indexedCount;
    delete record;
}

void GameList::removeApkIcon(MorvApkInfo *record) {
    QFile::remove(iconPath(record));
}

void GameList::clearApkInfos() {
    // A save under way or waiting would write what is left of the list: the records go, and so
    // does it, and a load under way.
    m_pendingSave.stop();
    m_slicedSave.cancel();
    m_slicedLoad.cancel();
    m_saveAgain = false;
    m_afterNextSave.clear();
    qDeleteAll(m_games);
    m_games.clear();
    m_byPackage.clear();
    m_indexedCount = 0;
}

MorvApkInfo *GameList::addApkFromLocalFile(const QString &path, bool skipBusyCheck, bool extractIcon) {
    MorvApkInfo *added = PackageFile::newRecord(*m_services.morvane, path);
    if (!added) {
        // A file the user chose is refused aloud; the hall's own downloads are fetched again.
        if (!skipBusyCheck)
            m_services.showNotice(
                QStringLiteral("无法添加“%1”：它不是可以安装的游戏安装包。").arg(QFileInfo(path).fileName()));
        return nullptr;
    }
    if (extractIcon) {
        removeApkIcon(added);
        if (m_services.morvane->Morv_getPackageIcon)
            m_services.morvane->Morv_getPackageIcon(path.toLocal8Bit().constData());
    }
    qDebug().noquote() << "[Morv] From local:" << added->packagename;
    MorvApkInfo *listed = findApkByPackage(added->packagename);
    if (listed && !skipBusyCheck) {
        QString refusal;
        if (listed->state == ApkState::Downloading || listed->state == ApkState::Installing ||
            listed->state == ApkState::InstallQueued)
            refusal = QStringLiteral("请等待安装完成");
        else if (listed->state == ApkState::Running)
            refusal = QStringLiteral("游戏运行中，请关闭后再安装");
        if (!refusal.isEmpty()) {
            m_services.showNotice(refusal);
            delete added;
            return nullptr;
        }
    }
    if (listed) {
        // The listed record keeps its catalogue identity and tasks; the package is the new one.
        listed->activity = added->activity;
        listed->localSource = added->localSource;
        listed->state = ApkState::Installed;
        listed->size = added->size;
        listed->version = added->version;
        listed->versioncode = added->versioncode;
        delete added;
        saveApkDbSoon();
    } else {
        listed = added;
        m_services.requestServerId(listed->packagename);
        addApkInfo(listed);
    }
    qDebug(" Morv_InstallApk  addApkFromLocalFile");
    m_services.doInstall(listed);
    return listed;
}

bool GameList::canReuse(const QString &path, const MorvApkInfo *record) const {
    QString packageName;
    qint32 versionCode = 0;
    return PackageFile::identify(*m_services.morvane, path, &packageName, &versionCode) &&
           packageName == record->packagename && versionCode >= record->versioncode;
}

void GameList::startGameDownload(MorvApkInfo *record) {
    record->state = ApkState::Downloading;
    record->installtime = QTime::currentTime();
    if (!findApkByPackage(record->packagename))
        addApkInfo(record);

    const QString icon = iconPath(record);
    if (record->dlidapk == 0 && QFile::exists(icon))
        QFile::remove(icon);
    if (QFile::exists(icon))
        record->emitIconDownloadFinished();
    else
        record->dlidicon = m_services.startDownload(QUrl(record->icon), record->packagename,
                                                    m_services.programDir + QStringLiteral("/icon"), false);

    // One target serves the reuse check and the download, and localSource names it: the MD5
    // check and the install then see the file that actually arrives.
    // A folder taken from the record (an earlier run's, or an earlier build's) must pass the
    // check the settings' folder passes; otherwise the download folder is used.
    QString folder = record->localSource.isEmpty() ? QString() : QFileInfo(record->localSource).absolutePath();
    if (!folder.isEmpty() && !UserSettings::isUsableDownloadFolder(folder))
        folder.clear();
    const QString fileName = record->packagename + QStringLiteral(".apk");
    const QString target = (folder.isEmpty() ? m_services.downloadDir() : folder) + QLatin1Char('/') + fileName;
    record->localSource = target;
    if (QFile::exists(target)) {
        if (!canReuse(target, record)) {
            QFile::remove(target);
        } else if (!record->md5.isEmpty()) {
            // Perhaps a download whose check never ended: installed only once it matches.
            m_services.hashPackage(target, record, [this, target, folder](const QString &md5, MorvApkInfo *checked) {
                reuseChecked(checked, target, folder, md5);
            });
            return;
        } else if (addApkFromLocalFile(target, true, false)) {
            return;
        }
    }
    startPackageDownload(record, folder);
}

void GameList::reuseChecked(MorvApkInfo *record, const QString &path, const QString &folder, const QString &md5) {
    // The game may have gone, or been started again or given up, while its file was hashed.
    if (!record || record->state != ApkState::Downloading || record->dlidapk != 0 || record->localSource != path)
        return;
    if (record->md5.compare(md5, Qt::CaseInsensitive) == 0) {
        if (addApkFromLocalFile(path, true, false))
            return;
    } else {
        qDebug("[Morv] Md5 varify fail");
        QFile::remove(path);
    }
    startPackageDownload(record, folder);
    saveApkDbSoon();
}

void GameList::startPackageDownload(MorvApkInfo *record, const QString &folder) {
    record->dlidapk = m_services.startDownload(QUrl(record->serverSource), record->packagename + QStringLiteral(".apk"),
                                               folder, m_services.useEngine());
}
