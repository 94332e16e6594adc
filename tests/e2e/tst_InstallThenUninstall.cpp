// The product's whole life on one machine: the real Setrova.exe, downloaded as a channel's
// installer, clicked through a quick install on an X server of the test's own; then the real
// Uninstall.exe from the installed folder clicked through a removal, and closed the way a window
// manager closes a window. Checks the files, registry values, links and usage events of both, on a
// machine where links to a user's documents were planted at the names the installer writes.
#include "PeerWait.h"
#include "UninstallFixture.h"
#include "XWindowRequests.h"

#include "PrivateDisplay.h"
#include "TestEnvironment.h"

#include "ChannelFile.h"
#include "UninstallEntry.h"

#include <win/Processes.h>
#include <win/Registry.h>
#include <win/Shell.h>
#include <win/SystemRoot.h>
#include <win/WindowDirectory.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>
#include <memory>

using namespace UninstallFixture;

namespace {

const QString kWizard = QStringLiteral("Kestrix助手安装向导");
const QString kUninstaller = QStringLiteral("Kestrix助手卸载向导");
const QString kLink = QStringLiteral("Kestrix助手.lnk");
const QString kUninstallLink = QStringLiteral("卸载Kestrix助手.lnk");
const QPoint kQuickInstall(541, 233);
const QPoint kFirstReason(238, 157);
const QPoint kUninstallButton(543, 368);

// The installer's and the uninstaller's usage events, as "<event>@<source>", sorted.
QStringList productEvents(const LocalService &service) {
    QStringList events;
    for (const QJsonObject &request : service.requestsTo(QStringLiteral("/pv"))) {
        const QUrlQuery query(request.value(QStringLiteral("query")).toString());
        const QString event = query.queryItemValue(QStringLiteral("currevent"));
        if (event.startsWith(QLatin1String("install_")) || event.startsWith(QLatin1String("uninstall_")))
            events << event + QLatin1Char('@') + query.queryItemValue(QStringLiteral("source"));
    }
    // Several workers send them: the order of arrival is not the order of the events.
    events.sort();
    return events;
}

// Links planted at the names the installer writes (its shortcuts and the pin lists), each to a
// document of the machine's user: the links are replaced or removed, the documents stay.
class PlantedLinks {
public:
    bool plant(const QString &documentFolder) {
        const QString programs = win::shellFolder(win::ShellFolder::Programs) + QStringLiteral("/KXshouyou");
        const QString pins = win::systemRoot() + QStringLiteral("/shell/pins");
        const QStringList names{win::shellFolder(win::ShellFolder::Desktop) + QLatin1Char('/') + kLink,
                                programs + QLatin1Char('/') + kUninstallLink,
                                win::shellFolder(win::ShellFolder::QuickLaunch) + QLatin1Char('/') + kLink,
                                pins + QStringLiteral("/Taskbar.txt"), pins + QStringLiteral("/Start.txt")};
        if (!QDir().mkpath(documentFolder) || !QDir().mkpath(programs) || !QDir().mkpath(pins))
            return false;
        for (const QString &name : names) {
            const QString document = documentFolder + QStringLiteral("/document%1.txt").arg(m_documents.size());
            QFile file(document);
            if (!file.open(QIODevice::WriteOnly) || file.write(Words) != Words.size())
                return false;
            file.close();
            if (!QFile::setPermissions(document, Permissions) || !QFile::link(document, name))
                return false;
            m_documents << document;
        }
        return true;
    }
    // The first document that changed, or empty.
    QString changedDocument() const {
        for (const QString &document : m_documents) {
            QFile file(document);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != Words || file.permissions() != Permissions)
                return document;
        }
        return {};
    }

private:
    const QByteArray Words = "a user's own words\n";
    const QFile::Permissions Permissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    QStringList m_documents;
};

