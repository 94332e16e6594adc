// The hall window's life cycle: form, window directory, messages, quitting, dialogs, events.
#include "MorvApkInfo.h"
#include "MorvLudoraEx.h"
#include "MorvQuitDialog.h"
#include "MorvaneCallbackEvent.h"
#include "PeerWait.h"
#include "TestEnvironment.h"
#include "WindowWait.h"
#include "ui_MorvLudoraEx.h"

#include <win/WindowDirectory.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMutex>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

namespace {
// The Windows message and wParam for the close entry of a window's system menu; the "syscommand"
// row sends them to the hall.
constexpr quint32 WM_SYSCOMMAND = 0x0112;
constexpr quint64 SC_CLOSE = 0xF060;
const QString kTitle = QStringLiteral("Kestrix助手");

// Runs action inside the application's event loop and answers how the loop ended: 0 when
// the application quit, -1 when it was still running after fallbackMs.
int loopResult(const std::function<void()> &action, int fallbackMs) {
    QTimer fallback;
    fallback.setSingleShot(true);
    // A loop that already quit never sees this: the timer is local and goes away when loopResult
    // returns, so it cannot end a later loop.
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    fallback.start(fallbackMs);
    // Queued instead of called, because a quit requested before exec() has started has no effect.
    QTimer::singleShot(0, action);
    return QCoreApplication::exec();
}

// What the upgrade check's answer was logged as, from the check's own thread.
struct UpgradeLines {
    QMutex mutex;
    QList<QtMsgType> types;
    // The handler that was installed before, to which all messages are passed on.
    QtMessageHandler previous = nullptr;
};
// A message handler is a plain function without captures, so what it records has to live in a
// static object.
UpgradeLines &upgradeLines() {
    static UpgradeLines lines;
    return lines;
}
// Notes the level of messages that contain "upCode" and forwards every message, noted or not. The
// lock covers only the list and is released before forwarding, so the previous handler runs
// without it.
void recordUpgradeLines(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("upCode"))) {
        QMutexLocker lock(&upgradeLines().mutex);
        upgradeLines().types << type;
    }
    upgradeLines().previous(type, context, message);
}

// Looks the window up by title and sends to it from a worker thread, as another process would.
// This thread must keep processing events meanwhile: a plain wait() would stop the hall from
// handling anything until the worker had ended.
void sendFromAnotherThread(quint32 message, quint64 wParam) {
    QThread *thread = QThread::create([=] {
        const win::WindowHandle handle = win::WindowDirectory::findByTitle(kTitle);
        win::WindowDirectory::send(handle, message, wParam, 0, 10000);
    });
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    delete thread;
}

// The visible shadow dialogs except the hall itself, so a count of 1 means one dialog besides the
// main window. Dialogs that are closed but not yet deleted do not count.
QList<MorvShadowDialog *> openDialogs() {
    QList<MorvShadowDialog *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<MorvShadowDialog *>(w); d && !qobject_cast<MorvLudoraEx *>(w) && d->isVisible())
            found << d;
    return found;
}
} // namespace

// Runs real hall windows against a throwaway system root. What a hall finds is decided beforehand
// by what lies in the program directory: a linked libMorvane.so, a settings file, or nothing; each
// test therefore prepares the directory before it constructs the hall. Quitting is observed
// through loopResult, where 0 means the application quit and -1 that it kept running. Reports from
// the emulator library are imitated by posting MorvaneCallbackEvent to the hall.
class tst_MorvLudoraEx : public QObject {
    Q_OBJECT
private:
    // Replaced for each test and data row, so no settings, caches or links carry over.
    std::unique_ptr<TestSystemRoot> m_root;
    QString programDir() const { return m_root->path() + QStringLiteral("/program"); }
    // Links the chosen library under the one name used here, libMorvane.so. Call it before
    // constructing the hall.
    void useLibrary(const QString &path) {
        QVERIFY(QFile::link(path, programDir() + QStringLiteral("/libMorvane.so")));
    }

private slots:
    void init() {
        m_root = std::make_unique<TestSystemRoot>();
        // The directory has to exist before useLibrary can place a link in it.
        QVERIFY(QDir().mkpath(programDir()));
    }
    void cleanup() {
        // Dialogs left by a test that failed midway would be counted by openDialogs in the next
        // one. The list is a snapshot, so deleting while walking it is fine.
        for (MorvShadowDialog *d : openDialogs())
            delete d;
        m_root.reset();
    }

