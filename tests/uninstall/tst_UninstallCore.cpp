// The uninstaller's logic without its window: the checks before a start, the removal against
// an installation made by Setrova's install worker and the emulator edition's own installer,
// the folder removal, the feedback request against the local service and the self-removal script.
#include "PeerWait.h"
#include "UninstallFixture.h"

#include "TestEnvironment.h"

#include "FeedbackRequest.h"
#include "FolderRemoval.h"
#include "ProgramFolder.h"
#include "RemovalWorker.h"
#include "SelfRemoval.h"
#include "StartChecks.h"
#include "UninstallEntry.h"
#include "UninstallerTexts.h"

#include <Collector.h>
#include <win/Registry.h>
#include <win/Shell.h>
#include <win/SystemRoot.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <memory>

using namespace UninstallFixture;

namespace {

// Creates missing parent folders first. A failed mkpath needs no check of its own, since the open
// then fails and gives false. An existing file is truncated, and the default single byte keeps the
// file from being empty.
bool touch(const QString &path, const QByteArray &data = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Gives paths relative to the folder, so snapshots of the same tree can be compared before and
// after an action. Hidden lets dot files in and System lets dangling links in. Links to folders
// are listed but not entered, because FollowSymlinks is not set. A missing folder gives an empty
// list.
QStringList entriesBelow(const QString &folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; without sorting, two equal trees could compare as different.
    names.sort();
    return names;
}

} // namespace

class TestUninstallCore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusals_data();
    void refusals();
    void processNamesMatchWholeAndWithCase();
    void completeRemoval();
    void removalWithoutEdition();
    void emulatorFailureRemovesNothing_data();
    void emulatorFailureRemovesNothing();
    void failingQuitToolIsIgnored();
    void victimTrees_data();
    void victimTrees();
    void keptFolders_data();
    void keptFolders();
    void folderRemovalNeverFollowsLinks();
    void feedbackAddress_data();
    void feedbackAddress();
    void feedbackReachesTheService();
    void selfRemovalWaitsForTheProcess();
    void selfRemovalRefusesUnsafePaths_data();
    void selfRemovalRefusesUnsafePaths();
    void selfRemovalScriptReplacesALink_data();
    void selfRemovalScriptReplacesALink();

private:
    // Problems are only logged here, because QVERIFY returns without a value and cannot stand in a
    // function that returns an Installation. The caller's own checks have to catch an incomplete
    // set-up.
    Installation install(bool withEdition);

    // One service serves the whole test. It is declared before the root, so it is destroyed after
    // it.
    std::unique_ptr<LocalService> m_service;
    // Replaced before each test row by init(), so a path taken from it must not be kept from one
    // row to the next.
    std::unique_ptr<TestSystemRoot> m_root;
};

void TestUninstallCore::initTestCase() {
    m_service = std::make_unique<LocalService>(QString(), QStringLiteral(KX_SOURCE_DIR "/config/deployment.ini"));
    QVERIFY(m_service->start());
    // The collector reads its host once: it reports to this service for the whole test.
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
    collectorStart(CollectorHost::Uninstall);
    // The source shows up behind the @ in the recorded events, as in "uninstall_success@77".
    collectorSetSource("77");
}

// The new root is built before the assignment destroys the old one, so for a moment both exist.
// The log is cleared because later checks count requests and compare whole event lists.
void TestUninstallCore::init() {
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
    m_service->clearLog();
}

Installation TestUninstallCore::install(bool withEdition) {
    Installation installation;
    QString error;
    // The space in the folder name takes the removal through paths that would break if they were
    // split at spaces.
    const QString root = win::driveRoot(QLatin1Char('C')) + QStringLiteral("/DPN Games");
    if (!installProduct(root, "uninstaller", &installation, &error))
        qWarning("install: %s", qPrintable(error));
    if (withEdition && !installEdition(&error))
        qWarning("edition: %s", qPrintable(error));
    return installation;
}

