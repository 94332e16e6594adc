// The installer's window driven headless through its skin: first installs (quick and custom),
// the checks before an install, a broken payload, quitting, the channel game and the progress.
#include "InstallerFixture.h"
#include "TestArchives.h"
#include "TestEnvironment.h"
#include "WindowWait.h"

#include "CInstallationFrameWnd.h"
#include "ChannelFile.h"
#include "InstallWorker.h"
#include "InstallerMessages.h"
#include "UninstallEntry.h"

#include <Collector.h>
#include <skin/Button.h>
#include <skin/Containers.h>
#include <skin/Label.h>
#include <win/Registry.h>
#include <win/Shell.h>
#include <win/SystemRoot.h>
#include <win/WindowDirectory.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTest>
#include <QUrlQuery>
#include <thread>

#include <sys/stat.h>

using InstallerFixture::click;
using InstallerFixture::shownControl;

namespace {

// The shift is done in 64 bits: 10 * kGiB, the free space most tests report, is 10737418240 and
// does not fit a 32-bit int.
constexpr qint64 kGiB = qint64(1) << 30;
const QString kTitle = QStringLiteral("Kestrix助手安装向导");
const QString kLink = QStringLiteral("Kestrix助手.lnk");

// The control must exist in the skin: the result of findControl() is used without a check.
QString text(skin::SkinWindow *w, const QString &name) {
    return w->findControl(name)->text();
}

} // namespace

// One local service and one collector serve the whole run, while the system root, the scratch
// folder and the payload are new for each test and each data row. Tests steer the window through
// m_payload, m_free and m_picked. m_payload is handed over in open(), so it has to be set before
// that call; the other two are read each time the window asks, so they may change while it is
// open.
class TestInstallerWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opening();
    void quickInstall();
    void customInstallWithoutOptions();
    void agreement_data();
    void agreement();
    void rootChecks_data();
    void rootChecks();
    void tooLongRoot();
    void brokenPayload();
    void unwritablePayloadCopy_data();
    void unwritablePayloadCopy();
    void closingAfterAFailure_data();
    void closingAfterAFailure();
    void closeQuestion_data();
    void closeQuestion();
    void closeOnTheLastPage();
    void quitWhileInstalling();
    void oneBoxAtATime();
    void channelGame_data();
    void channelGame();
    void iconLeavesTheProductNameFree();
    void noChannelNoLookup();
    void lateGameName();
    void minimize();

private:
    // The default id is the channel of the catalogue's first game, so a test that passes nothing
    // gets a window whose channel has a game.
    std::unique_ptr<CInstallationFrameWnd> open(const QByteArray &channelId = "77");
    // Built from the current test's system root, so the path differs from test to test.
    QString defaultFolder() const { return win::driveRoot(QLatin1Char('C')) + QStringLiteral("/DPN/KXshouyou"); }
    QStringList usageEvents() const;

    // Holds the catalogue and icons the service hands out. Declared before m_service, so it is
    // destroyed after it and the files outlive the service.
    QTemporaryDir m_files;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_payload;
    // What the window is told about free space, whatever path it asks for.
    qint64 m_free = 10 * kGiB;
    // The folder picker's answer; no dialog opens.
    QString m_picked;
};

