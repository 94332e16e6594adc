// Update's main dialog in-process, offscreen, through its screens against the local service:
// real downloads, real packages unpacked over a program folder, a KX.exe stand-in.
//
// Built twice, each build running one half of the cases (UPDATER_DIALOG_HALF 1: the update
// and its failures; 2: the window, the tray and the first run), so that neither takes long.
#include "TestWait.h"
#include "TrickleServer.h"
#include "UpdaterFixture.h"

#include <CMainDlg.h>
#include <CMessBox.h>
#include <CNewProgress.h>
#include <MD5.h>
#include <ShowButton.h>
#include <UpdaterMessages.h>
#include <win/DeploymentSettings.h>
#include <win/widgets/RegisteredWidget.h>

#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebFrame>
#include <QtTest>
#include <functional>
#include <memory>

using namespace UpdaterMessages;

namespace {

// The installed version is 1.0.691 and the packages on offer are 1.0.700. The UDID value is what
// the version check sends as its appid.
const QStringList MenuMode{QStringLiteral("-MeunOpenRun"), QStringLiteral("-VersionInfo:1.0.691"),
                           QStringLiteral("-UDID:TOPXUR")};
const QStringList FirstRunMode{QStringLiteral("-ChromeFirstRun"), QStringLiteral("-VersionInfo:1.0.691"),
                               QStringLiteral("-UDID:TOPXUR")};
// The two questions differ by one word. This one belongs to the window's own close button and the
// next to closing from the taskbar, so comparing the text also tells which path asked.
const QString CancelQuestion = QStringLiteral("更新还未完成，确定要取消更新吗?");
const QString TaskbarQuestion = QStringLiteral("更新还没有完成，确定要取消更新吗?");
// These are the controls whose visibility is checked per state. visibleControls reports names in
// this order, so expected lists have to follow it: 6014 and 6015 come before 6013.
const QStringList StateControls{"2007", "6012", "6014", "6015", "2009", "6013", "3010"};
// Long enough for a machine several times slower than a quiet one.
constexpr int LongWait = 180000;

// A missing file and an empty one both give an empty array, so callers cannot tell them apart.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A KX.exe with a window, running in the program folder.
class RunningKX {
public:
    RunningKX(const QString &programFolder, bool refuse) {
        QStringList args{QStringLiteral("--stay")};
        if (refuse)
            args << QStringLiteral("--refuse");
        // Whatever the process writes to its error channel goes to the test's own, which keeps
        // standard output free for the "ready" line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(programFolder + QStringLiteral("/KX.exe"), args);
    }
    // Ends the process even when a test leaves early, so that it cannot hold on to the program
    // folder during the next case.
    ~RunningKX() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits up to 15 seconds for the first line and gives up sooner if the process has ended. With
    // no line there, readLine returns nothing and the result is false.
    bool waitReady() {
        QDeadlineTimer deadline(15000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        return m_process.readLine().trimmed() == "ready";
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // The updater's own event loop may have seen it end already.
    bool waitGone() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(15000); }

private:
    QProcess m_process;
};

// Runs check once a message box is up and answers it by clicking button.
void whenBoxIsUp(const QString &button, const std::function<void(CMessBox *)> &check = {}) {
    // A repeated poll rather than a single shot, because the box may open much later, for instance
    // after a posted message has travelled through the queue.
    auto *poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *box = qobject_cast<CMessBox *>(QApplication::activeModalWidget());
        // At 20 ms a try, 1000 tries give the box about 20 seconds. After that the poll stops and
        // the check below reports the missing box.
        if (!box && ++*tries < 1000)
            return;
        // Stopped before check and the click run, because both may process events and a further
        // timeout would answer the box twice. The timer is inside its own signal here, so its
        // deletion is deferred.
        poll->stop();
        poll->deleteLater();
        QVERIFY(box);
        if (check)
            check(box);
        // The check runs first, while the box is still up. The click is what ends it and lets the
        // blocked caller go on.
        QTest::mouseClick(box->findChild<QWidget *>(button), Qt::LeftButton);
    });
    poll->start(20);
}

} // namespace

// QtTest runs private slots and ignores other private functions. The two switches below turn one
// half of the cases into slots and the other into plain members, so both halves are compiled in
// each build. A new case belongs in the half whose subject it shares.
class TestUpdaterDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
#if UPDATER_DIALOG_HALF == 1
private slots:
#else
private:
#endif
    void updateInMenuMode();
    void outcomesOfTheCheck_data();
    void outcomesOfTheCheck();
    void reinstallChecksAgain();
    void doubleClickStartsOneUpdate();
    void offersWithoutAUsableFileName_data();
    void offersWithoutAUsableFileName();
    void descriptionOnlyForWebAddresses_data();
    void descriptionOnlyForWebAddresses();
    void progressReportsRecomposeTheScreen();
    void packageFailures_data();
    void packageFailures();
    void stalledDownloadFails_data();
    void stalledDownloadFails();
    void diskFull_data();
    void diskFull();
    void packageReadyIsNotDownloaded();
    void closeWhileDownloading_data();
    void closeWhileDownloading();
    void laterEndsAtOnce();
#if UPDATER_DIALOG_HALF == 2
private slots:
#else
private:
#endif
    void minimiseAndTray();
    void withoutATrayTheWindowIsMinimised();
    void keysNeverEndTheWindow();
    void taskbarClose_data();
    void taskbarClose();
    void comesBackFromTheTrayToFinish();
    void activateInTheTray();
    void activateSwitchesFirstRunToMenuMode_data();
    void activateSwitchesFirstRunToMenuMode();
    void menuModeMessageRelaunchesAFirstRun();
    void firstRunNotice();
    void firstRunOptionalUpgradeRelaunches();
    void firstRunForcedUpgrade();
    void firstRunEndsOnOtherOutcomes_data();
    void firstRunEndsOnOtherOutcomes();
    void replaceAloneWaits_data();
    void replaceAloneWaits();
    void nothingToDo_data();
    void nothingToDo();
    void runningKXIsClosedFirst_data();
    void runningKXIsClosedFirst();