    void buildsTheFormAndRegistersTheWindow() {
        // Held by pointer so that the test can destroy the hall itself and check what is left
        // behind.
        auto hall = std::make_unique<MorvLudoraEx>(nullptr, programDir());
        QCOMPARE(MorvLudoraEx::instance(), hall.get());
        QCOMPARE(hall->windowTitle(), kTitle);
        QCOMPARE(hall->size(), QSize(1174, 778));
        QCOMPARE(hall->objectName(), QStringLiteral("MorvLudoraEx"));
        QCOMPARE(hall->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowSystemMenuHint),
                 Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
        // isVisibleTo asks whether the widget would show once the hall does. The hall is not shown
        // here, so isVisible would be false for every child and prove nothing.
        QVERIFY(!hall->findChild<QWidget *>("emuWidget")->isVisibleTo(hall.get()));
        QVERIFY(!hall->findChild<QWidget *>("updateEmuBtn")->isVisibleTo(hall.get()));
        QVERIFY(!hall->findChild<QWidget *>("feedbackBtn")->isVisibleTo(hall.get()));
        // The rest of the start-up follows at the event loop's first turn.
        QVERIFY(!hall->isStarted());
        // No event loop has turned since the construction, so the spy is in place before the
        // signal can come; wait() then runs the loop.
        QSignalSpy started(hall.get(), &MorvLudoraEx::started);
        QVERIFY(started.wait());
        QVERIFY(hall->isStarted());
        for (const char *dir : {"/xml", "/icon", "/cache", "/EmuDownloadedFiles"})
            QVERIFY2(QDir(programDir() + dir).exists(), dir);
        const win::WindowHandle handle = win::WindowDirectory::findByTitle(kTitle);
        QVERIFY(handle);
        QCOMPARE(win::WindowDirectory::entry(handle)->pid, QCoreApplication::applicationPid());
        // Destroying the hall must clear the instance, the event receiver and the directory entry,
        // or later lookups would reach a window that is gone.
        hall.reset();
        QCOMPARE(MorvLudoraEx::instance(), nullptr);
        QCOMPARE(morvaneEventReceiver(), nullptr);
        QCOMPARE(win::WindowDirectory::findByTitle(kTitle), win::WindowHandle(0));
    }

    // The usual answer, no update, is no warning: the terminal carries warnings.
    void noUpdateIsLoggedAsDebug() {
        LocalService service;
        QVERIFY(service.start());
        m_root->setServiceHost(service.host());
        QVERIFY(QFile::link(KX_PROGRAM_DIR "/libHalvex.so", programDir() + QStringLiteral("/libHalvex.so")));
        // The record is static and outlives a test, so it is emptied before the handler is
        // installed.
        upgradeLines().types.clear();
        upgradeLines().previous = qInstallMessageHandler(recordUpgradeLines);
        auto hall = std::make_unique<MorvLudoraEx>(nullptr, programDir());
        QList<QtMsgType> types;
        QDeadlineTimer deadline(kPeerWaitMs);
        while (types.isEmpty() && !deadline.hasExpired()) {
            // Waits without the lock, which is taken afterwards just to copy the list; holding it
            // here would block the thread that wants to log the answer.
            QTest::qWait(20);
            QMutexLocker lock(&upgradeLines().mutex);
            types = upgradeLines().types;
        }
        // The hall goes first, so that whatever it logs while ending still meets the recording
        // handler. The check below uses the copy.
        hall.reset();
        qInstallMessageHandler(upgradeLines().previous);
        QVERIFY2(!types.isEmpty(), "the upgrade check's answer was never logged");
        // Exactly one line, at debug level: a warning in its place, or next to it in the copy,
        // fails.
        QCOMPARE(types, QList<QtMsgType>{QtDebugMsg});
        const QVector<QJsonObject> requests = service.requests();
        // Shows that the service was really asked, and the logged line is not just the outcome of
        // a check that never reached it.
        QVERIFY(std::any_of(requests.begin(), requests.end(), [](const QJsonObject &r) {
            return r.value(QStringLiteral("path")).toString() == QLatin1String("/version/ajaxGetUpgradeInfo");
        }));
    }