// Runs once: writes the service's files, starts the service, then starts the collector against a
// root that already names the service's host.
void TestInstallerWindow::initTestCase() {
    // Twelve characters, two more than the window shows: channelGame() expects the first ten
    // followed by three dots.
    const QJsonObject twelve{{"id", "1"},
                             {"name", "一二三四五六七八九十十一"},
                             {"icon", "http://{host}/icons/g.jpg"},
                             {"package_name", "com.kestrix.a"},
                             {"channel", "77"}};
    // Exactly ten characters, which must stay whole. It has no icon, so channelGame() can check
    // that none is shown for channel 80.
    const QJsonObject ten{
        {"id", "2"}, {"name", "一二三四五六七八九十"}, {"package_name", "com.kestrix.b"}, {"channel", "80"}};
    QFile catalogue(m_files.filePath(QStringLiteral("catalogue.json")));
    QVERIFY(catalogue.open(QIODevice::WriteOnly));
    catalogue.write(QJsonDocument(QJsonObject{{"games", QJsonArray{twelve, ten}}}).toJson());
    catalogue.close();
    QDir().mkpath(m_files.filePath(QStringLiteral("icons")));
    QFile icon(m_files.filePath(QStringLiteral("icons/g.jpg")));
    QVERIFY(icon.open(QIODevice::WriteOnly));
    // As game icons are: see-through edges round the picture.
    QImage picture(90, 90, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before the rectangle is drawn. The
    // rectangle leaves 4 see-through pixels on each side: 4 + 82 + 4 = 90.
    picture.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the picture is finished before it is
    // encoded.
    QPainter(&picture).fillRect(QRect(4, 4, 82, 82), QColor(0x33, 0x66, 0xCC));
    // PNG bytes under a .jpg name: JPEG has no alpha channel that could hold the transparent edge.
    icon.write(TestArchives::png(picture));
    icon.close();
    m_service = std::make_unique<LocalService>(m_files.path(), QStringLiteral(KX_SOURCE_DIR "/config/deployment.ini"));
    QVERIFY(m_service->start());
    // The collector reads its host once: it reports to this service for the whole test.
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
    collectorStart(CollectorHost::Setrova);
    // This source is the part after the @ in the strings usageEvents() returns.
    collectorSetSource("77");
}

// Puts every steering member back to its default, so a test that broke the payload or shrank the
// disk does not affect the next one.
void TestInstallerWindow::init() {
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
    m_dir = std::make_unique<QTemporaryDir>();
    m_payload = m_dir->filePath(QStringLiteral("payload.7z"));
    QVERIFY(InstallerFixture::writePayload(m_payload));
    m_free = 10 * kGiB;
    m_picked.clear();
    // The tests compare the complete list of events, so requests logged by an earlier test must go
    // first.
    m_service->clearLog();
}

void TestInstallerWindow::cleanup() {
    // A stand-in KX started by a test may still be writing into the root.
    QTest::qWait(50);
}

// Returns null, after a warning with the window's own error text, when the skin window cannot be
// created; callers check for that before anything else.
std::unique_ptr<CInstallationFrameWnd> TestInstallerWindow::open(const QByteArray &channelId) {
    InstallerEnvironment environment;
    environment.channelId = channelId;
    environment.payload = m_payload;
    // Captures this, not the value, so m_free is read at the moment of the question. The window
    // must therefore not outlive the test object.
    environment.freeBytes = [this](const QString &) { return m_free; };
    environment.pickFolder = [this](QWidget *) { return m_picked; };
    auto window = std::make_unique<CInstallationFrameWnd>(environment);
    if (!window->create(kTitle)) {
        qWarning("installer window: %s", qPrintable(window->error()));
        return nullptr;
    }
    window->show();
    return window;
}

// Turns each logged request to /pv into event@source, for example install_start@77. Expected lists
// have to be in alphabetical order: install_fail, install_start, install_success.
QStringList TestInstallerWindow::usageEvents() const {
    QStringList events;
    for (const QJsonObject &request : m_service->requestsTo(QStringLiteral("/pv"))) {
        const QUrlQuery query(request.value("query").toString());
        events << query.queryItemValue(QStringLiteral("currevent")) + QLatin1Char('@') +
                      query.queryItemValue(QStringLiteral("source"));
    }
    // Several workers send them: the order of arrival is not the order of the events.
    events.sort();
    return events;
}

// The state before any click, which the other tests build on: page 0, all three options selected,
// the default path, no progress.
void TestInstallerWindow::opening() {
    const auto w = open();
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(720, 420));
    QCOMPARE(w->currentPage(), 0);
    // installRoot() is the folder chosen by the user; the path shown on the page has the product
    // folder KXshouyou added to it.
    QCOMPARE(w->installRoot(), win::driveRoot(QLatin1Char('C')) + QStringLiteral("/DPN"));
    QCOMPARE(text(w.get(), QStringLiteral("setup_path")), defaultFolder());
    QCOMPARE(text(w.get(), QStringLiteral("over")), QStringLiteral("正在启动..."));
    QVERIFY(w->quickInstall());
    QCOMPARE(w->progressValue(), 0u);
    for (const char *name : {"checkbox_terms", "checkbox_shortcut", "checkbox_quickstart"})
        QVERIFY(w->findControl<skin::Option>(QLatin1String(name))->isSelected());
    QVERIFY(win::WindowDirectory::findByTitle(kTitle, QStringLiteral("InstallationMainWnd")));
    // The skin's pictures are all there: the quick page is painted from them.
    const QImage shot = w->grab().toImage();
    // A point close to the left edge, about half way down the 420 pixels. Without a background
    // picture it would be black or not fully opaque.
    QVERIFY(shot.pixelColor(5, 200) != QColor(Qt::black) && shot.pixelColor(5, 200).alpha() == 255);
}