private:
    // Creates, initialises and shows the dialog; false when the start sequence ended it.
    bool run(const QStringList &arguments);
    void click(const QString &control);
    QStringList visibleControls() const;
    bool waitFinished(int timeoutMs = LongWait);
    bool waitState(UpdateState state);
    bool finished() const {
        return m_finished && m_finished->count() > 0;
    }
    bool screenHasText(const QRect &rect) const;
    QString settingsFolder() const {
        return m_fixture->root().path() + QStringLiteral("/settings");
    }
    QJsonObject pathInfo() const;
    bool offerStandardPackage(int type, const QString &explain = {});
    LocalService::Fault delay(int ms) const;

    // The dialog works in the fixture's folders and the spy watches the dialog, so these three are
    // declared in the order they depend on each other and destroyed in reverse.
    std::unique_ptr<UpdaterFixture> m_fixture;
    std::unique_ptr<CMainDlg> m_dialog;
    std::unique_ptr<QSignalSpy> m_finished;
    // Atomic because the dialog may ask for the free space from a worker while the test runs on
    // the main thread. The default is 1 TiB, far above any limit tested here.
    std::atomic<qint64> m_freeBytes{qint64(1) << 40};
    bool m_trayAvailable = true;
    int m_downloadStallMs = DownFile::DefaultStallTimeoutMs;
};

// Runs before every row. Each row gets a fresh fixture with the old version installed, and the
// settings that a case may change go back to their defaults.
void TestUpdaterDialog::init() {
    m_fixture = std::make_unique<UpdaterFixture>();
    QVERIFY(m_fixture->start());
    QVERIFY(m_fixture->installProduct());
    QDir().mkpath(settingsFolder());
    m_freeBytes = qint64(1) << 40;
    m_trayAvailable = true;
    m_downloadStallMs = DownFile::DefaultStallTimeoutMs;
}

void TestUpdaterDialog::cleanup() {
    // There is no dialog if the case failed before calling run.
    if (m_dialog) {
        // The workers call back into the dialog until they end.
        WAIT_COMPARE(m_dialog->workersRunning(), 0, LongWait);
        // The spy goes before the dialog it watches, and the fixture goes last because the dialog
        // uses its folders and its service.
        m_finished.reset();
        m_dialog.reset();
    }
    m_fixture.reset();
}

// Settings such as m_downloadStallMs are copied here and have to be set before the call. Free
// space and tray availability are asked for through callbacks and can still change afterwards.
bool TestUpdaterDialog::run(const QStringList &arguments) {
    UpdaterEnvironment env;
    // The first argument is the program's own name, as on a real command line, and the switches
    // follow it.
    env.arguments = QStringList{QStringLiteral("KX_Update.exe")} + arguments;
    env.exeFolder = m_fixture->programFolder();
    env.tempFolder = m_fixture->root().path() + QStringLiteral("/temp");
    env.settingsFolder = settingsFolder();
    env.freeBytes = [this](const QString &) { return m_freeBytes.load(); };
    env.trayAvailable = [this] { return m_trayAvailable; };
    env.downloadStallMs = m_downloadStallMs;
    // Closing a running KX is given 3 seconds, and 1 second more after that.
    env.closeTiming.exitWaitMs = 3000;
    env.closeTiming.terminateGraceMs = 1000;
    env.service = UpgradeService::fromDeployment();
    m_dialog = std::make_unique<CMainDlg>(env);
    // Attached before OnInitDialog, so that a dialog ending during its start is counted as well.
    m_finished = std::make_unique<QSignalSpy>(m_dialog.get(), &QDialog::finished);
    if (!m_dialog->OnInitDialog())
        return false;
    m_dialog->centreOnScreen();
    m_dialog->show();
    return true;
}

// The click is delivered before this returns, along with everything the button's handler does. If
// the handler opens a message box, this call blocks until the box is answered.
void TestUpdaterDialog::click(const QString &control) {
    auto *widget = m_dialog->findChild<QWidget *>(control);
    QVERIFY2(widget && widget->isVisible(), qPrintable(control));
    QTest::mouseClick(widget, Qt::LeftButton);
}

// isVisible also depends on the window, so the list is empty while the dialog is hidden or in the
// tray.
QStringList TestUpdaterDialog::visibleControls() const {
    QStringList shown;
    for (const QString &name : StateControls) {
        if (m_dialog->findChild<QWidget *>(name)->isVisible())
            shown << name;
    }
    return shown;
}

// Keeps the event loop running while it waits, which the dialog needs in order to finish at all.
// It returns as soon as the first finished signal is in.
bool TestUpdaterDialog::waitFinished(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!finished() && !deadline.hasExpired())
        QTest::qWait(20);
    return finished();
}

bool TestUpdaterDialog::waitState(UpdateState state) {
    QDeadlineTimer deadline(LongWait);
    // The screen follows the state through the queue.
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        if (m_dialog->state() == state)
            break;
    }
    // Gives queued screen updates time to arrive. The state is then read again, so it has to last,
    // and a state that was merely passed through does not count.
    QTest::qWait(50);
    return m_dialog->state() == state;
}

// Tells whether anything has been drawn over the background in this area. It compares the dialog's
// composed picture with the bare background and does not read the text itself.
bool TestUpdaterDialog::screenHasText(const QRect &rect) const {
    QImage background(m_dialog->backBuffer().size(), QImage::Format_ARGB32_Premultiplied);
    SkinPngImage picture;
    picture.load(5008, QStringLiteral("png"));
    background.fill(Qt::black);
    // The picture has to be placed one pixel to the left, as on the dialog's own screen. At x 0
    // the whole background would be shifted and every area would seem to hold text. What the shift
    // leaves uncovered stays black.
    QPainter(&background).drawImage(QPoint(-1, 0), picture.image());
    return m_dialog->backBuffer().copy(rect) != background.copy(rect);
}

// Reads back the settings that the dialog stored. A missing or unreadable file gives an empty
// object, so its values come out as empty, false or 0.
QJsonObject TestUpdaterDialog::pathInfo() const {
    return QJsonDocument::fromJson(readFile(settingsFolder() + QStringLiteral("/PathInfo"))).object();
}

// The type decides how a first run treats the offer: 1 is installed without asking, 2 leads to a
// relaunch in menu mode, and 3 just passes on a notice. In menu mode the screen offers the update
// and waits for a click.
bool TestUpdaterDialog::offerStandardPackage(int type, const QString &explain) {
    const QByteArray md5 = m_fixture->serveStandardPackage();
    return !md5.isEmpty() && m_fixture->setAnswer(m_fixture->offer(type, md5, QStringLiteral("full.7z"), explain));
}

// With a count of 1 the delay is used up by the next request to that path. A case that needs it
// again has to set it again.
LocalService::Fault TestUpdaterDialog::delay(int ms) const {
    LocalService::Fault fault;
    fault.delayMs = ms;
    fault.count = 1;
    return fault;
}