void TestUninstallCore::refusals_data() {
    QTest::addColumn<bool>("reasonChosen");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QString>("kxEntry"); // "file", "folder" or "none"
    QTest::addColumn<QString>("refusal");
    const QStringList none;
    QTest::newRow("all well") << true << none << "file" << QString();
    // Three grounds for a refusal hold at once: no reason, KX.exe running and no KX.exe in the
    // folder. The expected text pins the missing reason as the one reported first.
    QTest::newRow("no reason") << false << QStringList{"KX.exe"} << "none" << UninstallerTexts::noReasonChosen();
    QTest::newRow("KX running") << true << QStringList{"KX.exe"} << "file" << UninstallerTexts::productRunning();
    QTest::newRow("player running") << true << QStringList{"GamePlayer.exe"} << "file"
                                    << UninstallerTexts::productRunning();
    QTest::newRow("updater running") << true << QStringList{"KX_Update.exe"} << "file"
                                     << UninstallerTexts::productUpgrading();
    // KX_Update.exe is started first, yet productRunning() is expected: the answer follows the
    // order of the checks, not the order of the processes.
    QTest::newRow("running before upgrading")
        << true << QStringList{"KX_Update.exe", "KX.exe"} << "file" << UninstallerTexts::productRunning();
    QTest::newRow("no KX.exe beside") << true << none << "none" << UninstallerTexts::wrongFolder();
    // An entry of the right name is not enough, it has to be a file.
    QTest::newRow("KX.exe is a folder") << true << none << "folder" << UninstallerTexts::wrongFolder();
}

void TestUninstallCore::refusals() {
    QFETCH(bool, reasonChosen);
    QFETCH(QStringList, running);
    QFETCH(QString, kxEntry);
    QFETCH(QString, refusal);
    // The vector keeps the processes alive until the test function ends. A variable local to the
    // loop would be destroyed before StartRefusal is asked.
    std::vector<std::unique_ptr<NamedProcess>> processes;
    for (const QString &name : running) {
        processes.push_back(std::make_unique<NamedProcess>(name));
        QVERIFY(processes.back()->isRunning());
    }
    const QString folder = m_root->path() + QStringLiteral("/KXshouyou");
    QDir().mkpath(folder);
    // Without a registered InstallLocation the start is refused as well, as the "nothing
    // registered" row of victimTrees shows. Writing it leaves the row's own columns as the only
    // possible grounds.
    QVERIFY(WriteUninstallValue(QStringLiteral("InstallLocation"), folder));
    // For "none" neither branch runs and the folder stays empty.
    if (kxEntry == QLatin1String("file"))
        QVERIFY(touch(folder + QStringLiteral("/KX.exe")));
    else if (kxEntry == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/KX.exe")));
    // Checking writes nothing: no folder of the machine is made for it.
    const QStringList before = entriesBelow(m_root->path());
    QCOMPARE(StartRefusal(reasonChosen, folder, runsInThisRoot), refusal);
    QCOMPARE(entriesBelow(m_root->path()), before);
}

void TestUninstallCore::processNamesMatchWholeAndWithCase() {
    NamedProcess kx(QStringLiteral("KX.exe"));
    QVERIFY(kx.isRunning());
    // This match comes first: the three misses below would also hold if the search found no
    // process at all.
    QVERIFY(IsProcessRunning(QStringLiteral("KX.exe")));
    // The misses cover a difference in case, a name that is just the beginning ("KX") and one that
    // is just the end ("X.exe").
    QVERIFY(!IsProcessRunning(QStringLiteral("kx.exe")));
    QVERIFY(!IsProcessRunning(QStringLiteral("KX")));
    QVERIFY(!IsProcessRunning(QStringLiteral("X.exe")));
}

// What is to be removed is first shown to be there, otherwise the checks after the run could pass
// on an installation that was never complete.
void TestUninstallCore::completeRemoval() {
    const Installation installation = install(true);
    QVERIFY(editionInstalled());
    QCOMPARE(startMenuLinks().size(), 2);
    QVERIFY(!otherLinks().isEmpty());
    QVERIFY(uninstallEntryExists());
    QVERIFY(autostartValueExists());

    QCOMPARE(RemovalWorker(installation.programFolder, installation.uninstaller).run(),
             RemovalWorker::Result::Complete);
    // The whole list is compared, so the order counts (quit first, then uninstall with -f) and an
    // additional run of either tool fails the test too.
    const QVector<QStringList> expectedRuns{{"VM-Quit.exe"}, {"VM-DeployTool_Uninstaller.exe", "-f"}};
    QCOMPARE(toolRuns(), expectedRuns);
    QVERIFY(!editionInstalled());
    QVERIFY(!QFileInfo::exists(win::shellFolder(win::ShellFolder::Programs) + QStringLiteral("/KXshouyou")));
    QCOMPARE(otherLinks(), QStringList());
    // The running uninstaller stays for the self-removal script; nothing else does.
    QCOMPARE(entriesBelow(installation.programFolder), QStringList{"Uninstall.exe"});
    QVERIFY(!uninstallEntryExists());
    QVERIFY(!autostartValueExists());
    // The event reaches the service over the network and may arrive after run() has returned, so
    // this check waits while those on files and registry do not.
    WAIT_COMPARE(uninstallEvents(*m_service), QStringList{"uninstall_success@77"}, kPeerWaitMs);
}

// Two parts of the removal find nothing to do: there is no edition, and the Run value is deleted
// beforehand. The result must still be Complete, so an absent part may not count as a failure.
void TestUninstallCore::removalWithoutEdition() {
    const Installation installation = install(false);
    // KX's autostart never switched on.
    QVERIFY(win::Registry().deleteValue(win::Hive::CurrentUser,
                                        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                        QStringLiteral("KX")));
    QCOMPARE(RemovalWorker(installation.programFolder, installation.uninstaller).run(),
             RemovalWorker::Result::Complete);
    // Without an edition neither tool may be started.
    QCOMPARE(toolRuns(), QVector<QStringList>());
    QCOMPARE(startMenuLinks(), QStringList());
    QCOMPARE(otherLinks(), QStringList());
    QCOMPARE(entriesBelow(installation.programFolder), QStringList{"Uninstall.exe"});
    QVERIFY(!uninstallEntryExists());
    WAIT_COMPARE(uninstallEvents(*m_service), QStringList{"uninstall_success@77"}, kPeerWaitMs);
}

void TestUninstallCore::emulatorFailureRemovesNothing_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("uninstaller answers 1") << "exit 1";
    QTest::newRow("uninstaller missing") << "missing";
}