// The whole successful path: one click starts the install, the window closes itself, and then
// files, channel file, registry, links, pins and usage events are checked against the default
// folder.
void TestInstallerWindow::quickInstall() {
    const auto w = open();
    QVERIFY(w);
    QVERIFY(click(w.get(), QStringLiteral("quicksetupbtn")));
    QCOMPARE(w->currentPage(), 2);
    QVERIFY(!w->findControl(QStringLiteral("game"))->isVisible());
    WAIT_VERIFY(!w->isVisible(), kWindowWaitMs);
    QCOMPARE(w->result(), 1);
    // A hidden window does not mean that the worker has ended. The results below are read only
    // after it has, or a check could run ahead of a late step.
    w->waitForWorker();

    const QString folder = defaultFolder();
    QVERIFY(QFileInfo(folder + QStringLiteral("/KX.exe")).isExecutable());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/ProgramData/UserData/a.cfg")));
    // The copy of the payload in the temporary folder is expected to stay after a successful
    // install.
    QVERIFY(QFileInfo::exists(InstallWorker::archivePath()));
    ChannelFile channels(folder + QStringLiteral("/channel.dat"));
    std::string source;
    // The same id is stored twice, as the install's source and as the first entry of the channel
    // queue.
    QVERIFY(channels.readSource(source));
    QCOMPARE(source, std::string("77"));
    std::vector<std::string> queued;
    QVERIFY(channels.takeChannels(queued));
    QCOMPARE(queued, std::vector<std::string>{"77"});
    // KX is started as a program of its own and may note its start a little later, so this is
    // waited for.
    WAIT_COMPARE(InstallerFixture::kxStarts(), QStringList{folder + QStringLiteral("/KX.exe")}, kWindowWaitMs);

    win::Registry registry;
    const QStringList names{"DisplayIcon",    "InstallLocation", "UninstallString", "Publisher",
                            "DisplayVersion", "DisplayName",     "URLInfoAbout"};
    // The full set of names is compared, so an additional value fails the test just as a missing
    // one does.
    QStringList written = registry.valueNames(win::Hive::LocalMachine, ProductUninstallKey);
    QStringList expected = names;
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    // Parallel to names: values.at(i) belongs to names.at(i). Only the copies were sorted above,
    // so the order of names still holds.
    const QStringList values{folder + "/KX.exe", folder,        folder + "/Uninstall.exe",          "Kestrix",
                             "1.0.691",          "Kestrix助手", "http://" + m_service->host() + "/"};
    for (int i = 0; i < names.size(); ++i) {
        QString value;
        QVERIFY(ReadUninstallValue(names.at(i), &value));
        QCOMPARE(value, values.at(i));
    }

    const QString startMenu = win::shellFolder(win::ShellFolder::Programs) + QStringLiteral("/KXshouyou/");
    QCOMPARE(win::readShellLink(startMenu + kLink)->target, folder + QStringLiteral("/KX.exe"));
    QCOMPARE(win::readShellLink(startMenu + QStringLiteral("卸载Kestrix助手.lnk"))->target,
             folder + QStringLiteral("/Uninstall.exe"));
    QCOMPARE(win::readShellLink(win::shellFolder(win::ShellFolder::Desktop) + '/' + kLink)->target,
             folder + QStringLiteral("/KX.exe"));
    const QString quickLaunch = win::shellFolder(win::ShellFolder::QuickLaunch) + '/' + kLink;
    QCOMPARE(win::readShellLink(quickLaunch)->target, folder + QStringLiteral("/KX.exe"));
    // Both pin lists refer to the quick-launch link and not to KX.exe itself, so the pins depend
    // on that link.
    QCOMPARE(win::pinnedLinks(win::PinList::Taskbar), QStringList{quickLaunch});
    QCOMPARE(win::pinnedLinks(win::PinList::Start), QStringList{quickLaunch});

    // The events go out in the background, hence the wait. The extra parentheses keep the commas
    // of the braced list from splitting the macro's arguments.
    WAIT_COMPARE(usageEvents(), (QStringList{"install_start@77", "install_success@77"}), kWindowWaitMs);
}