// The full path in one go: check, offer with a description page, click, download, unpacking,
// clean-up of old versions and the start of KX.
void TestUpdaterDialog::updateInMenuMode() {
    QVERIFY(m_fixture->serveFile(QStringLiteral("pkg/explain.html"),
                                 "<html><head><meta charset=\"utf-8\"></head><body><h1>新版本</h1>"
                                 "<p>升级包详细介绍</p></body></html>"));
    QVERIFY(offerStandardPackage(2, QStringLiteral("http://{host}/pkg/explain.html")));
    QVERIFY(run(MenuMode));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Kestrix助手 升级"));
    // This property on the window shows other processes that an update is running. It reads 0 once
    // the window has ended, as the first-run relaunch case checks.
    QCOMPARE(win::WindowDirectory::property(m_dialog->registration()->handle(), QStringLiteral("Update")), 1);

    QVERIFY(waitState(StateOffered));
    // 2007 starts the update and 6012 puts it off. The description browser 3010 is there because
    // the offer names a web address for it.
    QCOMPARE(visibleControls(), (QStringList{"2007", "6012", "3010"}));
    auto *browser = m_dialog->findChild<CHtmlBrower *>(QStringLiteral("3010"));
    QCOMPARE(browser->geometry(), QRect(252, 162, 431, 120));
    WAIT_VERIFY(browser->page()->mainFrame()->toHtml().contains(QStringLiteral("升级包详细介绍")), LongWait);

    // The check was signed over the raw texts.
    const QJsonObject check = m_fixture->service().requestsTo(QStringLiteral("/version/ajaxGetUpgradeInfo")).value(0);
    // The signature is the MD5 of appid, version and salt joined without separators, so the hashed
    // text begins TOPXUR1.0.691.
    const QByteArray sign =
        MD5("TOPXUR1.0.691" + win::DeploymentSettings::value("UpgradeSignSalt").toUtf8()).HexDigest();
    QCOMPARE(check.value(QStringLiteral("query")).toString(),
             QStringLiteral("appid=TOPXUR&version=1.0.691&sign=") + QString::fromLatin1(sign));

    click(QStringLiteral("2007"));
    QVERIFY(waitFinished());
    QVERIFY(!m_dialog->isVisible());

    // Unpacked over the program folder; the package kept in its version folder.
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
    QCOMPARE(m_fixture->programFile(QStringLiteral("data/new.txt")), QByteArray("added\n"));
    // A file that the package does not contain survives, because unpacking adds and overwrites but
    // does not empty the folder.
    QCOMPARE(m_fixture->programFile(QStringLiteral("keep.txt")), QByteArray("kept\n"));
    // The two checks belong together: the package ends up in the folder of its version and nothing
    // of it is left at the top of the program folder.
    QVERIFY(QFileInfo::exists(m_fixture->programFolder() + QStringLiteral("/V1.0.700/full.7z")));
    QVERIFY(!QFileInfo::exists(m_fixture->programFolder() + QStringLiteral("/full.7z")));
    QCOMPARE(m_fixture->displayVersion(), QStringLiteral("1.0.700"));
    // Older version folders with chrome.dll go; the rest stays.
    const QString parent = m_fixture->versionFolderParent();
    QVERIFY(!QFileInfo::exists(parent + QStringLiteral("/1.0.600.0")));
    QVERIFY(!QFileInfo::exists(parent + QStringLiteral("/1.0.650.0")));
    QVERIFY(QFileInfo::exists(parent + QStringLiteral("/1.0.500.0/other.dll")));
    QVERIFY(QFileInfo::exists(parent + QStringLiteral("/1.0.800.0/chrome.dll")));
    // The started process writes its own record, which can happen after the dialog has finished,
    // so this is polled.
    WAIT_COMPARE(m_fixture->starts(), (QList<QStringList>{{"--callbyupdate"}}), LongWait);
}

void TestUpdaterDialog::outcomesOfTheCheck_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QRect>("text");
    const QRect failed(400, 175, 313, 62);
    QTest::newRow("newest (-101)") << R"({"code":-101})" << int(StateLatest) << QStringList{}
                                   << QRect(436, 208, 279, 42);
    // A failed check leaves one control, 2009, which starts it again. The newest-version screen
    // has none.
    QTest::newRow("failure code 7") << R"({"code":7})" << int(StateFailed) << QStringList{"2009"} << failed;
    QTest::newRow("not JSON") << "<html>502</html>" << int(StateFailed) << QStringList{"2009"} << failed;
    QTest::newRow("code as text") << R"({"code":"0"})" << int(StateFailed) << QStringList{"2009"} << failed;
    // The version becomes part of a folder name, so one that climbs out of the program folder
    // makes the whole answer count as failed.
    QTest::newRow("version leaving the folder")
        << R"({"code":0,"type":2,"version":"../1.0.700","md5":"","url":"http://x/pkg/full.7z"})" << int(StateFailed)
        << QStringList{"2009"} << failed;
}

void TestUpdaterDialog::outcomesOfTheCheck() {
    QFETCH(QString, answer);
    QFETCH(int, state);
    QFETCH(QStringList, controls);
    QFETCH(QRect, text);
    // Under the key $raw the service sends the text exactly as it stands, which is how an answer
    // that is not JSON gets out.
    QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("$raw"), answer}}));
    QVERIFY(run(MenuMode));
    // The area is still bare before the outcome, so the text found below must come from the new
    // state.
    QVERIFY(!screenHasText(text));
    QVERIFY(waitState(UpdateState(state)));
    QCOMPARE(visibleControls(), controls);
    QVERIFY(screenHasText(text));
    // An area without any text must match the background. If it did not, screenHasText would
    // answer yes everywhere and the check above would prove nothing.
    QVERIFY(!screenHasText(QRect(280, 40, 100, 100)));
    WAIT_COMPARE(m_dialog->workersRunning(), 0, LongWait);
    // In menu mode the user asked for the window, so an outcome with nothing to install is shown
    // and does not close it.
    QVERIFY(!finished());
}

void TestUpdaterDialog::reinstallChecksAgain() {
    QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("code"), 7}}));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateFailed));
    QVERIFY(offerStandardPackage(2));
    // The delay keeps the second check running long enough for the checking screen to be seen
    // after the click.
    m_fixture->setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), delay(500));
    click(QStringLiteral("2009"));
    QCOMPARE(m_dialog->state(), StateChecking);
    QCOMPARE(visibleControls(), QStringList());
    QVERIFY(waitState(StateOffered));
    QCOMPARE(visibleControls(), (QStringList{"2007", "6012"}));
    // One request from the start and one from the button. The second check has to ask the service
    // again and not reuse the first answer.
    QCOMPARE(m_fixture->checkRequests(), 2);
}