// Pins the order inside run(): the edition goes first, and when its uninstaller fails or is
// missing, the links, files, uninstall entry and autostart value are all still in place, so the
// user can try again.
void TestUninstallCore::emulatorFailureRemovesNothing() {
    QFETCH(QString, failure);
    const Installation installation = install(true);
    QString installDir;
    // The folder comes back with its trailing separator; the tool's name is appended to it below
    // without one.
    QVERIFY(RemovalWorker::ReadEmulatorInstallDir(&installDir));
    // Makes sure the tool's path really has a space in it, so starting it also tests the quoting.
    QVERIFY(installDir.contains(QLatin1Char(' ')));
    if (failure == QLatin1String("missing"))
        QVERIFY(QFile::remove(installDir + QStringLiteral("VM-DeployTool_Uninstaller.exe")));
    else
        QVERIFY(scriptTool(QStringLiteral("VM-DeployTool_Uninstaller"), 1));
    // Taken after the tool has been changed, so the snapshot shows just what run() itself does to
    // the program folder.
    const QStringList before = entriesBelow(installation.programFolder);

    QCOMPARE(RemovalWorker(installation.programFolder, installation.uninstaller).run(),
             RemovalWorker::Result::EmulatorFailed);
    QCOMPARE(startMenuLinks().size(), 2);
    QVERIFY(!otherLinks().isEmpty());
    QCOMPARE(entriesBelow(installation.programFolder), before);
    QVERIFY(uninstallEntryExists());
    QVERIFY(autostartValueExists());
    QVERIFY(editionInstalled());
    // The failed run reports uninstall_fail and nothing else; a success event beside it would make
    // the lists differ.
    WAIT_COMPARE(uninstallEvents(*m_service), QStringList{"uninstall_fail@77"}, kPeerWaitMs);
}