// The opposite of quickInstall(): a folder picked by the user and both link options off. It checks
// what must be absent as much as what must be there.
void TestInstallerWindow::customInstallWithoutOptions() {
    const auto w = open();
    QVERIFY(w);
    QVERIFY(click(w.get(), QStringLiteral("userbtn")));
    QCOMPARE(w->currentPage(), 1);
    // Both options start selected, as opening() checks, so a single click on each turns it off.
    QVERIFY(click(w.get(), QStringLiteral("checkbox_shortcut")));
    QVERIFY(click(w.get(), QStringLiteral("checkbox_quickstart")));
    // Set before the click, because the picker answers with this value inside it.
    m_picked = m_dir->filePath(QStringLiteral("custom"));
    QVERIFY(click(w.get(), QStringLiteral("changePathbtn")));
    QCOMPARE(w->installRoot(), m_picked);
    QCOMPARE(text(w.get(), QStringLiteral("setup_path")), m_picked + QStringLiteral("/KXshouyou"));
    QVERIFY(click(w.get(), QStringLiteral("setupbtn")));
    // quickInstall() is true when the window opens; installing from the custom page turns it
    // false.
    QVERIFY(!w->quickInstall());
    QCOMPARE(w->currentPage(), 2);
    WAIT_VERIFY(!w->isVisible(), kWindowWaitMs);
    w->waitForWorker();

    const QString folder = m_picked + QStringLiteral("/KXshouyou");
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/KX.exe")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/channel.dat")));
    // Choosing another folder must leave the default one uncreated.
    QVERIFY(!QFileInfo::exists(defaultFolder()));
    // Exactly the two Start-menu links.
    QDir shell(win::systemRoot() + QStringLiteral("/shell"));
    QStringList links;
    // Searches the shell folder with all its subfolders, so a stray desktop or quick-launch link
    // shows up in the comparison.
    QDirIterator it(shell.path(), {QStringLiteral("*.lnk")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        links << shell.relativeFilePath(it.next());
    links.sort();
    QCOMPARE(links, (QStringList{"StartMenu/Programs/KXshouyou/Kestrix助手.lnk",
                                 "StartMenu/Programs/KXshouyou/卸载Kestrix助手.lnk"}));
    QVERIFY(win::pinnedLinks(win::PinList::Taskbar).isEmpty());
    // The registry entry has to follow the picked folder, or an uninstall would look in the wrong
    // place.
    QString location;
    QVERIFY(ReadUninstallValue(QStringLiteral("InstallLocation"), &location));
    QCOMPARE(location, folder);
}

// Either install button must refuse; each row names the page on which its button stands.
void TestInstallerWindow::agreement_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("button");
    QTest::newRow("quick page") << 0 << "quicksetupbtn";
    QTest::newRow("custom page") << 1 << "setupbtn";
}

// With the terms unselected, an install button shows one notice and starts nothing: no worker, no
// progress timer, and the window stays open.
void TestInstallerWindow::agreement() {
    QFETCH(int, page);
    QFETCH(QString, button);
    const auto w = open();
    QVERIFY(w);
    // Selected at the start, so this click withdraws the consent. It is done on page 0, before the
    // custom page is opened.
    QVERIFY(click(w.get(), QStringLiteral("checkbox_terms")));
    if (page == 1)
        QVERIFY(click(w.get(), QStringLiteral("userbtn")));
    // Must exist before the click: the box opens and is answered inside click(), and the count is
    // checked straight after it.
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), button));
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().text,
             QStringLiteral("请选中\"我同意《Kestrix助手用户协议》\"选项后，再进行安装！"));
    QCOMPARE(answerer.boxes.first().font, 3);
    QVERIFY(!answerer.boxes.first().cancelShown);
    // Page 0 is expected in both rows: a refusal on the custom page leads back to the page with
    // the terms option.
    QCOMPARE(w->currentPage(), 0);
    QVERIFY(!w->isWorkerRunning());
    QVERIFY(!w->isTimerActive(CInstallationFrameWnd::ProgressTimerId));
    QVERIFY(w->isVisible());
}

// Rows about characters report 10 GiB free, so only the path can be at fault; rows about the disk
// use a plain path.
void TestInstallerWindow::rootChecks_data() {
    QTest::addColumn<QString>("picked");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("message");
    QTest::newRow("chinese") << "/tmp/安装" << 10 * kGiB << "安装路径不支持中文或者特殊字符！";
    QTest::newRow("number sign") << "/tmp/a#b" << 10 * kGiB << "安装路径不支持中文或者特殊字符！";
    // 5 * kGiB - 1 is a single byte below the limit, the closest value that must still be refused.
    // A size of -1 in the next row means that the drive gave no answer.
    QTest::newRow("4.99 GiB") << "/tmp/ok" << 5 * kGiB - 1 << "安装路径的磁盘空间不足！";
    QTest::newRow("disk not asked") << "/tmp/ok" << qint64(-1) << "安装路径的磁盘空间检查出错！";
}

// The picker accepts these folders without a word; the check comes with the install button. The
// user stays on the custom page and can choose again.
void TestInstallerWindow::rootChecks() {
    QFETCH(QString, picked);
    m_picked = picked;
    QFETCH(qint64, free);
    m_free = free;
    const auto w = open();
    QVERIFY(w);
    QVERIFY(click(w.get(), QStringLiteral("userbtn")));
    QVERIFY(click(w.get(), QStringLiteral("changePathbtn")));
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), QStringLiteral("setupbtn")));
    QCOMPARE(answerer.boxes.size(), 1);
    QTEST(answerer.boxes.first().text, "message");
    QCOMPARE(w->currentPage(), 1);
    QVERIFY(!w->isWorkerRunning());
}