    void escapeDoesNothing() {
        MorvLudoraEx hall(nullptr, programDir());
        hall.show();
        QVERIFY(waitForExposed(&hall));
        // Qt's QDialog rejects itself on Escape, which would hide the window; the hall has to
        // stay.
        QTest::keyClick(&hall, Qt::Key_Escape);
        QVERIFY(hall.isVisible());
    }

    void buttonsActOnReleaseEvenOffTheButton() {
        MorvLudoraEx hall(nullptr, programDir());
        hall.show();
        QVERIFY(waitForExposed(&hall));
        auto *minBtn = hall.findChild<QPushButton *>("minBtn");
        QTest::mousePress(minBtn, Qt::LeftButton);
        QVERIFY(hall.isVisible());
        // Dragging off the held button releases it: that already runs the slot.
        QMouseEvent off(QEvent::MouseMove, QPointF(-40, 60), minBtn->mapToGlobal(QPoint(-40, 60)), Qt::NoButton,
                        Qt::LeftButton, {});
        // sendEvent delivers before it returns, so the result can be checked without running the
        // event loop. The position (-40, 60) lies left of the button while the left button is
        // still held.
        QApplication::sendEvent(minBtn, &off);
        // No tray on the test's display: minimised, not hidden.
        QVERIFY(hall.isMinimized());
    }

    void messagesBringTheWindowBack_data() {
        QTest::addColumn<quint32>("message");
        QTest::newRow("3188 channel added") << quint32(3188);
        QTest::newRow("1025 second instance") << quint32(1025);
    }
    void messagesBringTheWindowBack() {
        QFETCH(quint32, message);
        MorvLudoraEx hall(nullptr, programDir());
        WAIT_VERIFY(hall.isStarted(), 5000);
        // Shown once and then hidden, so the message has to bring back an existing window and not
        // make its first show.
        hall.show();
        hall.hide(); // in the tray
        QVERIFY(!hall.isVisible());
        sendFromAnotherThread(message, 0);
        WAIT_VERIFY(hall.isVisible(), kWindowWaitMs);
        // The directory's own record of visibility is checked apart from the widget's, as other
        // processes look there. It may follow later, hence the second wait.
        WAIT_VERIFY(win::WindowDirectory::entry(win::WindowDirectory::findByTitle(kTitle))->visible, kWindowWaitMs);
    }