// The quit tool's exit code does not decide the outcome. Its failure must neither stop the
// edition's uninstaller nor the rest of the removal, in contrast to a failure of the uninstaller
// itself.
void TestUninstallCore::failingQuitToolIsIgnored() {
    const Installation installation = install(true);
    QVERIFY(scriptTool(QStringLiteral("VM-Quit"), 1));
    QCOMPARE(RemovalWorker(installation.programFolder, installation.uninstaller).run(),
             RemovalWorker::Result::Complete);
    QVERIFY(!editionInstalled());
    QVERIFY(!uninstallEntryExists());
}

void TestUninstallCore::victimTrees_data() {
    // Where the uninstaller stands (own) and what the uninstall entry names (registered):
    //   install: the installation; home: a throwaway home folder with Documents/ and .config/;
    //   above home: the folder holding it; elsewhere: a stranger's folder; drive: drive E's root;
    //   desktop: the shell's desktop; link to install / link to home: links to them;
    //   install/..: the installation spelt with "." and ".." parts; none: no InstallLocation.
    // Each own folder gets Uninstall.exe and KX.exe beside what it holds.
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("registered");
    QTest::addColumn<bool>("removed");
    QTest::newRow("the installation") << "install"
                                      << "install" << true;
    // The two spellings differ but lead to the same folder, so both have to be resolved before
    // they are compared.
    QTest::newRow("the installation through a link") << "link to install"
                                                     << "install" << true;
    // The path goes into ProgramData and back out by "..", which ends at the installation again.
    QTest::newRow("registered with dot parts") << "install"
                                               << "install/.." << true;
    QTest::newRow("home folder, another installation registered") << "home"
                                                                  << "install" << false;
    // Here the entry and the folder agree, and the removal must still be refused: a match with the
    // registry does not outweigh the protection of a kept folder.
    QTest::newRow("home folder registered") << "home"
                                            << "home" << false;
    QTest::newRow("home folder registered through a link") << "home"
                                                           << "link to home" << false;
    // Removing a folder that holds the home folder would take the home with it, so the folders
    // above it are refused too.
    QTest::newRow("folder above home registered") << "above home"
                                                  << "above home" << false;
    QTest::newRow("a stranger's folder") << "elsewhere"
                                         << "install" << false;
    QTest::newRow("a drive root registered") << "drive"
                                             << "drive" << false;
    QTest::newRow("the desktop registered") << "desktop"
                                            << "desktop" << false;
    // The folder is the real installation, but nothing confirms it. A missing entry means refusal,
    // not a guess from the files found there.
    QTest::newRow("nothing registered") << "install"
                                        << "none" << false;
}