// Length is checked while picking, earlier than characters and disk space. A refused folder leaves
// the previous path in place.
void TestInstallerWindow::tooLongRoot() {
    const auto w = open();
    QVERIFY(w);
    // 241 + "/KXshouyou" = 251 characters.
    m_picked = QLatin1Char('/') + QString(240, QLatin1Char('a'));
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), QStringLiteral("userbtn")));
    QVERIFY(click(w.get(), QStringLiteral("changePathbtn")));
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("安装目录过长，请重新选择后再试！"));
    QCOMPARE(text(w.get(), QStringLiteral("setup_path")), defaultFolder());
    // 250 characters are fine.
    m_picked.chop(1);
    QVERIFY(click(w.get(), QStringLiteral("changePathbtn")));
    // Still the one box from before: the second pick, 240 + 10 = 250 characters, was taken without
    // a notice.
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(w->installRoot(), m_picked);
}

// The copy to the temporary folder works here and unpacking fails, so the notice differs from the
// one in unwritablePayloadCopy(). A failed install must leave no channel file, registry entry,
// start menu folder or started KX.
void TestInstallerWindow::brokenPayload() {
    QFile payload(m_payload);
    QVERIFY(payload.open(QIODevice::ReadWrite));
    QByteArray bytes = payload.readAll();
    // A 7z file keeps the table of its entries at its end, so cutting 40 bytes damages the table
    // while the beginning still looks right.
    bytes.truncate(bytes.size() - 40);
    // Emptying the file also moves the position, left at the end by readAll(), back to 0, so the
    // write starts at the beginning.
    payload.resize(0);
    payload.write(bytes);
    payload.close();
    const auto w = open();
    QVERIFY(w);
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), QStringLiteral("quicksetupbtn")));
    // The notice comes from the worker some time after the click, so it is waited for and not read
    // at once.
    WAIT_COMPARE(answerer.boxes.size(), 1, kWindowWaitMs);
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("释放资源文件失败！"));
    QVERIFY(!answerer.boxes.first().cancelShown);
    WAIT_VERIFY(!w->isWorkerRunning(), kWindowWaitMs);
    // The window stays; nothing but the archive's copy is left behind.
    QVERIFY(w->isVisible());
    QVERIFY(!QFileInfo::exists(defaultFolder() + QStringLiteral("/channel.dat")));
    QVERIFY(!win::Registry().keyExists(win::Hive::LocalMachine, ProductUninstallKey));
    QVERIFY(!QFileInfo::exists(win::shellFolder(win::ShellFolder::Programs) + QStringLiteral("/KXshouyou")));
    QVERIFY(InstallerFixture::kxStarts().isEmpty());
    WAIT_COMPARE(usageEvents(), (QStringList{"install_fail@77", "install_start@77"}), kWindowWaitMs);
}

void TestInstallerWindow::unwritablePayloadCopy_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("payload missing") << "missing";
    // A folder in the copy's place fails the write as a full temporary file system does.
    QTest::newRow("temporary copy cannot be written") << "blocked";
}

// The install fails before anything is unpacked. The window must say so, run its progress to the
// end and remain open on the last page.
void TestInstallerWindow::unwritablePayloadCopy() {
    QFETCH(QString, fault);
    // For the second fault, mkpath() turns the archive's own path into a folder with a folder
    // inside. It can be neither opened as a file nor removed as an empty folder.
    if (fault == QLatin1String("missing"))
        QFile::remove(m_payload);
    else
        QVERIFY(QDir().mkpath(InstallWorker::archivePath() + QStringLiteral("/in the way")));
    const auto w = open();
    QVERIFY(w);
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), QStringLiteral("quicksetupbtn")));
    WAIT_COMPARE(answerer.boxes.size(), 1, kWindowWaitMs);
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("复制安装包到临时目录失败！"));
    QVERIFY(!answerer.boxes.first().cancelShown);
    WAIT_VERIFY(!w->isWorkerRunning(), kWindowWaitMs);
    WAIT_COMPARE(w->currentPage(), 3, kWindowWaitMs);
    QVERIFY(w->isVisible());
    // Stricter than in brokenPayload(): the copy is the first step, so not even the program folder
    // may have been made.
    QVERIFY(!QFileInfo::exists(defaultFolder()));
    QVERIFY(!win::Registry().keyExists(win::Hive::LocalMachine, ProductUninstallKey));
    QVERIFY(InstallerFixture::kxStarts().isEmpty());
    WAIT_COMPARE(usageEvents(), (QStringList{"install_fail@77", "install_start@77"}), kWindowWaitMs);
    // The ring ran its ten frames and stopped at 100%.
    QCOMPARE(w->progressValue(), 110u);
    QVERIFY(!w->isTimerActive(CInstallationFrameWnd::ProgressTimerId));
    QCOMPARE(text(w.get(), QStringLiteral("progress_text")), QStringLiteral("100%"));
    // The picture holds frames 210 pixels wide, side by side. 9 * 210 = 1890, so this is the tenth
    // frame.
    QCOMPARE(w->findControl(QStringLiteral("process"))->bkImage(),
             QStringLiteral("file='processbar.png' source='1890,0,2100,210'"));
}