    void quitWithoutEmulatorEndsTheLoopAtOnce_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("library");
        // An empty library name means that no libMorvane.so is linked at all.
        QTest::newRow("quitApplication, no library") << "quit" << QString();
        QTest::newRow("system close command") << "syscommand" << QString();
        QTest::newRow("desktop close") << "close" << QString();
        QTest::newRow("library without EmulatorInstalled") << "quit" << PARTIAL_MORVANE;
        QTest::newRow("installed, library without ShutdownVm") << "quit" << PARTIAL_MORVANE_INSTALLED;
    }
    // Whatever the trigger, and whichever entry point the library lacks, there is no shut-down
    // report to wait for. The loop gets only a third of kShutdownWaitMs: a quit that sat out the
    // full wait would be cut off by the fallback and give -1 instead of 0.
    void quitWithoutEmulatorEndsTheLoopAtOnce() {
        QFETCH(QString, trigger);
        QFETCH(QString, library);
        if (!library.isEmpty())
            useLibrary(library);
        MorvLudoraEx hall(nullptr, programDir());
        hall.show();
        WAIT_VERIFY(hall.isStarted(), 5000);
        const int result = loopResult(
            [&] {
                if (trigger == "quit")
                    hall.quitApplication();
                else if (trigger == "syscommand")
                    sendFromAnotherThread(WM_SYSCOMMAND, SC_CLOSE);
                else
                    QCoreApplication::postEvent(&hall, new QCloseEvent);
            },
            MorvLudoraEx::kShutdownWaitMs / 3);
        QCOMPARE(result, 0);
        QVERIFY(!hall.isVisible());
    }

    void desktopCloseOfAHallOutOfSightQuits() {
        MorvLudoraEx hall(nullptr, programDir());
        // Out of sight: no first frame comes, and the start-up waits for it a while.
        hall.setUpdatesEnabled(false);
        hall.show();
        // There is deliberately no wait for isStarted() here: the close event may arrive while the
        // start-up is still pending, and it must quit all the same.
        const int result =
            loopResult([&] { QCoreApplication::postEvent(&hall, new QCloseEvent); }, MorvLudoraEx::kShutdownWaitMs / 3);
        QCOMPARE(result, 0);
        QVERIFY(!hall.isVisible());
    }

    void missingInstallEntryPointNeverBlocksTheQuit() {
        // A library that cannot install the emulator: the offered installer is in the cache.
        useLibrary(NO_EMULATOR_INSTALL_MORVANE);
        MorvLudoraEx hall(nullptr, programDir());
        WAIT_VERIFY(hall.isStarted(), 5000);
        QVERIFY(QDir().mkpath(programDir() + "/cache"));
        // The name joins the last part of the address and the version passed to onGetEmuInfoDone
        // below, "MorvCore" and "9.9.9".
        QFile installer(programDir() + "/cache/MorvCore_9.9.9");
        QVERIFY(installer.open(QIODevice::WriteOnly));
        installer.write("installer");
        installer.close();
        hall.onGetEmuInfoDone(QStringLiteral("http://127.0.0.1:9/MorvCore"), QString(), QStringLiteral("9.9.9"),
                              QString(), QString());
        auto *status = hall.findChild<QLabel *>("lb_emuwait");
        // Waits for either the failure text or the "installing" text. If the hall wrongly believes
        // an installation is running, the wait ends at once and the comparison below names the
        // text it showed.
        WAIT_VERIFY(status->text() == QStringLiteral("安装失败") ||
                        status->text() == QStringLiteral("正在安装必要组件"),
                    kWindowWaitMs);
        QCOMPARE(status->text(), QStringLiteral("安装失败"));
        // A failed installation must not count as one in progress, or the quit would wait for an
        // end that never comes.
        QCOMPARE(loopResult([&] { hall.quitApplication(); }, MorvLudoraEx::kShutdownWaitMs / 3), 0);
    }

    void unusableDownloadFolderFallsBackToTheProgramFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("root") << "/" << false;
        QTest::newRow("relative") << "downloads" << false;
        // "{root}" is filled in by the test itself: Qt Test calls the data function before init()
        // has made the root.
        QTest::newRow("a file") << "{root}/a-file" << false;
        QTest::newRow("below a missing folder") << "{root}/missing/downloads" << false;
        // Unlike the row above, only the last folder is missing here. The test does not create it,
        // yet expects it to exist afterwards, so the hall has to make it.
        QTest::newRow("a folder of the user's") << "{root}/games" << true;
    }
    void unusableDownloadFolderFallsBackToTheProgramFolder() {
        QFETCH(QString, folder);
        QFETCH(bool, kept);
        folder.replace(QStringLiteral("{root}"), m_root->path());
        // Present in every row, but only the "a file" row points the setting at it: a path that
        // exists and still cannot serve as a folder.
        QFile file(m_root->path() + "/a-file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QDir().mkpath(programDir() + "/xml"));
        QSettings ini(programDir() + "/xml/DefaultSetting.ini", QSettings::IniFormat);
        ini.setValue(QStringLiteral("/settings/installationPackagePath"), folder);
        // Forces the value to disk before the hall is constructed; QSettings would otherwise write
        // it at a time of its own.
        ini.sync();
        MorvLudoraEx hall(nullptr, programDir());
        WAIT_VERIFY(hall.isStarted(), 5000);
        const QString expected = kept ? folder : programDir() + QStringLiteral("/EmuDownloadedFiles");
        QCOMPARE(hall.downloadDir(), expected);
        QVERIFY(QFileInfo(expected).isDir());
    }

    void quitWaitsForTheShutdownReport() {
        useLibrary(SILENT_MORVANE);
        MorvLudoraEx hall(nullptr, programDir());
        // Stands in for the library's report that the machine has shut down, so the test decides
        // when it comes.
        auto shutdownDone = [&hall] {
            QCoreApplication::postEvent(&hall, new MorvaneCallbackEvent(morvane::ShutdownVmDone, 0, nullptr));
        };
        // The start-up's shut-down report does not quit.
        QCOMPARE(loopResult(shutdownDone, 200), -1);
        // Now the quit is requested but no report follows: the loop must still be running after a
        // second, with the window already hidden. Only the same report as before, arriving after
        // the request, ends it with 0.
        QCOMPARE(loopResult([&] { hall.quitApplication(); }, 1000), -1);
        QVERIFY(!hall.isVisible());
        QCOMPARE(loopResult(shutdownDone, MorvLudoraEx::kShutdownWaitMs / 3), 0);
    }

    void quitEndsWhenTheShutdownReportNeverComes() {
        useLibrary(SILENT_MORVANE);
        MorvLudoraEx hall(nullptr, programDir());
        // The fallback is three times the hall's own limit, so 0 can only mean that the hall gave
        // up waiting by itself.
        QCOMPARE(loopResult([&] { hall.quitApplication(); }, MorvLudoraEx::kShutdownWaitMs * 3), 0);
    }

    void secondStartWhileQuittingIsToldToWait() {
        useLibrary(SILENT_MORVANE);
        MorvLudoraEx hall(nullptr, programDir());
        QString notice;
        // Once the notice is up, the shut-down report arrives; the quit must still complete.
        QTimer watch;
        // Polling is needed because a modal notice runs its own event loop: the code that caused
        // it does not go on until the notice closes, but timers still fire.
        connect(&watch, &QTimer::timeout, [&] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                // Stopped first, so that the notice is read and the report posted only once.
                watch.stop();
                notice = dialog->findChild<QLabel *>("lb_content")->text();
                QCoreApplication::postEvent(&hall, new MorvaneCallbackEvent(morvane::ShutdownVmDone, 0, nullptr));
            }
        });
        watch.start(20);
        const int result = loopResult(
            [&] {
                hall.quitApplication();
                // Sent right after the quit request, while the hall is still waiting for the
                // report. The test never closes the notice, so the quit has to finish with it
                // open.
                sendFromAnotherThread(1025, 0);
            },
            MorvLudoraEx::kShutdownWaitMs / 3);
        QCOMPARE(notice, QStringLiteral("Kestrix助手正在退出，请稍后再试。"));
        QCOMPARE(result, 0);
        QVERIFY(!hall.isVisible());
    }

    void firstShowChecksTheEnvironmentOnce_data() {
        QTest::addColumn<bool>("startedFirst");
        QTest::newRow("shown at once: after the start-up that follows the first frame") << false;
        QTest::newRow("shown after the start-up") << true;
    }
    void firstShowChecksTheEnvironmentOnce() {
        QFETCH(bool, startedFirst);
        QFile control(m_root->path() + "/control.ini");
        QVERIFY(control.open(QIODevice::WriteOnly));
        // One section per library function, giving its result or delay. The file and both
        // environment variables are set up before the hall exists, so they are in place when the
        // library first looks.
        control.write("[Morv_NetFxInstalled]\nresult=1\n[Morv_ShutdownVm]\ndelay=0\n");
        control.close();
        const QString tracePath = m_root->path() + "/trace.jsonl";
        qputenv("KX_MORV_CONTROL", control.fileName().toUtf8());
        qputenv("KX_MORV_TRACE", tracePath.toUtf8());
        useLibrary(KX_PROGRAM_DIR "/libMorvane.so");
        // Counts the trace lines that record a call of Morv_ShutdownVm. A missing trace counts as
        // 0, and a line that is not JSON, such as the empty piece after the last line end, parses
        // to an empty object and adds nothing.
        auto shutdownCalls = [&] {
            int calls = 0;
            QFile trace(tracePath);
            if (trace.open(QIODevice::ReadOnly))
                for (const QByteArray &line : trace.readAll().split('\n')) {
                    const QJsonObject entry = QJsonDocument::fromJson(line).object();
                    calls += entry["kind"] == "call" && entry["name"] == "Morv_ShutdownVm";
                }
            return calls;
        };
        {
            // Without an emulator the machine does not start, and the hall says so.
            QTimer messages;
            // Closes whatever dialog appears, every 50 ms, so that no notice stays open across the
            // waits below.
            connect(&messages, &QTimer::timeout, this, [] {
                for (MorvShadowDialog *d : openDialogs())
                    d->close();
            });
            messages.start(50);
            MorvLudoraEx hall(nullptr, programDir());
            if (startedFirst)
                WAIT_VERIFY(hall.isStarted(), 5000);
            hall.show();
            // In both rows the first show leads to one call, whether the start-up has already
            // finished or is still to come.
            WAIT_COMPARE(shutdownCalls(), 1, kWindowWaitMs);
            hall.hide();
            hall.show();
            // A wrong second check would not show up at once in the trace; this gives it time to
            // appear before the count is compared.
            QTest::qWait(300);
            QCOMPARE(shutdownCalls(), 1);
        }
        qunsetenv("KX_MORV_CONTROL");
        qunsetenv("KX_MORV_TRACE");
    }

    void trayIconShowsTheWindowOnClicksOnly_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shown");
        QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }
    // The hall is never shown by the test, so if it is visible at the end, the tray's signal did
    // it.
    void trayIconShowsTheWindowOnClicksOnly() {
        QFETCH(int, reason);
        QFETCH(bool, shown);
        MorvLudoraEx hall(nullptr, programDir());
        WAIT_VERIFY(hall.isStarted(), 5000);
        auto *tray = hall.findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), kTitle);
        QCOMPARE(tray->contextMenu()->actions().value(0)->text(), QStringLiteral("退出大厅"));
        // Emitted by hand, since the test's display has no tray that could be clicked.
        emit tray->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(hall.isVisible(), shown);
    }

    // With the hall out of sight, the dialog may be the last window open, and Qt by default quits
    // when the last one closes. Here -1 is the wanted result: the loop was still running after 500
    // ms.
    void closingADialogWhileInTheTrayKeepsRunning() {
        MorvLudoraEx hall(nullptr, programDir());
        hall.show();
        hall.minApplication();
        const int result = loopResult(
            [&] {
                hall.showMessage(QStringLiteral("下载失败"), false);
                const auto dialogs = openDialogs();
                QCOMPARE(dialogs.size(), 1);
                QCOMPARE(dialogs[0]->findChild<QLabel *>("lb_content")->text(), QStringLiteral("下载失败"));
                QTest::mouseClick(dialogs[0]->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
            },
            500);
        QCOMPARE(result, -1);
        // The closed dialog must also go away, not just stop the loop from ending.
        WAIT_VERIFY(openDialogs().isEmpty(), kWindowWaitMs);
    }

    void messagesAreSuppressedWhileQuitting() {
        MorvLudoraEx hall(nullptr, programDir());
        QCOMPARE(loopResult([&] { hall.quitApplication(); }, 5000), 0);
        // The quit above has completed but the hall object still exists, as when a late network
        // failure reports in; no dialog may open then.
        hall.showMessage(QStringLiteral("网络连接失败"), false);
        QVERIFY(openDialogs().isEmpty());
    }

    void failedDownloadsThatComeTogetherWriteTheListOnce_data() {
        QTest::addColumn<bool>("quitAtOnce");
        QTest::newRow("written soon") << false;
        QTest::newRow("written at quit") << true;
    }
    void failedDownloadsThatComeTogetherWriteTheListOnce() {
        QFETCH(bool, quitAtOnce);
        auto hall = std::make_unique<MorvLudoraEx>(nullptr, programDir());
        WAIT_VERIFY(hall->isStarted(), 5000);
        // Copied while the hall exists, because one row destroys the hall before the file is read
        // for the last time.
        const QString list = hall->dataDir() + "/apkdb.xml";
        QList<MorvApkInfo *> downloading;
        for (int i = 0; i < 3; ++i) {
            auto *game = new MorvApkInfo;
            game->packagename = QStringLiteral("com.kestrix.failing.game%1").arg(i);
            // Not a state the start-up's pass takes up (it may come at any moment): only the
            // failures below change these records.
            game->state = ApkState::Installed;
            // The ids 901, 902 and 903 are what taskError gets below, so each failure has to find
            // its own record.
            game->dlidapk = 901 + i;
            hall->addApkInfo(game);
            downloading << game;
        }
        // Puts a first version of the list on disk, against which the later write can be told
        // apart.
        hall->saveApkDbSoon();
        // The number of records stored with state 10, the failed ones. It is -1 while the file
        // cannot be opened, so a list not yet written is not mistaken for one without failures.
        const auto failedInFile = [&list] {
            QFile file(list);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count("state=\"10\"") : -1;
        };
        // On its way to the disk, off the GUI thread.
        WAIT_VERIFY(!hall->apkDbSaveIsDue(), kWindowWaitMs);
        // From -1 to 0: the list is on disk and holds no failure yet.
        WAIT_COMPARE(failedInFile(), 0, kWindowWaitMs);
        // All three failures arrive without a turn of the event loop in between. The records
        // change at once, as checked next, while the file still shows 0.
        for (const MorvApkInfo *game : qAsConst(downloading))
            hall->taskError(game->dlidapk, QStringLiteral("404"), 404);
        for (const MorvApkInfo *game : qAsConst(downloading))
            QCOMPARE(game->state, qint32(ApkState::DownloadFailed));
        // Not one write per failure: the list is written once for all of them.
        QCOMPARE(failedInFile(), 0);
        // Destroying the hall must write the pending list; in the other row the hall lives on and
        // the delayed save does it.
        if (quitAtOnce)
            hall.reset();
        WAIT_COMPARE(failedInFile(), 3, kWindowWaitMs);
    }

    void closeAsksFirst_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("minimisedAfter");
        QTest::addColumn<bool>("saved");
        QTest::newRow("dialog closed: nothing changes") << "closeBtn" << false << false;
        // No tray on the test's display: to the taskbar.
        QTest::newRow("accepted: minimised and saved") << "yesBtn" << true << true;
    }
    void closeAsksFirst() {
        QFETCH(QString, button);
        QFETCH(bool, minimisedAfter);
        QFETCH(bool, saved);
        MorvLudoraEx hall(nullptr, programDir());
        // The test depends on both settings being on in a fresh hall: ask before closing, and
        // minimise instead of quitting.
        QVERIFY(hall.userSettings().quitConfirm);
        QVERIFY(hall.userSettings().minWhenClosed);
        hall.show();
        bool asked = false;
        // Queued beforehand because closeLudora does not return while its dialog is open; the
        // timer fires inside the dialog's own loop.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<MorvQuitDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            asked = true;
            QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        });
        hall.closeLudora();
        // Without this, a hall that never asked could still pass the row in which nothing changes.
        QVERIFY(asked);
        // Qt counts a minimised window as visible, so this holds in both rows and only isMinimized
        // tells them apart.
        QVERIFY(hall.isVisible());
        QCOMPARE(hall.isMinimized(), minimisedAfter);
        // The settings file appears only when the dialog was accepted; closing the dialog must not
        // write it.
        QCOMPARE(QFile::exists(hall.dataDir() + "/DefaultSetting.ini"), saved);
    }

    // 关闭 then 确定 with a settings file the user made read-only: the hall says the choice was not
    // saved, leaves the file as it was and quits.
    void closeWithSettingsThatCannotBeSavedSaysSo() {
        const QString file = programDir() + "/xml/DefaultSetting.ini";
        QVERIFY(QDir().mkpath(programDir() + "/xml"));
        {
            // The inner scope matters: the settings object writes the file when it is destroyed,
            // which must happen before the file is made read-only.
            QSettings ini(file, QSettings::IniFormat);
            ini.setValue("/settings/quitConfirm", true);
            ini.setValue("/settings/minWhenClosed", true);
        }
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        MorvLudoraEx hall(nullptr, programDir());
        hall.show();
        QString notice;
        QTimer watch;
        // Handles two modal windows in turn. In the quit dialog it picks quitting and confirms;
        // then it reads the text of the notice and rejects it, so that closeLudora can go on to
        // quit.
        connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<MorvQuitDialog *>(modal)) {
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("quitBtn"), Qt::LeftButton);
                QTest::mouseClick(dialog->findChild<QAbstractButton *>("yesBtn"), Qt::LeftButton);
            } else if (auto *box = qobject_cast<QDialog *>(modal); box && box->findChild<QLabel *>("lb_content")) {
                notice = box->findChild<QLabel *>("lb_content")->text();
                box->reject();
            }
        });
        watch.start(20);
        // The failed save must not stop the quit, so the loop still has to end with 0.
        QCOMPARE(loopResult([&] { hall.closeLudora(); }, kWindowWaitMs), 0);
        QVERIFY2(notice.contains("设置保存失败"), qPrintable(notice));
        // Read afresh from disk: the value is still the one written above, although the user chose
        // to quit instead.
        QVERIFY(QSettings(file, QSettings::IniFormat).value("/settings/minWhenClosed").toBool());
    }

    void emulatorEventsRearmTheSideBarFlags_data() {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<bool>("shake");
        QTest::addColumn<bool>("goBack");
        QTest::newRow("shake done") << int(morvane::ShakeDone) << true << true;
        QTest::newRow("go back done") << int(morvane::GoBackDone) << false << true;
        QTest::newRow("emulator installed, failed") << int(morvane::InstallEmulatorDone) << true << true;
        // A type the hall does not know must leave both flags alone.
        QTest::newRow("unknown type") << 42 << false << false;
    }
    void emulatorEventsRearmTheSideBarFlags() {
        QFETCH(int, eventType);
        QFETCH(bool, shake);
        QFETCH(bool, goBack);
        MorvLudoraEx hall(nullptr, programDir());
        // Both flags are shared globals, so they are cleared after the hall is built; whatever is
        // set later comes from the posted event.
        shakeReady = false;
        goBackReady = false;
        QCoreApplication::postEvent(&hall, new MorvaneCallbackEvent(eventType, 5, nullptr));
        // Delivers what is queued for the hall right away, without running the event loop, so the
        // flags can be compared on the next line.
        QCoreApplication::sendPostedEvents(&hall);
        QCOMPARE(shakeReady, shake);
        QCOMPARE(goBackReady, goBack);
    }
};

QTEST_MAIN(tst_MorvLudoraEx)
#include "tst_MorvLudoraEx.moc"