void TestUninstallCore::victimTrees() {
    QFETCH(QString, own);
    QFETCH(QString, registered);
    QFETCH(bool, removed);
    const Installation installation = install(true);
    // Declared before the guard below, so HOME is restored before this folder is deleted.
    QTemporaryDir scratch;
    const QString above = scratch.filePath(QStringLiteral("home"));
    const QString home = above + QStringLiteral("/user");
    const QByteArray savedHome = qgetenv("HOME");
    // Changed after install(), so the installation is made with the usual home and just the checks
    // see the throwaway one.
    qputenv("HOME", QFile::encodeName(home));
    // A guard rather than a last line, because a failing QVERIFY leaves the function early and
    // would carry the changed HOME into later tests.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", savedHome); });
    QVERIFY(touch(home + QStringLiteral("/Documents/thesis.odt")));
    QVERIFY(touch(home + QStringLiteral("/.config/app/settings.ini")));
    QVERIFY(touch(scratch.filePath(QStringLiteral("elsewhere/photos/a.jpg"))));
    // The target comes first and the name of the link second.
    QVERIFY(QFile::link(installation.programFolder, scratch.filePath(QStringLiteral("link to install"))));
    QVERIFY(QFile::link(home, scratch.filePath(QStringLiteral("link to home"))));
    const QMap<QString, QString> places{
        {"install", installation.programFolder},
        {"install/..", installation.programFolder + QStringLiteral("/./ProgramData/..")},
        {"home", home},
        {"above home", above},
        {"elsewhere", scratch.filePath(QStringLiteral("elsewhere"))},
        {"drive", win::driveRoot(QLatin1Char('E'))},
        {"desktop", win::shellFolder(win::ShellFolder::Desktop)},
        {"link to install", scratch.filePath(QStringLiteral("link to install"))},
        {"link to home", scratch.filePath(QStringLiteral("link to home"))},
    };
    const QString folder = places.value(own);
    // With both files in place in every row, a refusal cannot come from a missing KX.exe, just
    // from where the folder is and what is registered.
    QVERIFY(touch(folder + QStringLiteral("/KX.exe")));
    QVERIFY(touch(folder + QStringLiteral("/Uninstall.exe")));
    if (registered == QLatin1String("none"))
        QVERIFY(win::Registry().deleteValue(win::Hive::LocalMachine, ProductUninstallKey,
                                            QStringLiteral("InstallLocation"), win::View64));
    else
        QVERIFY(WriteUninstallValue(QStringLiteral("InstallLocation"), places.value(registered)));
    // The snapshots are taken after the test has added its own files, so any difference later is
    // the worker's doing.
    const QStringList before = entriesBelow(scratch.path());
    const QStringList installed = entriesBelow(installation.programFolder);
    const QStringList pins = otherLinks();

    const QString uninstaller = folder + QStringLiteral("/Uninstall.exe");
    // The start check and the worker are asked separately and must agree. run() is called even
    // after a refusal, which shows that the worker tests the folder again and does not rely on its
    // caller.
    QCOMPARE(StartRefusal(true, folder, runsInThisRoot).isEmpty(), removed);
    QCOMPARE(RemovalWorker(folder, uninstaller).run(),
             removed ? RemovalWorker::Result::Complete : RemovalWorker::Result::WrongFolder);
    if (removed) {
        // In the rows that remove, the folder is the installation or a link to it, so the result
        // is looked up at the real path.
        QCOMPARE(entriesBelow(installation.programFolder), QStringList{"Uninstall.exe"});
        QCOMPARE(startMenuLinks(), QStringList());
        QCOMPARE(otherLinks(), QStringList());
        QVERIFY(!uninstallEntryExists());
        QVERIFY(!autostartValueExists());
        QVERIFY(!editionInstalled());
        return;
    }
    // Nothing at all: not the folder, the installation, its entry, links, pins, Run value or edition.
    QCOMPARE(entriesBelow(scratch.path()), before);
    QCOMPARE(entriesBelow(installation.programFolder), installed);
    // The drive root and the desktop lie in neither snapshot, so the file placed there is checked
    // by itself.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/KX.exe")));
    QCOMPARE(startMenuLinks().size(), 2);
    QCOMPARE(otherLinks(), pins);
    QVERIFY(uninstallEntryExists());
    QVERIFY(autostartValueExists());
    QVERIFY(editionInstalled());
    // The refusal has to come before the edition's tools run, since what they remove cannot be
    // brought back.
    QCOMPARE(toolRuns(), QVector<QStringList>());
}

void TestUninstallCore::keptFolders_data() {
    // Only asked, never removed: the predicate on places the machine keeps. <...> stands for
    // a place of this test's machine.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the root") << "/" << true;
    QTest::newRow("a top-level system folder") << "/usr" << true;
    QTest::newRow("the folder of homes") << "/home" << true;
    QTest::newRow("the temporary folder") << "/tmp" << true;
    QTest::newRow("the home folder") << "<home>" << true;
    QTest::newRow("the system root") << "<root>" << true;
    QTest::newRow("the drives") << "<drives>" << true;
    QTest::newRow("the start menu") << "<programs>" << true;
    // A relative path would mean a different folder with each working directory, so it counts as
    // kept.
    QTest::newRow("relative") << "KXshouyou" << true;
    // "/usr" above is just as close to the root and is kept, so depth alone does not decide.
    QTest::newRow("below the root") << "/KXshouyou" << false;
    QTest::newRow("below a top-level folder") << "/opt/KXshouyou" << false;
    QTest::newRow("on a drive") << "<drive D>/DPN/KXshouyou" << false;
}