void TestUpdaterDialog::doubleClickStartsOneUpdate() {
    QVERIFY(offerStandardPackage(2));
    // Keeps the first download running for a while, so that a second one started beside it would
    // reach the service and be counted.
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(500)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    // Both clicks wait in the queue before the first is handled.
    QWidget *button = m_dialog->findChild<QWidget *>(QStringLiteral("2007"));
    const QPoint at = button->rect().center();
    for (int i = 0; i < 2; ++i) {
        // Posted rather than sent. A click through QTest would be handled at once and hide the
        // button before the second one existed. The queue takes over ownership of these events.
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    QCoreApplication::processEvents();
    // The first click has already hidden the button, and the second must find nothing left to
    // start.
    QVERIFY(!button->isVisible());
    QVERIFY(waitFinished());
    QCOMPARE(m_fixture->packageRequests(), 1);
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
    WAIT_COMPARE(m_fixture->starts(), (QList<QStringList>{{"--callbyupdate"}}), LongWait);
}

// An answer without a code still leads to the offered screen, as the empty object shows. In the
// last row the query must not become part of the file name: full.7z?x=1 is stored as full.7z.
void TestUpdaterDialog::offersWithoutAUsableFileName_data() {
    QTest::addColumn<QString>("url"); // none: the answer is {}
    QTest::addColumn<bool>("installs");
    QTest::newRow("empty answer") << QString() << false;
    QTest::newRow("url ending in a slash") << QStringLiteral("http://{host}/pkg/") << false;
    QTest::newRow("package url with a query") << QStringLiteral("http://{host}/pkg/full.7z?x=1") << true;
}

void TestUpdaterDialog::offersWithoutAUsableFileName() {
    QFETCH(QString, url);
    QFETCH(bool, installs);
    QJsonObject answer;
    if (!url.isEmpty()) {
        answer = m_fixture->offer(2, m_fixture->serveStandardPackage());
        answer.insert(QStringLiteral("url"), url);
    }
    QVERIFY(m_fixture->setAnswer(answer));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    // No description browser is shown in any row, because none of these offers carries an address
    // for one.
    QCOMPARE(visibleControls(), (QStringList{"2007", "6012"}));
    // Rows that do not install are about the offered screen alone and end here.
    if (!installs)
        return;
    click(QStringLiteral("2007"));
    QVERIFY(waitFinished());
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
    QVERIFY(QFileInfo::exists(m_fixture->programFolder() + QStringLiteral("/V1.0.700/full.7z")));
}

void TestUpdaterDialog::descriptionOnlyForWebAddresses_data() {
    QTest::addColumn<QString>("explain");
    QTest::newRow("none") << QString();
    QTest::newRow("a local file") << QStringLiteral("file:///etc/passwd");
}

void TestUpdaterDialog::descriptionOnlyForWebAddresses() {
    QFETCH(QString, explain);
    QVERIFY(offerStandardPackage(2, explain));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    QCOMPARE(visibleControls(), (QStringList{"2007", "6012"}));
    // Being hidden is not enough. The browser's address must be empty as well, which shows that
    // the local file was not loaded behind the scenes.
    QVERIFY(m_dialog->findChild<CHtmlBrower *>(QStringLiteral("3010"))->url().isEmpty());
}

void TestUpdaterDialog::progressReportsRecomposeTheScreen() {
    QVERIFY(offerStandardPackage(2));
    // Four seconds without a byte of the package leave room to look at the meter at 0 and then to
    // feed it reports by hand.
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(4000)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitState(StateDownloading));
    auto *bar = m_dialog->findChild<CNewProgress *>(QStringLiteral("6013"));
    QCOMPARE(bar->value(), 0);
    // The timer drives the meter once a second: nothing has arrived yet, the dots run on.
    auto *dots = m_dialog->findChild<ShowButton *>(QStringLiteral("6015"));
    const int mode = dots->mode();
    // The dots have their own rhythm and must move although the download stands still. That shows
    // the timer is working and not the arrival of data.
    WAIT_VERIFY(dots->mode() != mode, 5000);
    QCOMPARE(bar->value(), 0);

    const QRect figure(379, 190, 121, 40);
    // copy makes an independent picture, so later drawing into the back buffer does not change it.
    // The area is where the progress figure is drawn.
    const QImage zero = m_dialog->backBuffer().copy(figure);
    // A fraction of 0.0599 is 5.99 percent and must show as 5. Rounding would have made it 6.
    m_dialog->OnDownFileProgress(1, 20, 0, 0.0599f);
    QCOMPARE(bar->value(), 5);
    const QImage five = m_dialog->backBuffer().copy(figure);
    QVERIFY(five != zero);
    m_dialog->OnDownFileProgress(20, 20, 0, 1.0f);
    QCOMPARE(bar->value(), 100);
    QVERIFY(m_dialog->backBuffer().copy(figure) != five);
    // The real download is still on its way and now completes, so the case ends with a regular
    // update.
    QVERIFY(waitFinished());
}

// The state tells where it went wrong. A download that breaks off ends in StateFailed. A file that
// arrives whole but fails its MD5 check or cannot be unpacked ends in StatePackageFailed.
void TestUpdaterDialog::packageFailures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("state");
    QTest::newRow("md5 in upper case") << "upper" << int(StatePackageFailed);
    QTest::newRow("no such package: the error page is saved") << "missing" << int(StatePackageFailed);
    QTest::newRow("connection dropped") << "drop" << int(StateFailed);
    QTest::newRow("body cut short") << "truncate" << int(StateFailed);
    QTest::newRow("not an archive") << "garbage" << int(StatePackageFailed);
}