// The programs the install started in this machine (KX and what it starts), ended as a user
// quits them before uninstalling.
void endProductPrograms() {
    const QString root = QDir(win::systemRoot()).canonicalPath() + QLatin1Char('/');
    for (const win::ProcessEntry &process : win::listProcesses()) {
        if (process.exePath.startsWith(root))
            win::terminateProcess(process.pid, 3000);
    }
}

} // namespace

class TestInstallThenUninstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void installThenUninstall();

private:
    // The window of that title once it is shown, or 0.
    quint64 waitForWindow(const QString &title, const QString &className);
    bool clickAt(quint64 window, const QPoint &point);

    PrivateDisplay m_display;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<TestSystemRoot> m_root;
    QProcess m_setrova;
    QProcess m_uninstall;
};

void TestInstallThenUninstall::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool");
    // The pointer and the stacking of windows are this test's alone.
    QVERIFY2(m_display.start(), qPrintable(m_display.error()));
    m_display.exportToEnvironment();
    m_service = std::make_unique<LocalService>(QString(), QStringLiteral(KX_SOURCE_DIR "/config/deployment.ini"));
    QVERIFY(m_service->start());
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
}

void TestInstallThenUninstall::cleanup() {
    for (QProcess *process : {&m_setrova, &m_uninstall}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
    endProductPrograms();
}

quint64 TestInstallThenUninstall::waitForWindow(const QString &title, const QString &className) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const auto entry = win::WindowDirectory::entry(win::WindowDirectory::findByTitle(title, className));
        // Placed before it is mapped: once the server shows it, it stays where clicks go.
        if (entry && entry->visible && entry->nativeId && isViewable(entry->nativeId))
            return entry->nativeId;
        QTest::qWait(50);
    }
    return 0;
}

bool TestInstallThenUninstall::clickAt(quint64 window, const QPoint &point) {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                              QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                              QStringLiteral("1")}) == 0;
}