// The data function runs before init() builds the row's root, so places on the machine are written
// as marks and filled in here.
void TestUninstallCore::keptFolders() {
    QFETCH(QString, folder);
    folder.replace(QLatin1String("<home>"), QDir::homePath());
    folder.replace(QLatin1String("<root>"), win::systemRoot());
    // The parent of drive C's root is the folder that holds the drives.
    folder.replace(QLatin1String("<drives>"), QFileInfo(win::driveRoot(QLatin1Char('C'))).absolutePath());
    folder.replace(QLatin1String("<programs>"), win::shellFolder(win::ShellFolder::Programs));
    folder.replace(QLatin1String("<drive D>"), win::driveRoot(QLatin1Char('D')));
    QTEST(ProgramFolder::isKept(folder), "kept");
}

void TestUninstallCore::folderRemovalNeverFollowsLinks() {
    const QString folder = m_root->path() + QStringLiteral("/KXshouyou");
    const QString outside = m_root->path() + QStringLiteral("/user data");
    QVERIFY(touch(outside + QStringLiteral("/saves/game.sav")));
    QVERIFY(touch(outside + QStringLiteral("/notes.txt")));
    QVERIFY(touch(folder + QStringLiteral("/KX.exe")));
    QVERIFY(touch(folder + QStringLiteral("/.hidden")));
    QVERIFY(touch(folder + QStringLiteral("/ProgramData/UserData/a.cfg")));
    QVERIFY(touch(folder + QStringLiteral("/Uninstall.exe")));
    // The links cover three cases: a folder, a file and a target that does not exist. Entering the
    // first would delete the saved game outside. The last is easily left behind, as
    // QFileInfo::exists is false for a dangling link.
    QVERIFY(QFile::link(outside + QStringLiteral("/saves"), folder + QStringLiteral("/ProgramData/saves")));
    QVERIFY(QFile::link(outside + QStringLiteral("/notes.txt"), folder + QStringLiteral("/notes.txt")));
    QVERIFY(QFile::link(outside + QStringLiteral("/gone"), folder + QStringLiteral("/dangling")));

    // The kept file keeps its folder.
    QVERIFY(!RemoveFolderTree(folder, folder + QStringLiteral("/Uninstall.exe")));
    // The hidden file and the dangling link are gone as well; entriesBelow would list both.
    QCOMPARE(entriesBelow(folder), QStringList{"Uninstall.exe"});
    QCOMPARE(entriesBelow(outside), (QStringList{"notes.txt", "saves", "saves/game.sav"}));

    QVERIFY(RemoveFolderTree(folder));
    QVERIFY(!QFileInfo::exists(folder));
    // A folder that is already gone counts as removed, so a repeated call succeeds.
    QVERIFY(RemoveFolderTree(folder));
}

void TestUninstallCore::feedbackAddress_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("content");
    QTest::newRow("其他") << "其他"
                          << "%E5%85%B6%E4%BB%96";
    QTest::newRow("letters stay") << "CPU，内存占用高"
                                  << "CPU%EF%BC%8C%E5%86%85%E5%AD%98%E5%8D%A0%E7%94%A8%E9%AB%98";
    // Each sign with a meaning in a query is encoded: a bare & would begin a new parameter, #
    // would end the query and + could be read as a space. The space becomes %20, and the percent
    // sign itself %25.
    QTest::newRow("query characters") << "a&b=c#d+e%f g"
                                      << "a%26b%3Dc%23d%2Be%25f%20g";
    // Without a reason the parameter stays in the address with an empty value.
    QTest::newRow("none") << QString() << QString();
}