void TestUpdaterDialog::packageFailures() {
    QFETCH(QString, failure);
    QFETCH(int, state);
    QByteArray md5 = m_fixture->serveStandardPackage();
    QString package = QStringLiteral("full.7z");
    LocalService::Fault fault;
    if (failure == QLatin1String("upper")) {
        // The digits are right but in the wrong case. The comparison is exact, so the correct
        // package is turned down.
        md5 = md5.toUpper();
    } else if (failure == QLatin1String("missing")) {
        package = QStringLiteral("missing.7z");
    } else if (failure == QLatin1String("drop")) {
        fault.drop = true;
        QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), fault));
    } else if (failure == QLatin1String("truncate")) {
        fault.truncateAfter = 40;
        QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), fault));
    } else {
        const QByteArray garbage(4096, 'g');
        QVERIFY(m_fixture->serveFile(QStringLiteral("pkg/garbage.7z"), garbage));
        // The garbage gets its true MD5, so it passes the check and fails at the next step,
        // unpacking.
        md5 = QCryptographicHash::hash(garbage, QCryptographicHash::Md5).toHex();
        package = QStringLiteral("garbage.7z");
    }
    QVERIFY(m_fixture->setAnswer(m_fixture->offer(2, md5, package)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitState(UpdateState(state)));
    // Both kinds of failure leave just the button that starts the check again.
    QCOMPARE(visibleControls(), QStringList{"2009"});
    QVERIFY(screenHasText(QRect(400, 175, 313, 62)));
    // A failed update must leave no trace: the old files, the old displayed version and no start
    // of KX.
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("old readme\n"));
    QCOMPARE(m_fixture->displayVersion(), QStringLiteral("1.0.691"));
    QVERIFY(m_fixture->starts().isEmpty());
    // A package that passed its check stays for the next run; one that failed it goes.
    QCOMPARE(QFileInfo::exists(m_fixture->programFolder() + QStringLiteral("/V1.0.700/garbage.7z")),
             failure == QLatin1String("garbage"));
    QVERIFY(!QFileInfo::exists(m_fixture->programFolder() + QLatin1Char('/') + package));
}

void TestUpdaterDialog::stalledDownloadFails_data() {
    QTest::addColumn<bool>("menuMode");
    QTest::newRow("menu mode: failed") << true;
    QTest::newRow("first-run forced update: ends") << false;
}

void TestUpdaterDialog::stalledDownloadFails() {
    QFETCH(bool, menuMode);
    TrickleServer server(100, 1000000);
    QVERIFY(server.start());
    // The MD5 is made up. The download stalls before there is a whole file to compare with it.
    QJsonObject answer = m_fixture->offer(menuMode ? 2 : 1, "0123456789abcdef0123456789abcdef");
    answer.insert(QStringLiteral("url"), server.url(QStringLiteral("/pkg/full.7z")));
    QVERIFY(m_fixture->setAnswer(answer));
    // Has to come before run, which copies the value. The shorter limit lets the stall be noticed
    // after 1.5 seconds.
    m_downloadStallMs = 1500;
    QVERIFY(run(menuMode ? MenuMode : FirstRunMode));
    if (menuMode) {
        QVERIFY(waitState(StateOffered));
        click(QStringLiteral("2007"));
        QVERIFY(waitState(StateDownloading));
        QVERIFY(waitState(StateFailed));
        QCOMPARE(visibleControls(), QStringList{"2009"});
    } else {
        // A forced update on a first run has no failure screen to wait on, so the stall ends the
        // dialog.
        QVERIFY(waitFinished());
    }
    // A worker may still hold or be removing the partial file, so the folder is searched after all
    // of them have ended. The pattern also finds a partial file that has something appended to its
    // name.
    WAIT_COMPARE(m_dialog->workersRunning(), 0, LongWait);
    QCOMPARE(QDir(m_fixture->programFolder()).entryList({QStringLiteral("full.7z*")}, QDir::Files), QStringList());
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("old readme\n"));
}

// The limits are not enough by themselves: exactly 300 MiB is too little for a download and
// exactly 200 MiB too little for unpacking. The update needs more than that.
void TestUpdaterDialog::diskFull_data() {
    QTest::addColumn<int>("freeMiB");
    QTest::addColumn<bool>("packageReady");
    QTest::newRow("exactly 300 MiB before the download") << 300 << false;
    QTest::newRow("250 MiB before the download") << 250 << false;
    QTest::newRow("exactly 200 MiB before unpacking") << 200 << true;
}

void TestUpdaterDialog::diskFull() {
    QFETCH(int, freeMiB);
    QFETCH(bool, packageReady);
    QVERIFY(offerStandardPackage(2));
    // With the right package already in its version folder the download is skipped, so the smaller
    // limit for unpacking is the one that applies.
    if (packageReady) {
        QDir().mkpath(m_fixture->programFolder() + QStringLiteral("/V1.0.700"));
        QVERIFY(QFile::copy(m_fixture->service().filesRoot() + QStringLiteral("/pkg/full.7z"),
                            m_fixture->programFolder() + QStringLiteral("/V1.0.700/full.7z")));
    }
    // Shifting by 20 turns MiB into bytes: 300 becomes 314572800. The value is widened first, so
    // larger numbers would fit too.
    m_freeBytes = qint64(freeMiB) << 20;
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitState(StateDiskFull));
    // This screen has no button to start again, unlike the other failures.
    QCOMPARE(visibleControls(), QStringList());
    QVERIFY(screenHasText(QRect(400, 175, 313, 62)));
    // In every row the space is found lacking without a request for the package, whether it was
    // needed or already there.
    QCOMPARE(m_fixture->packageRequests(), 0);
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("old readme\n"));
}

void TestUpdaterDialog::packageReadyIsNotDownloaded() {
    QVERIFY(offerStandardPackage(2));
    QDir().mkpath(m_fixture->programFolder() + QStringLiteral("/V1.0.700"));
    QVERIFY(QFile::copy(m_fixture->service().filesRoot() + QStringLiteral("/pkg/full.7z"),
                        m_fixture->programFolder() + QStringLiteral("/V1.0.700/full.7z")));
    // 201 MiB is enough to unpack but well below the 300 MiB asked for before a download. The
    // update succeeding shows that the download's limit is not applied to a package already in
    // place.
    m_freeBytes = qint64(201) << 20;
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitFinished());
    QCOMPARE(m_fixture->packageRequests(), 0);
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
}

void TestUpdaterDialog::closeWhileDownloading_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("confirmed") << "7002" << true;
    QTest::newRow("the box's cancel button") << "7003" << false;
    QTest::newRow("the box's close button") << "7001" << false;
}