// Two faults times two ways of closing give four rows, each named after its combination.
void TestInstallerWindow::closingAfterAFailure_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("how");
    for (const char *fault : {"missing", "broken"}) {
        QTest::addRow("%s payload, close button", fault) << fault << "button";
        QTest::addRow("%s payload, system close", fault) << fault << "system";
    }
}

// Once the worker has ended on page 3, both the close button and the system's close command end
// the window without the quit question.
void TestInstallerWindow::closingAfterAFailure() {
    QFETCH(QString, fault);
    QFETCH(QString, how);
    if (fault == QLatin1String("missing")) {
        QFile::remove(m_payload);
    } else {
        // resize() works by name on a file that is not open; the cut is the same as in
        // brokenPayload().
        QFile payload(m_payload);
        QVERIFY(payload.resize(payload.size() - 40));
    }
    const auto w = open();
    QVERIFY(w);
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), QStringLiteral("quicksetupbtn")));
    WAIT_COMPARE(answerer.boxes.size(), 1, kWindowWaitMs);
    // The worker must have ended: while it is busy on page 3 the close button does nothing, as
    // closeOnTheLastPage() checks.
    WAIT_VERIFY(!w->isWorkerRunning(), kWindowWaitMs);
    WAIT_COMPARE(w->currentPage(), 3, kWindowWaitMs);
    // No question: the install is over.
    if (how == QLatin1String("button"))
        QVERIFY(click(w.get(), QStringLiteral("close_btn")));
    else
        QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    // The result is 1 here as after a successful install, so it does not tell the two apart.
    QCOMPARE(w->result(), 1);
    // The one box is the failure notice; closing added none.
    QCOMPARE(answerer.boxes.size(), 1);
}

// Closing the question by its own close button counts as a cancel: only msg_down ends the program.
void TestInstallerWindow::closeQuestion_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("cancel") << "msg_cancel" << false;
    QTest::newRow("closed box") << "closebtn" << false;
    QTest::newRow("confirmed") << "msg_down" << true;
}

void TestInstallerWindow::closeQuestion() {
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    const auto w = open();
    QVERIFY(w);
    // The argument names the button to press in the box.
    MessageBoxAnswerer answerer({answer});
    QVERIFY(click(w.get(), QStringLiteral("close_btn")));
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("确定要退出Kestrix助手安装程序？"));
    QCOMPARE(answerer.boxes.first().font, 4);
    // The question offers a way back, unlike the notices, where cancelShown is false.
    QVERIFY(answerer.boxes.first().cancelShown);
    QCOMPARE(w->isVisible(), !closes);
    if (closes)
        QCOMPARE(w->result(), 1);
}

// On page 3 with a busy worker, the close button is ignored while the system's close command still
// asks and then closes.
void TestInstallerWindow::closeOnTheLastPage() {
    // The payload comes through a pipe nobody feeds: the worker is still busy on page 3.
    const QString fifo = m_dir->filePath(QStringLiteral("payload.fifo"));
    // Opening a pipe for reading blocks until someone opens it for writing, which holds the worker
    // for as long as the test needs.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    m_payload = fifo;
    const auto w = open();
    QVERIFY(w);
    QVERIFY(click(w.get(), QStringLiteral("quicksetupbtn")));
    // The window reaches page 3 on its own while the worker is still waiting for its payload.
    WAIT_COMPARE(w->currentPage(), 3, kWindowWaitMs);
    QVERIFY(w->isWorkerRunning());
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), QStringLiteral("close_btn")));
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(w->isVisible());
    // The system's close command still asks, on every page.
    w->showMinimized();
    w->close();
    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), 1);
    // Let the worker go: an empty payload is a broken one.
    QFile pipe(fifo);
    // Opening and closing without a write gives the worker an end of file at once, so it stops
    // waiting.
    QVERIFY(pipe.open(QIODevice::WriteOnly));
    pipe.close();
    // The worker reports to the window, so it has to end before w goes out of scope.
    WAIT_VERIFY(!w->isWorkerRunning(), kWindowWaitMs);
}