void TestInstallThenUninstall::installThenUninstall() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_setrova.setProcessEnvironment(environment);
    // The uninstaller's progress animation at a test's pace.
    environment.insert(QStringLiteral("KX_UNINSTALL_STEP_MS"), QStringLiteral("20"));
    m_uninstall.setProcessEnvironment(environment);
    m_setrova.setProcessChannelMode(QProcess::ForwardedChannels);
    m_uninstall.setProcessChannelMode(QProcess::ForwardedChannels);

    PlantedLinks planted;
    QVERIFY(planted.plant(m_root->path() + QStringLiteral("/documents")));

    // Installed as downloaded through channel 77: the wizard, then the quick install.
    QTemporaryDir downloads;
    const QString installer = downloads.filePath(QStringLiteral("Setrova_77.exe"));
    QVERIFY(QFile::copy(QStringLiteral(SETROVA_EXE), installer));
    m_setrova.start(installer, QStringList());
    const quint64 wizard = waitForWindow(kWizard, QStringLiteral("InstallationMainWnd"));
    QVERIFY(wizard);
    QVERIFY(clickAt(wizard, kQuickInstall));
    // The worker closes the wizard at its end, and the installer ends.
    QVERIFY(m_setrova.waitForFinished(120000));
    QCOMPARE(m_setrova.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_setrova.exitCode(), 0);

    const QString folder = win::driveRoot(QLatin1Char('C')) + QStringLiteral("/DPN/KXshouyou");
    for (const char *file : {"KX.exe", "Uninstall.exe", "KX_Update.exe", "deployment.ini", "channel.dat",
                             "ProgramData/UserData/InputMapper/UserFiles/com.kestrix.sample.starfleet.cfg"})
        QVERIFY2(QFileInfo(folder + QLatin1Char('/') + QLatin1String(file)).isFile(), file);
    ChannelFile channels(folder + QStringLiteral("/channel.dat"));
    std::string source;
    QVERIFY(channels.readSource(source));
    QCOMPARE(source, std::string("77"));
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("DisplayIcon"), folder + QStringLiteral("/KX.exe")},
        {QStringLiteral("InstallLocation"), folder},
        {QStringLiteral("UninstallString"), folder + QStringLiteral("/Uninstall.exe")},
        {QStringLiteral("DisplayVersion"), QStringLiteral("1.0.691")},
        {QStringLiteral("DisplayName"), QStringLiteral("Kestrix助手")},
    };
    for (const auto &value : values) {
        QString stored;
        QVERIFY2(ReadUninstallValue(value.first, &stored), qPrintable(value.first));
        QCOMPARE(stored, value.second);
    }
    const QString startMenu = win::shellFolder(win::ShellFolder::Programs) + QStringLiteral("/KXshouyou/");
    const QString quickLaunch = win::shellFolder(win::ShellFolder::QuickLaunch) + QLatin1Char('/') + kLink;
    QCOMPARE(win::readShellLink(startMenu + kLink)->target, folder + QStringLiteral("/KX.exe"));
    QCOMPARE(win::readShellLink(startMenu + kUninstallLink)->target, folder + QStringLiteral("/Uninstall.exe"));
    QCOMPARE(win::readShellLink(win::shellFolder(win::ShellFolder::Desktop) + QLatin1Char('/') + kLink)->target,
             folder + QStringLiteral("/KX.exe"));
    QCOMPARE(win::readShellLink(quickLaunch)->target, folder + QStringLiteral("/KX.exe"));
    QCOMPARE(win::pinnedLinks(win::PinList::Taskbar), QStringList{quickLaunch});
    QCOMPARE(win::pinnedLinks(win::PinList::Start), QStringList{quickLaunch});
    QCOMPARE(planted.changedDocument(), QString());
    // The installer started the product it installed.
    WAIT_VERIFY(runsInThisRoot(QStringLiteral("KX.exe")), 20000);
    WAIT_COMPARE(productEvents(*m_service), (QStringList{"install_start@77", "install_success@77"}), kPeerWaitMs);

    // The user quits the product and removes it with the uninstaller of its folder.
    endProductPrograms();
    WAIT_VERIFY(!runsInThisRoot(QStringLiteral("KX.exe")), kPeerWaitMs);
    m_service->clearLog();
    m_uninstall.start(folder + QStringLiteral("/Uninstall.exe"), QStringList());
    const quint64 uninstaller = waitForWindow(kUninstaller, QStringLiteral("UnstallMainWnd"));
    QVERIFY(uninstaller);
    QVERIFY(clickAt(uninstaller, kFirstReason));
    QVERIFY(clickAt(uninstaller, kUninstallButton));
    WAIT_COMPARE(productEvents(*m_service).size(), 2, 60000);
    QCOMPARE(productEvents(*m_service), (QStringList{"uninstall_start@77", "uninstall_success@77"}));
    QCOMPARE(m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit")).size(), 1);
    // Closed by the window manager once the success page shows: the uninstaller goes too.
    QDeadlineTimer deadline(60000);
    while (m_uninstall.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        requestWindowClose(uninstaller);
        m_uninstall.waitForFinished(1000);
    }
    QCOMPARE(m_uninstall.state(), QProcess::NotRunning);
    QCOMPARE(m_uninstall.exitCode(), 0);
    WAIT_VERIFY(!QFileInfo::exists(folder), 20000);
    WAIT_VERIFY(!QFileInfo::exists(win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/DeleteBat.bat")),
                kPeerWaitMs);
    QVERIFY(QFileInfo::exists(win::driveRoot(QLatin1Char('C')) + QStringLiteral("/DPN")));
    QVERIFY(!uninstallEntryExists());
    QCOMPARE(startMenuLinks(), QStringList());
    QVERIFY(!QFileInfo::exists(startMenu));
    QCOMPARE(otherLinks(), QStringList());
    QCOMPARE(planted.changedDocument(), QString());
}

QTEST_GUILESS_MAIN(TestInstallThenUninstall)
#include "tst_InstallThenUninstall.moc"