void TestUpdaterDialog::closeWhileDownloading() {
    QFETCH(QString, answer);
    QFETCH(bool, cancelled);
    QVERIFY(offerStandardPackage(2));
    // The download has to outlast the question, or the update could finish while the box is still
    // open.
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(2500)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitState(StateDownloading));
    QCOMPARE(visibleControls(), (QStringList{"6014", "6015", "6013"}));
    QVERIFY(screenHasText(QRect(389, 145, 111, 30)));
    // The question sits over the window, wherever the window is.
    m_dialog->move(m_dialog->pos() + QPoint(-40, 30));
    QString question;
    QPoint boxCentre;
    // Set up before the click, because the click opens the box and does not return until the box
    // has been answered.
    whenBoxIsUp(answer, [&](CMessBox *box) {
        question = box->message();
        boxCentre = box->geometry().center();
    });
    click(QStringLiteral("2001"));
    QCOMPARE(question, CancelQuestion);
    // Both centres are rounded to whole pixels, hence the small allowance.
    QVERIFY((boxCentre - m_dialog->frameGeometry().center()).manhattanLength() <= 2);
    if (cancelled) {
        QVERIFY(waitFinished());
        // Waits for the workers, so that an installation carried on after the cancel would have
        // happened by now and show in the checks below.
        WAIT_COMPARE(m_dialog->workersRunning(), 0, LongWait);
        // Nothing happens after the end.
        QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("old readme\n"));
        QVERIFY(m_fixture->starts().isEmpty());
    } else {
        // Refusing to cancel leaves the download running, and the update then completes as if
        // nothing had been asked.
        QVERIFY(!finished());
        QVERIFY(waitFinished());
        QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
    }
}

void TestUpdaterDialog::laterEndsAtOnce() {
    QVERIFY(offerStandardPackage(2));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    bool asked = false;
    // If the click did open a question, the box would block the test. This timer would fire inside
    // the box, note it and close it. Without a box it fires later and does nothing.
    QTimer::singleShot(0, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            asked = true;
            box->close();
        }
    });
    click(QStringLiteral("6012"));
    // The short limit is part of the check: nothing is being downloaded, so there is nothing to
    // wait for.
    QVERIFY(waitFinished(5000));
    QVERIFY(!asked);
    QCOMPARE(m_fixture->packageRequests(), 0);
}

// The same button 2000 acts by state. While an update is merely offered it minimises the window,
// and during a download it sends the window to the tray.
void TestUpdaterDialog::minimiseAndTray() {
    QVERIFY(offerStandardPackage(2));
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(4000)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2000"));
    WAIT_VERIFY(m_dialog->isMinimized(), LongWait);
    QVERIFY(!m_dialog->isInTray());
    // The window has to be back on screen before the next click, since click insists on a visible
    // control.
    m_dialog->showNormal();

    click(QStringLiteral("2007"));
    QVERIFY(waitState(StateDownloading));
    click(QStringLiteral("2000"));
    QVERIFY(m_dialog->isInTray());
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(m_dialog->trayIcon()->isVisible());
    QCOMPARE(m_dialog->trayIcon()->toolTip(), QStringLiteral("点击恢复"));

    // The tray's notices arrive as the window's message, also from outside the process.
    const win::WindowHandle window = m_dialog->registration()->handle();
    QVERIFY(win::WindowDirectory::post(window, MSG_TRAY_NOTIFY, TrayIconId, WM_RBUTTONUP));
    // Nothing is supposed to happen on the right button, so the test cannot poll for a result. It
    // gives the message time to arrive and then looks.
    QTest::qWait(200);
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(win::WindowDirectory::post(window, MSG_TRAY_NOTIFY, TrayIconId, WM_LBUTTONUP));
    WAIT_VERIFY(m_dialog->isVisible(), LongWait);
    QVERIFY(!m_dialog->isInTray());
    QVERIFY(!m_dialog->trayIcon()->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Coming back from the tray centres the window on the screen again. One pixel is allowed for
    // rounding.
    QVERIFY(qAbs(m_dialog->geometry().center().x() - screen.center().x()) <= 1);

    // The to-tray button does the same.
    click(QStringLiteral("6014"));
    QVERIFY(m_dialog->isInTray());
    // The window is in the tray at this point, and the update must complete from there as well.
    QVERIFY(waitFinished());
}

// Both buttons that would use the tray fall back to minimising, since a hidden window without a
// tray icon could not be brought back.
void TestUpdaterDialog::withoutATrayTheWindowIsMinimised() {
    m_trayAvailable = false;
    QVERIFY(offerStandardPackage(2));
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(3000)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitState(StateDownloading));
    for (const QString &button : {QStringLiteral("2000"), QStringLiteral("6014")}) {
        // The first round leaves the window minimised, so it is restored before the next button is
        // clicked.
        m_dialog->showNormal();
        click(button);
        WAIT_VERIFY(m_dialog->isMinimized(), LongWait);
        QVERIFY(!m_dialog->isInTray());
        QVERIFY(!m_dialog->trayIcon()->isVisible());
    }
    QVERIFY(waitFinished());
}

void TestUpdaterDialog::keysNeverEndTheWindow() {
    QVERIFY(offerStandardPackage(2));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    // A plain QDialog closes on Escape and presses its default button on Enter. This window must
    // do neither, or a stray key would end the update.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(m_dialog.get(), key);
    // Lets anything the keys may have queued run before the window is checked.
    QTest::qWait(100);
    QVERIFY(!finished());
    QVERIFY(m_dialog->isVisible());
}

void TestUpdaterDialog::taskbarClose_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("downloading: asks") << "downloading";
    QTest::newRow("minimised: restores") << "minimised";
    QTest::newRow("offered: ends") << "offered";
}

void TestUpdaterDialog::taskbarClose() {
    QFETCH(QString, situation);
    QVERIFY(offerStandardPackage(2));
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(3000)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    const win::WindowHandle window = m_dialog->registration()->handle();
    // The command a taskbar's close entry sends. It travels as the first parameter of
    // WM_SYSCOMMAND.
    constexpr quint64 SC_CLOSE = 0xF060;
    if (situation == QLatin1String("downloading")) {
        click(QStringLiteral("2007"));
        QVERIFY(waitState(StateDownloading));
        QString question;
        // The message is posted and the box opens when it is handled, so the poll starts first and
        // waits for the box. The answer 7003 refuses to cancel, and the update goes on.
        whenBoxIsUp(QStringLiteral("7003"), [&](CMessBox *box) { question = box->message(); });
        QVERIFY(win::WindowDirectory::post(window, WM_SYSCOMMAND, SC_CLOSE));
        WAIT_COMPARE(question, TaskbarQuestion, LongWait);
        QVERIFY(!finished());
        QVERIFY(waitFinished());
    } else if (situation == QLatin1String("minimised")) {
        // Closing a minimised window restores it and ends nothing, so the user gets to see it
        // before deciding.
        m_dialog->showMinimized();
        WAIT_VERIFY(m_dialog->isMinimized(), LongWait);
        QVERIFY(win::WindowDirectory::post(window, WM_SYSCOMMAND, SC_CLOSE));
        WAIT_VERIFY(!m_dialog->isMinimized(), LongWait);
        QVERIFY(!finished());
    } else {
        // The window manager's close button is the same request.
        m_dialog->close();
        QVERIFY(waitFinished(5000));
    }
}