// A confirmed quit hides the window but does not stop the install: the worker finishes,
// channel.dat is written, and only then does the window close with its result.
void TestInstallerWindow::quitWhileInstalling() {
    // The payload comes through a pipe, so the worker waits until the test feeds it.
    const QString fifo = m_dir->filePath(QStringLiteral("payload.fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QFile packed(m_payload);
    QVERIFY(packed.open(QIODevice::ReadOnly));
    // The packed bytes are read before m_payload is pointed at the pipe; they are what the feeder
    // sends later.
    const QByteArray bytes = packed.readAll();
    m_payload = fifo;
    const auto w = open();
    QVERIFY(w);
    QVERIFY(click(w.get(), QStringLiteral("quicksetupbtn")));
    QCOMPARE(w->currentPage(), 2);
    MessageBoxAnswerer answerer;
    QVERIFY(click(w.get(), QStringLiteral("close_btn")));
    QCOMPARE(answerer.boxes.size(), 1);
    // Hidden, but open until the worker ends.
    QVERIFY(!w->isVisible());
    QVERIFY(w->isWorkerRunning());
    // Opening and filling the pipe can block until the worker reads. On a thread of its own it
    // leaves this one free to handle the window's events during the wait.
    std::thread feeder([&] {
        QFile pipe(fifo);
        if (pipe.open(QIODevice::WriteOnly))
            pipe.write(bytes);
    });
    WAIT_VERIFY(!w->isWorkerRunning(), kWindowWaitMs);
    // The feeder refers to fifo and bytes on this stack frame, so it is joined before they go.
    feeder.join();
    WAIT_COMPARE(w->result(), 1, kWindowWaitMs);
    QVERIFY(QFileInfo::exists(defaultFolder() + QStringLiteral("/channel.dat")));
    // Only the quit question was shown: the hidden window brought up nothing more.
    QCOMPARE(answerer.boxes.size(), 1);
}

// While one box is open, a notice from another thread must come back with 0 and without a second
// box.
void TestInstallerWindow::oneBoxAtATime() {
    const auto w = open();
    QVERIFY(w);
    // -1 stands for no answer yet, which keeps the expected answer 0 apart from a call that never
    // returned. Atomic, as the worker writes it and this thread polls it.
    std::atomic<int> second{-1};
    MessageBoxAnswerer answerer({QStringLiteral("msg_cancel")});
    // Set before the click: the answerer runs this while the quit question is open, and presses
    // msg_cancel afterwards.
    answerer.whileOpen = [&] {
        // A worker's notice while the quit question is open: no second box, answer 0. The
        // notice is handled on this thread, so events keep running until it is answered.
        std::thread worker([&] { second = w->ShowNotice(QStringLiteral("桌面快捷方式创建失败！")); });
        WAIT_VERIFY(second != -1, kWindowWaitMs);
        worker.join();
    };
    QVERIFY(click(w.get(), QStringLiteral("close_btn")));
    QCOMPARE(second.load(), 0);
    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY(w->isVisible());
}

// One name over the limit of ten characters and with an icon, and one exactly at the limit
// without.
void TestInstallerWindow::channelGame_data() {
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("withIcon");
    QTest::newRow("twelve characters") << QByteArray("77") << "一二三四五六七八九十..." << true;
    QTest::newRow("ten characters") << QByteArray("80") << "一二三四五六七八九十" << false;
}

// The name and the icon come from the service after the window has opened, so both are waited for,
// the icon separately because it is a second download.
void TestInstallerWindow::channelGame() {
    QFETCH(QByteArray, channel);
    QFETCH(bool, withIcon);
    const auto w = open(channel);
    QVERIFY(w);
    skin::Control *game = w->findControl(QStringLiteral("game"));
    WAIT_VERIFY(game->isVisible(), kWindowWaitMs);
    QTEST(game->text(), "shown");
    // The extension comes from the icon's address, which ends in g.jpg for channel 77.
    const QString icon = win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/kx_icon.jpg");
    if (withIcon) {
        WAIT_COMPARE(w->findControl(QStringLiteral("icon"))->bkImage(), icon, kWindowWaitMs);
        // Painted into the 90 x 90 place over the logo, which shows nothing of the mark around it.
        const QImage shot = w->grab().toImage();
        // The middle of the icon's place: 168 + 45 = 213 and 140 + 45 = 185. The expected colour
        // is the one initTestCase() painted.
        QCOMPARE(shot.pixelColor(213, 185), QColor(0x33, 0x66, 0xCC));
        // Eight pixels beyond the icon on each side. The icon's own see-through edge lies inside,
        // so a logo showing through it is found as well.
        const QRect around = w->findControl(QStringLiteral("icon"))->pos().adjusted(-8, -8, 8, 8);
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Looks for a strong red or orange: red above 120, more than 30 over green and
                // more than 60 over blue. The icon's own colour has a red of only 51 and does not
                // count.
                const bool mark = c.red() > 120 && c.red() > c.green() + 30 && c.red() > c.blue() + 60;
                QVERIFY2(!mark, qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(c.name())));
            }
        }
    } else {
        // Nothing signals that an icon will not come, so some time passes before its absence is
        // checked.
        QTest::qWait(50);
        QVERIFY(w->findControl(QStringLiteral("icon"))->bkImage().isEmpty());
    }
}