void TestUninstallCore::feedbackAddress() {
    QFETCH(QString, reason);
    QFETCH(QString, content);
    // One arg() call is enough and must stay the only one: a second would take the %26 or %25
    // inside the inserted content for place marks.
    QCOMPARE(FeedbackRequest::address(QStringLiteral("127.0.0.1:9"), reason),
             QStringLiteral("http://127.0.0.1:9/feedback/ajaxSubmit?appid=TOPXUR&type=3&content=%1&qq=&email=")
                 .arg(content));
}

void TestUninstallCore::feedbackReachesTheService() {
    const QString address = FeedbackRequest::address(m_service->host(), QStringLiteral("其他"));
    QVERIFY(HttpGetText(address).contains("ok"));
    const QVector<QJsonObject> requests = m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit"));
    QCOMPARE(requests.size(), 1);
    // The query is compared as it was sent, still encoded, so a reason encoded twice or not at all
    // would show.
    QCOMPARE(requests.first().value("query").toString(),
             QStringLiteral("appid=TOPXUR&type=3&content=%E5%85%B6%E4%BB%96&qq=&email="));
    QCOMPARE(requests.first().value("headers").toObject().value("User-Agent").toString(), QStringLiteral("My_Session"));

    LocalService::Fault fault;
    fault.status = 500;
    // The fault applies to a single request, so each one is set right before the call it is meant
    // for.
    fault.count = 1;
    QVERIFY(m_service->setFault(QStringLiteral("/feedback/ajaxSubmit"), fault));
    // An error status gives an empty result, not the body of the error page. The failed connection
    // below gives the same, so a caller cannot tell the two apart.
    QCOMPARE(HttpGetText(address), QByteArray());
    QCOMPARE(HttpGetText(QStringLiteral("http://127.0.0.1:1/feedback/ajaxSubmit")), QByteArray());

    // An answer of any size is read only as far as the cap, announced or not.
    for (const bool chunked : {false, true}) {
        // Clears the status 500 set above, which would otherwise give an empty answer and leave
        // the cap untested.
        fault = {};
        // 8 << 20 is 8388608 bytes, 128 times the cap of 65536.
        fault.padTo = 8 << 20;
        // A chunked answer does not announce its length, so the limit has to hold on the bytes
        // actually read.
        fault.chunked = chunked;
        fault.count = 1;
        QVERIFY(m_service->setFault(QStringLiteral("/feedback/ajaxSubmit"), fault));
        QVERIFY(HttpGetText(address).size() <= 64 * 1024);
    }
}

void TestUninstallCore::selfRemovalWaitsForTheProcess() {
    // A folder name that would run a command if the script ever parsed it.
    const QString folder = m_root->path() + QStringLiteral("/it's \"$(touch kx-pwned)\" `touch kx-pwned` dir");
    QVERIFY(touch(folder + QStringLiteral("/left over/file.txt")));
    const QString uninstaller = folder + QStringLiteral("/Uninstall.exe");
    // A copy of a real program under the uninstaller's name gives a process that runs from the
    // very file to be deleted. Its 300 seconds outlast the waits below, so it ends when the test
    // kills it.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), uninstaller));
    QProcess running;
    running.start(uninstaller, {QStringLiteral("300")});
    QVERIFY(running.waitForStarted());

    QVERIFY(SelfRemoval::start(uninstaller, running.processId()));
    QVERIFY(QFileInfo::exists(SelfRemoval::scriptPath()));
    // Gives a script that does not wait for the process time to delete too early.
    QTest::qWait(500);
    QVERIFY(QFileInfo::exists(uninstaller));

    running.kill();
    // Waiting also reaps the child. Until then an ended process keeps its id, and a script
    // watching that id could take it for running.
    QVERIFY(running.waitForFinished());
    WAIT_VERIFY(!QFileInfo::exists(folder), 15000);
    // The script removes itself as well, after its work on the folder.
    WAIT_VERIFY(!QFileInfo::exists(SelfRemoval::scriptPath()), kPeerWaitMs);
    // The removal stops at the uninstaller's folder and leaves the one above it.
    QVERIFY(QFileInfo::exists(m_root->path()));
    // The injected touch uses a relative name, so the file would appear in the script's working
    // directory. The likely ones are searched.
    for (const QString &place : {QStringLiteral("/"), m_root->path(), QDir::currentPath()})
        QVERIFY2(!QFileInfo::exists(place + QStringLiteral("/kx-pwned")), qPrintable(place));
}