// Finishing in the tray removes the icon and ends the dialog without bringing the window up, and
// KX is started as usual.
void TestUpdaterDialog::comesBackFromTheTrayToFinish() {
    QVERIFY(offerStandardPackage(2));
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(1500)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitState(StateDownloading));
    click(QStringLiteral("6014"));
    QVERIFY(m_dialog->isInTray());
    QVERIFY(waitFinished());
    QVERIFY(!m_dialog->isInTray());
    QVERIFY(!m_dialog->trayIcon()->isVisible());
    QVERIFY(!m_dialog->isVisible());
    WAIT_COMPARE(m_fixture->starts(), (QList<QStringList>{{"--callbyupdate"}}), LongWait);
}

void TestUpdaterDialog::activateInTheTray() {
    QVERIFY(offerStandardPackage(2));
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), delay(3000)));
    QVERIFY(run(MenuMode));
    QVERIFY(waitState(StateOffered));
    click(QStringLiteral("2007"));
    QVERIFY(waitState(StateDownloading));
    click(QStringLiteral("6014"));
    // This is the message by which another process asks for the window. It has to bring it back
    // from the tray as a click on the icon does.
    QVERIFY(win::WindowDirectory::post(m_dialog->registration()->handle(), MSG_UPDATER_ACTIVATE));
    WAIT_VERIFY(m_dialog->isVisible(), LongWait);
    QVERIFY(!m_dialog->isInTray());
    QVERIFY(waitFinished());
}

void TestUpdaterDialog::activateSwitchesFirstRunToMenuMode_data() {
    QTest::addColumn<quint32>("message");
    QTest::newRow("activation (Halvex)") << MSG_UPDATER_ACTIVATE;
    QTest::newRow("show in the taskbar") << MSG_SHOW_IN_TASKBAR;
}

void TestUpdaterDialog::activateSwitchesFirstRunToMenuMode() {
    QFETCH(quint32, message);
    QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("code"), -101}}));
    // The check must still be running when the message arrives. Without the delay a first run with
    // nothing to install could have ended before the switch to menu mode.
    QVERIFY(m_fixture->setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), delay(1500)));
    QVERIFY(run(FirstRunMode));
    QVERIFY(win::WindowDirectory::post(m_dialog->registration()->handle(), message));
    WAIT_VERIFY(m_dialog->mode().IsMenuMode(), LongWait);
    QVERIFY(!m_dialog->mode().IsFirstRunMode());
    // The user asked for the window: the outcome is shown instead of ending the run.
    QVERIFY(waitState(StateLatest));
    QVERIFY(!finished());
}

void TestUpdaterDialog::menuModeMessageRelaunchesAFirstRun() {
    QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("code"), -101}}));
    QVERIFY(m_fixture->setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), delay(1500)));
    // A recorder takes the updater's place in the program folder, so the relaunch is noted with
    // its arguments and no second updater runs.
    QVERIFY(m_fixture->placeRecorder(QStringLiteral("KX_Update.exe")));
    QVERIFY(run(FirstRunMode));
    QVERIFY(win::WindowDirectory::post(m_dialog->registration()->handle(), MSG_UPDATER_MENU_MODE));
    QVERIFY(waitFinished());
    // The new process gets the same version and UDID, with the menu switch in the place of the
    // first-run switch.
    WAIT_COMPARE(m_fixture->starts(QStringLiteral("KX_Update.exe")),
                 (QList<QStringList>{{"-MeunOpenRun", "-VersionInfo:1.0.691", "-UDID:TOPXUR"}}), LongWait);
}

// The offer is made twice to show that a version already stored by the first run is noticed again
// by the second.
void TestUpdaterDialog::firstRunNotice() {
    QVERIFY(offerStandardPackage(3));
    for (int runs = 1; runs <= 2; ++runs) {
        // The delay is good for one request, so it is set in each round. It gives KX the time to
        // start and report ready before the check is answered.
        QVERIFY(m_fixture->setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), delay(1500)));
        QVERIFY(run(FirstRunMode));
        // A KX started while the check runs receives the notice.
        RunningKX kx(m_fixture->programFolder(), false);
        QVERIFY(kx.waitReady());
        QVERIFY(waitFinished());
        // The fixture collects messages over both rounds, so the count must be 1 after the first
        // and 2 after the second.
        WAIT_VERIFY(m_fixture->messages().count(MSG_UPGRADE_NOTICE) == runs, LongWait);
        QVERIFY(kx.running());
        QCOMPARE(pathInfo().value(QStringLiteral("Vs")).toString(), QStringLiteral("1.0.700"));
        QCOMPARE(pathInfo().value(QStringLiteral("notfiy")).toBool(), true);
        QCOMPARE(m_fixture->packageRequests(), 0);
        // The next round replaces the dialog, and workers of the old one must not call back into
        // it by then.
        WAIT_COMPARE(m_dialog->workersRunning(), 0, LongWait);
    }
}

void TestUpdaterDialog::firstRunOptionalUpgradeRelaunches() {
    QVERIFY(offerStandardPackage(2));
    QVERIFY(m_fixture->placeRecorder(QStringLiteral("KX_Update.exe")));
    // A noticed version: the notice is switched off, the other keys stay.
    QFile seed(settingsFolder() + QStringLiteral("/PathInfo"));
    QVERIFY(seed.open(QIODevice::WriteOnly));
    // The stored version text is 1.0.691 followed directly by 1.0.700. The key other has no
    // meaning here and shows that the file is changed and not written anew.
    seed.write(R"({"notfiy": true, "Vs": "1.0.6911.0.700", "other": 5})");
    seed.close();
    QVERIFY(run(FirstRunMode));
    // The handle is taken while the window is registered, because the property is asked for after
    // the dialog has ended.
    const win::WindowHandle window = m_dialog->registration()->handle();
    QVERIFY(waitFinished());
    QCOMPARE(win::WindowDirectory::property(window, QStringLiteral("Update")), 0);
    WAIT_COMPARE(m_fixture->starts(QStringLiteral("KX_Update.exe")),
                 (QList<QStringList>{{"-MeunOpenRun", "-VersionInfo:1.0.691", "-UDID:TOPXUR"}}), LongWait);
    QCOMPARE(pathInfo().value(QStringLiteral("notfiy")).toBool(), false);
    QCOMPARE(pathInfo().value(QStringLiteral("other")).toInt(), 5);
    QCOMPARE(m_fixture->packageRequests(), 0);
}