// Checks the skin's layout by pixels: the icon covers part of the logo picture, and none of the
// white lettering may lie in that part.
void TestInstallerWindow::iconLeavesTheProductNameFree() {
    const auto w = open("");
    QVERIFY(w);
    const QRect logo = w->findControl(QStringLiteral("logo_1"))->pos();
    const QRect icon = w->findControl(QStringLiteral("icon"))->pos();
    QCOMPARE(logo, QRect(125, 170, 191, 106));
    QCOMPARE(icon, QRect(168, 140, 90, 90));
    // The name is drawn in white; the part of the picture under the icon's place holds none of it.
    const QImage picture = w->resources().image(QStringLiteral("logo.png"));
    // Picture and control have the same size, so a pixel of the picture maps to the window by the
    // control's offset alone.
    QCOMPARE(picture.size(), logo.size());
    // The shared area in the picture's own coordinates. Icon and logo overlap in x 168 to 257 and
    // y 170 to 229; minus the logo's corner (125, 170) that is a 90 x 60 area at (43, 0).
    const QRect covered = icon.intersected(logo).translated(-logo.topLeft());
    int name = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Counts as white when it is nearly opaque and its darkest channel is at least 240;
            // all else is skipped.
            if (c.alpha() < 250 || qMin(c.red(), qMin(c.green(), c.blue())) < 240)
                continue;
            ++name;
            QVERIFY2(!covered.contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // Without a fair number of white pixels the loop would have proved nothing, for example after
    // a change of the picture.
    QVERIFY(name > 100);
}

// An empty channel id must cause no request at all, and so neither a game name nor an icon.
void TestInstallerWindow::noChannelNoLookup() {
    const auto w = open("");
    QVERIFY(w);
    // Long enough for a wrong lookup to reach the service and its log.
    QTest::qWait(100);
    QVERIFY(m_service->requestsTo(QStringLiteral("/api.php")).isEmpty());
    QVERIFY(!w->findControl(QStringLiteral("game"))->isVisible());
    QVERIFY(w->findControl(QStringLiteral("icon"))->bkImage().isEmpty());
}

// A game name that arrives once the install has begun is dropped: on page 2 it must neither appear
// nor change the text.
void TestInstallerWindow::lateGameName() {
    QFile::remove(m_payload);
    const auto w = open("");
    QVERIFY(w);
    QVERIFY(click(w.get(), QStringLiteral("quicksetupbtn")));
    QCOMPARE(w->currentPage(), 2);
    // The same message twice, once through the queue and once directly. send() returns the
    // handler's answer, so that one has been handled when the checks below run.
    QVERIFY(w->handle().post(skin::SkinMessage{MSG_CHANNEL_GAME_INFO, 1, 0, QByteArray("迟到的游戏")}));
    QCOMPARE(w->handle().send(skin::SkinMessage{MSG_CHANNEL_GAME_INFO, 1, 0, QByteArray("迟到的游戏")}),
             std::optional<qint64>(0));
    QVERIFY(!w->findControl(QStringLiteral("game"))->isVisible());
    QVERIFY(w->findControl(QStringLiteral("game"))->text() != QStringLiteral("迟到的游戏"));
}

void TestInstallerWindow::minimize() {
    const auto w = open();
    QVERIFY(w);
    QVERIFY(click(w.get(), QStringLiteral("min_btn")));
    // The minimised state is waited for; it need not be there as soon as the click returns.
    WAIT_VERIFY(w->isMinimized(), kWindowWaitMs);
}

// Showing and grabbing a window needs a GUI application, so this is not the guiless main. The
// class is declared in this source file, so its generated moc code has to be included below.
QTEST_MAIN(TestInstallerWindow)
#include "tst_InstallerWindow.moc"