void TestUninstallCore::selfRemovalRefusesUnsafePaths_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("relative") << "Uninstall.exe";
    // The folder to delete would be the root of the file system.
    QTest::newRow("in the root") << "/Uninstall.exe";
    QTest::newRow("no file name") << m_root->path() + QStringLiteral("/");
    // The last part is "..", not a file name, so the folder to delete would not be the one the
    // path seems to name.
    QTest::newRow("climbing") << m_root->path() + QStringLiteral("/..");
}

void TestUninstallCore::selfRemovalRefusesUnsafePaths() {
    QFETCH(QString, path);
    QString error;
    // The test's own process id is passed because it stays alive: a script started by mistake
    // would wait for it instead of deleting at once.
    QVERIFY(!SelfRemoval::start(path, QCoreApplication::applicationPid(), &error));
    QVERIFY(!error.isEmpty());
    // The refusal comes before anything is written, so no script is left behind.
    QVERIFY(!QFileInfo::exists(SelfRemoval::scriptPath()));
}

void TestUninstallCore::selfRemovalScriptReplacesALink_data() {
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a document") << false;
    QTest::newRow("dangling link") << true;
}

// A link planted at the script's name in the shared temporary folder: the script takes the
// link's place and does its work; the document it led to is left alone.
void TestUninstallCore::selfRemovalScriptReplacesALink() {
    QFETCH(bool, dangling);
    const QString document = m_root->path() + QStringLiteral("/documents/letter.txt");
    // The folder is made for the dangling link too. Without it a write through the link would fail
    // by itself, and the check that no document appears would prove nothing.
    QDir().mkpath(QFileInfo(document).absolutePath());
    if (!dangling)
        QVERIFY(touch(document, "a user's letter"));
    QVERIFY(QFile::link(document, SelfRemoval::scriptPath()));
    const QString folder = m_root->path() + QStringLiteral("/KXshouyou");
    const QString uninstaller = folder + QStringLiteral("/Uninstall.exe");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), uninstaller));
    QProcess running;
    running.start(uninstaller, {QStringLiteral("300")});
    QVERIFY(running.waitForStarted());

    QString error;
    QVERIFY2(SelfRemoval::start(uninstaller, running.processId(), &error), qPrintable(error));
    // The link itself has to be replaced by a plain file; opening the name for writing would have
    // followed it.
    QVERIFY(!QFileInfo(SelfRemoval::scriptPath()).isSymLink());
    // Checked while the script still exists, to catch a write through the link. "a user's letter"
    // has 15 bytes.
    if (dangling)
        QVERIFY(!QFileInfo::exists(document));
    else
        QCOMPARE(QFile(document).size(), qint64(15));
    running.kill();
    QVERIFY(running.waitForFinished());
    WAIT_VERIFY(!QFileInfo::exists(folder), 15000);
    WAIT_VERIFY(!QFileInfo::exists(SelfRemoval::scriptPath()), kPeerWaitMs);
    // Checked again once the script has deleted itself, since its clean-up must not reach the
    // document either. The text is read this time, as an equal size would not show changed
    // contents.
    if (dangling) {
        QVERIFY(!QFileInfo::exists(document));
    } else {
        QFile letter(document);
        QVERIFY(letter.open(QIODevice::ReadOnly));
        QCOMPARE(letter.readAll(), QByteArray("a user's letter"));
    }
}

// A core application without a window system is enough: these tests open no window but need the
// event loop for their waits.
QTEST_GUILESS_MAIN(TestUninstallCore)
#include "tst_UninstallCore.moc"
