#include "Setup.h"

#include <win/Processes.h>
#include <win/ReplacingSaveFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <thread>

static void initSevenZipResource() {
    Q_INIT_RESOURCE(sevenzip);
}

void Setup::StartSetup(SetupLister *lister) {
    std::thread([this, lister] {
        const bool ok = UnpackPackage();
        if (lister)
            lister->OnSetupEnd(ok);
    }).detach();
}

bool Setup::UnpackPackage() {
    m_error.clear();
    QDir().mkpath(m_paths.GetTempFolder());
    RemoveStaleRunFolders(m_paths.GetTempFolder());
    // Created with mode 0700 and removed with everything in it when the run ends; the name
    // carries the pid, so a later run can tell a folder that a killed run left behind.
    QTemporaryDir run(m_paths.GetTempFolder() +
                      QStringLiteral("/%1%2-XXXXXX").arg(RunFolderPrefix).arg(QCoreApplication::applicationPid()));
    if (!run.isValid())
        return fail(QStringLiteral("cannot create a folder in %1: %2").arg(m_paths.GetTempFolder(), run.errorString()));
    const QString sevenZip = run.filePath(QStringLiteral("7z.exe"));
    if (!WriteSevenZip(sevenZip))
        return false;
    const QString package = run.filePath(m_paths.GetPackageName());
    if (m_paths.GetPackageName().isEmpty() || !QFile::copy(m_paths.GetPackagePath(), package))
        return fail(QStringLiteral("cannot copy the package %1").arg(m_paths.GetPackagePath()));

    // A password is given so that an encrypted package fails at once instead of 7-Zip waiting
    // for someone to type one; packages are not encrypted, so it is never used.
    const QStringList args{QStringLiteral("x"), package, QStringLiteral("-o") + m_paths.GetExeFolder(),
                           QStringLiteral("-aoa"), QStringLiteral("-pnone")};
    const win::RunResult result = win::runAndWait(sevenZip, args);
    if (!result.started)
        return fail(QStringLiteral("cannot start 7-Zip"));
    if (!result.finished || result.exitCode != 0)
        return fail(QStringLiteral("7-Zip failed (exit code %1): %2")
                        .arg(result.exitCode)
                        .arg(QString::fromLocal8Bit(result.output.right(2000)).trimmed()));
    return true;
}

int Setup::RemoveStaleRunFolders(const QString &tempFolder) {
    QSet<qint64> ours;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QVector<win::ProcessEntry> processes = win::listProcesses();
    for (const win::ProcessEntry &process : processes) {
        if (process.exeName == program)
            ours.insert(process.pid);
    }
    static const QRegularExpression runFolder(QStringLiteral("^%1([0-9]+)-[^/]+$").arg(RunFolderPrefix));
    int removed = 0;
    const QFileInfoList entries = QDir(tempFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QRegularExpressionMatch match = runFolder.match(entry.fileName());
        // A pid that now names another program's process was reused: that run is gone too.
        if (!match.hasMatch() || entry.isSymLink() || ours.contains(match.captured(1).toLongLong()))
            continue;
        // The 7-Zip of a killed run goes on writing into the program folder: it is ended
        // first, and a folder whose 7-Zip cannot be ended stays.
        const QString inside = entry.canonicalFilePath() + QLatin1Char('/');
        bool ended = true;
        for (const win::ProcessEntry &process : processes) {
            if (process.exePath.startsWith(inside) && !win::terminateProcess(process.pid))
                ended = false;
        }
        if (ended && QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

bool Setup::WriteSevenZip(const QString &path) {
    initSevenZipResource();
    QFile resource(QStringLiteral(":/kxupdate/7z.exe"));
    if (!resource.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the program carries no 7-Zip"));
    win::ReplacingSaveFile file(path);
    if (!file.open() || !file.write(resource.readAll()) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool Setup::fail(const QString &error) {
    m_error = error;
    return false;
}
