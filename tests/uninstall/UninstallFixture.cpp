/*
 * Lays the product and the emulator edition out below the test's system root by driving their
 * installers, then reports what is present there. The query functions look at the registry, the
 * shell folders, the process list or the recorded requests afresh on each call, so a test can ask
 * before and after a removal. The vendor tools are reached through two files: scriptTool() writes
 * the results they are to give, and toolRuns() parses the trace they leave. installEdition() puts
 * both paths into the environment, so it has to run before any tool whose result or trace matters.
 */
#include "UninstallFixture.h"

#include "EditionPaths.h"
#include "EmulatorInstaller.h"
#include "InstallWorker.h"
#include "TestArchives.h"
#include "TestEnvironment.h"
#include "UninstallEntry.h"

#include <win/Processes.h>
#include <win/Registry.h>
#include <win/Shell.h>
#include <win/SystemRoot.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>

namespace UninstallFixture {

namespace {

const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kLink = QStringLiteral("Kestrix助手.lnk");
const QString kUninstallLink = QStringLiteral("卸载Kestrix助手.lnk");

// Takes the place of the installer's window. Notices are collected rather than shown, so
// installProduct() can treat one as a failure and quote its text.
class SilentHost : public InstallWorkerHost {
public:
    QStringList notices;
    void setOverText(const QString &) override {}
    void showNotice(const QString &text) override { notices << text; }
    void closeWindow(int) override {}
};

// Built on each call, not kept as a constant, so the path follows whatever systemRoot() returns at
// that moment.
QString controlFile() {
    return win::systemRoot() + QStringLiteral("/morv-control.ini");
}

QString traceFile() {
    return win::systemRoot() + QStringLiteral("/morv-trace.jsonl");
}

// QSaveFile writes to a temporary file and renames it on commit(), so a reader finds the old
// content or the new, and a short write leaves the old file in place.
bool writeFile(const QString &path, const QByteArray &data) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

} // namespace

// Both pointers must be valid. On false, *error says which step failed; *installation is filled in
// only once the worker has succeeded.
bool installProduct(const QString &installRoot, const QByteArray &uninstallerBytes, Installation *installation,
                    QString *error) {
    using TestArchives::Entry;
    // An unset variable gives an empty file name, which fails to open and ends in the error below.
    QFile deployment(qEnvironmentVariable("KX_DEPLOYMENT_INI"));
    if (!deployment.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no deployment settings to install");
        return false;
    }
    const QString payload = win::systemRoot() + QStringLiteral("/payload.7z");
    // The two programs carry mode 0755 so that they can be started.
    const QVector<Entry> entries{
        {QStringLiteral("KXshouyou"), {}, Entry::Folder},
        {QStringLiteral("KXshouyou/KX.exe"), "#!/bin/sh\nexit 0\n", Entry::File, 0755},
        {QStringLiteral("KXshouyou/Uninstall.exe"), uninstallerBytes, Entry::File, 0755},
        {QStringLiteral("KXshouyou/libHalvex.so"), "halvex"},
        {QStringLiteral("KXshouyou/deployment.ini"), deployment.readAll()},
        {QStringLiteral("KXshouyou/ProgramData/UserData/InputMapper/UserFiles/com.kestrix.a.cfg"), "keys"},
    };
    if (!TestArchives::write7z(payload, entries)) {
        *error = QStringLiteral("cannot write the payload");
        return false;
    }
    InstallOptions options;
    options.installRoot = installRoot;
    options.desktopLink = true;
    options.quickLaunchLink = true;
    options.channelId = "77";
    options.payload = payload;
    SilentHost host;
    // An exit code of 0 is not enough: a notice from the worker also counts as a failed install.
    if (InstallWorker(options, host).run() != 0 || !host.notices.isEmpty()) {
        *error = QStringLiteral("the install failed: %1").arg(host.notices.join(QLatin1Char(' ')));
        return false;
    }
    QFile::remove(payload);
    installation->programFolder = installRoot + QStringLiteral("/KXshouyou");
    installation->uninstaller = installation->programFolder + QStringLiteral("/Uninstall.exe");
    // Same hive, key and value name as autostartValueExists() reads.
    win::Registry registry;
    if (!registry.setString(win::Hive::CurrentUser, kRunKey, QStringLiteral("KX"),
                            installation->programFolder + QStringLiteral("/KX.exe"))) {
        *error = registry.lastError();
        return false;
    }
    return true;
}

bool installEdition(QString *error) {
    // Child processes copy the environment when they start, so both variables are set before the
    // installer runs.
    qputenv("KX_MORV_CONTROL", QFile::encodeName(controlFile()));
    qputenv("KX_MORV_TRACE", QFile::encodeName(traceFile()));
    // entryList() sorts by name and returns bare names: the first in that order is installed, and
    // the folder is put in front again below.
    const QStringList archives =
        QDir(QStringLiteral(KX_PROGRAM_DIR "/service-data/files")).entryList({QStringLiteral("MorvCore_*.7z")});
    if (archives.isEmpty()) {
        *error = QStringLiteral("the build packed no emulator edition");
        return false;
    }
    const int code =
        EmulatorInstaller::install(QStringLiteral(KX_PROGRAM_DIR "/service-data/files/") + archives.first(), error);
    return code == 0;
}

// Replaces the whole control file, so only the tool named last has a scripted result. For
// "VM-Quit" and 3 the file holds the section [VM-Quit] with result=3.
bool scriptTool(const QString &tool, int exitCode) {
    return writeFile(controlFile(), QStringLiteral("[%1]\nresult=%2\n").arg(tool).arg(exitCode).toUtf8());
}

// A missing trace file means that no tool has run and gives an empty list.
QVector<QStringList> toolRuns() {
    QVector<QStringList> runs;
    QFile trace(traceFile());
    if (!trace.open(QIODevice::ReadOnly))
        return runs;
    for (const QByteArray &line : trace.readAll().split('\n')) {
        // The empty piece after the last newline parses to an empty object, has no "kind" and is
        // skipped below.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("kind")).toString() != QLatin1String("tool"))
            continue;
        QStringList run{entry.value(QStringLiteral("name")).toString()};
        for (const QJsonValue &arg : entry.value(QStringLiteral("args")).toArray())
            run << arg.toString();
        runs << run;
    }
    return runs;
}

// Returns bare file names; a folder that no longer exists gives an empty list.
QStringList startMenuLinks() {
    const QString folder = win::shellFolder(win::ShellFolder::Programs) + QStringLiteral("/KXshouyou");
    return QDir(folder).entryList(QDir::Files);
}

// Checks both link names in both folders, so up to four paths, and adds the taskbar and Start
// pins.
QStringList otherLinks() {
    QStringList links;
    for (const auto folder : {win::ShellFolder::Desktop, win::ShellFolder::QuickLaunch}) {
        for (const QString &name : {kLink, kUninstallLink}) {
            const QString path = win::shellFolder(folder) + QLatin1Char('/') + name;
            if (QFileInfo::exists(path))
                links << path;
        }
    }
    return links + win::pinnedLinks(win::PinList::Taskbar) + win::pinnedLinks(win::PinList::Start);
}

bool uninstallEntryExists() {
    return win::Registry().keyExists(win::Hive::LocalMachine, ProductUninstallKey, win::View64);
}

// Only the presence of the value counts, not the path in it.
bool autostartValueExists() {
    return win::Registry().value(win::Hive::CurrentUser, kRunKey, QStringLiteral("KX")).has_value();
}

// Either sign is enough, so a half-removed edition still counts as installed.
bool editionInstalled() {
    return EmulatorInstaller::isInstalled() ||
           win::Registry().keyExists(win::Hive::LocalMachine, EditionPaths::editionKey(), win::View64);
}

// A query with currevent=uninstall_x and source=77 becomes "uninstall_x@77". Repeated events stay
// in the list, so a test also notices one sent twice.
QStringList uninstallEvents(const LocalService &service) {
    QStringList events;
    for (const QJsonObject &request : service.requestsTo(QStringLiteral("/pv"))) {
        const QUrlQuery query(request.value(QStringLiteral("query")).toString());
        const QString event = query.queryItemValue(QStringLiteral("currevent"));
        if (event.startsWith(QLatin1String("uninstall_")))
            events << event + QLatin1Char('@') + query.queryItemValue(QStringLiteral("source"));
    }
    // Several workers send them: the order of arrival is not the order of the events.
    events.sort();
    return events;
}

bool runsInThisRoot(const QString &exeName) {
    // The trailing slash keeps a neighbour such as /tmp/root2 from matching /tmp/root. The folder
    // must exist, as canonicalPath() returns an empty string for a missing one.
    const QString root = QDir(win::systemRoot()).canonicalPath() + QLatin1Char('/');
    for (const win::ProcessEntry &process : win::listProcesses()) {
        if (process.exeName == exeName && process.exePath.startsWith(root))
            return true;
    }
    return false;
}

} // namespace UninstallFixture

// The copy lies below the system root, where runsInThisRoot() looks for it.
NamedProcess::NamedProcess(const QString &exeName) {
    const QString folder = win::systemRoot() + QStringLiteral("/processes");
    QDir().mkpath(folder);
    const QString copy = folder + QLatin1Char('/') + exeName;
    // QFile::copy() does not overwrite, so a copy left by an earlier object of the same name has
    // to go first.
    QFile::remove(copy);
    QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The sleep ends by itself after 300 seconds, which bounds its life if the destructor never
    // runs.
    m_process.start(copy, {QStringLiteral("300")});
    m_process.waitForStarted();
}

NamedProcess::~NamedProcess() {
    // Waiting after the kill makes sure the process has ended before the destructor returns.
    m_process.kill();
    m_process.waitForFinished();
}