// No click is made anywhere: a forced offer on a first run is downloaded, installed and followed
// by the start of KX on its own.
void TestUpdaterDialog::firstRunForcedUpgrade() {
    QVERIFY(offerStandardPackage(1));
    QVERIFY(run(FirstRunMode));
    QVERIFY(waitFinished());
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
    QCOMPARE(m_fixture->displayVersion(), QStringLiteral("1.0.700"));
    WAIT_COMPARE(m_fixture->starts(), (QList<QStringList>{{"--callbyupdate"}}), LongWait);
}

void TestUpdaterDialog::firstRunEndsOnOtherOutcomes_data() {
    QTest::addColumn<QString>("outcome");
    QTest::newRow("newest") << "latest";
    QTest::newRow("failure code") << "code";
    QTest::newRow("forced, package corrupt") << "corrupt";
    QTest::newRow("forced, disk full") << "disk";
    QTest::newRow("forced, download dropped") << "drop";
}

void TestUpdaterDialog::firstRunEndsOnOtherOutcomes() {
    QFETCH(QString, outcome);
    const QByteArray md5 = m_fixture->serveStandardPackage();
    if (outcome == QLatin1String("latest"))
        QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("code"), -101}}));
    else if (outcome == QLatin1String("code"))
        QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("code"), 7}}));
    else
        QVERIFY(m_fixture->setAnswer(m_fixture->offer(1, outcome == QLatin1String("corrupt") ? md5.toUpper() : md5)));
    // 300 MiB is exactly the amount that is still too little before a download.
    if (outcome == QLatin1String("disk"))
        m_freeBytes = qint64(300) << 20;
    if (outcome == QLatin1String("drop")) {
        LocalService::Fault drop;
        drop.drop = true;
        QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), drop));
    }
    QVERIFY(run(FirstRunMode));
    QVERIFY(waitFinished());
    WAIT_COMPARE(m_dialog->workersRunning(), 0, LongWait);
    // A first run ends quietly. The dialog closes without entering one of the states that would
    // put a result or a failure on the screen.
    QVERIFY(m_dialog->state() != StateFailed && m_dialog->state() != StatePackageFailed &&
            m_dialog->state() != StateDiskFull && m_dialog->state() != StateLatest);
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("old readme\n"));
    QVERIFY(m_fixture->starts().isEmpty());
}

// The Replace switch alone is neither menu mode nor a first run. The version is checked, but an
// offer is left alone even though its type would force it on a first run.
void TestUpdaterDialog::replaceAloneWaits_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("an answer is not acted on") << true;
    QTest::newRow("a failed check ends") << false;
}

void TestUpdaterDialog::replaceAloneWaits() {
    QFETCH(bool, answered);
    if (answered)
        QVERIFY(offerStandardPackage(1));
    else
        QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("$raw"), QStringLiteral("no JSON")}}));
    QVERIFY(run(
        {QStringLiteral("-Replace:anything"), QStringLiteral("-VersionInfo:1.0.691"), QStringLiteral("-UDID:TOPXUR")}));
    WAIT_COMPARE(m_dialog->workersRunning(), 0, LongWait);
    // The workers have ended, but their outcome may still be in the queue. This lets it be handled
    // before the state is read.
    QTest::qWait(100);
    // With an answer the dialog stays open in the checking state, and with a failed check it ends.
    QCOMPARE(finished(), !answered);
    QCOMPARE(m_dialog->state(), StateChecking);
    QCOMPARE(m_fixture->packageRequests(), 0);
}

// The switch has to match exactly, case and length included, and a version that is not empty has
// to come with it. Every row misses one of these.
void TestUpdaterDialog::nothingToDo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("menu mode alone") << QStringList{"-MeunOpenRun"};
    QTest::newRow("menu switch in lower case") << QStringList{"-meunopenrun", "-VersionInfo:1.0.691"};
    QTest::newRow("menu switch with more after it") << QStringList{"-MeunOpenRunX", "-VersionInfo:1.0.691"};
    QTest::newRow("empty version") << QStringList{"-MeunOpenRun", "-VersionInfo:"};
}

void TestUpdaterDialog::nothingToDo() {
    QFETCH(QStringList, arguments);
    RunningKX kx(m_fixture->programFolder(), false);
    QVERIFY(kx.waitReady());
    // run returns false because OnInitDialog ended the start, so the window was not shown and no
    // version check was sent.
    QVERIFY(!run(arguments));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_fixture->checkRequests(), 0);
    // A run with nothing to do leaves KX alone.
    QVERIFY(kx.running());
    QVERIFY(m_fixture->messages().isEmpty());
}

void TestUpdaterDialog::runningKXIsClosedFirst_data() {
    QTest::addColumn<bool>("refuses");
    QTest::newRow("KX agrees") << false;
    QTest::newRow("KX refuses") << true;
}

// KX is first asked whether it may be closed, and the actual close message follows only on
// consent. A refusal is respected, and KX is neither closed nor killed.
void TestUpdaterDialog::runningKXIsClosedFirst() {
    QFETCH(bool, refuses);
    QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("code"), -101}}));
    RunningKX kx(m_fixture->programFolder(), refuses);
    QVERIFY(kx.waitReady());
    QVERIFY(run(MenuMode));
    if (refuses) {
        // Checked without waiting, because KX is dealt with inside run, before the window is
        // shown.
        QVERIFY(kx.running());
        QCOMPARE(m_fixture->messages(), QList<quint32>{win::WM_QUERYENDSESSION});
    } else {
        QVERIFY(kx.waitGone());
        QCOMPARE(m_fixture->messages(), (QList<quint32>{win::WM_QUERYENDSESSION, win::WM_CLOSE}));
    }
    // The check goes on either way.
    QVERIFY(waitState(StateLatest));
}

QTEST_MAIN(TestUpdaterDialog)
#include "tst_UpdaterDialog.moc"
