// The hall window's own rules, with the emulator library for reading packages and the local
// service behind the store, but no virtual machine: the list's layout, package files dropped on
// the left panel, which store links are followed or picked, the store column, clicks on a row,
// the newer-versions reply, the settings button and the feedback button.
#include "HallWorld.h"
#include "MorvApkInfo.h"
#include "MorvChannelMsg.h"
#include "MorvGameListItem.h"
#include "MorvLudoraEx.h"
#include "MorvStoreLink.h"
#include "MorvWebEngineView.h"
#include "MorvaneCallbackEvent.h"
#include "ResidentMemory.h"
#include "WindowWait.h"

#include <win/widgets/SystemLanguage.h>

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebFrame>
#include <QtTest>
#include <memory>

namespace {

// The name is what follows the last dot, so "com.kestrix.first" is named "first". The result is a
// raw pointer: tests that give it to addApkInfo leave it to the hall, while records that only
// stand in for a service reply are kept in a unique_ptr by the test. A server id of 0 stands for a
// game the store has no page for.
MorvApkInfo *record(const QString &package, int serverId = 0, int versionCode = 1) {
    auto *game = new MorvApkInfo;
    game->packagename = package;
    game->name = package.section(QLatin1Char('.'), -1);
    game->serverid = serverId;
    game->versioncode = versionCode;
    return game;
}

// Whether the hall has painted its first frame.
class FirstFrame : public QObject {
public:
    // Watches the hall from outside, so the hall needs no hook of its own. Install it before
    // show(), or the first paint can be missed.
    explicit FirstFrame(QWidget *hall) : m_hall(hall) { hall->installEventFilter(this); }
    bool painted = false;

protected:
    // The flag is set as the paint event is about to be delivered, just before the hall handles
    // it. Returning false lets the event go on to the hall, which would stay unpainted otherwise.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_hall && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QObject *m_hall;
};

} // namespace

// One HallWorld serves the whole run, while init() and cleanup() give each data row a hall of its
// own. Qt Test runs the slots in the order they are declared, so what a test leaves in the world,
// such as settings, control file or translations, is met by those after it.
class tst_HallWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<HallWorld> m_world;
    // Declared after the world, and so destroyed before it: the hall works in the world's program
    // folder and talks to its service.
    std::unique_ptr<MorvLudoraEx> m_hall;
    // A shown hall starts a machine that is not there and says so.
    std::unique_ptr<DialogResponder> m_messages;

    // Looks a widget up by its object name anywhere below the hall. An unknown name gives null,
    // which the callers use unchecked, so renaming a widget in the form breaks the tests that name
    // it here.
    template <typename T> T *child(const char *name) const { return m_hall->findChild<T *>(QLatin1String(name)); }
    QListWidget *list() const { return child<QListWidget>("gameListWidget"); }
    MorvWebEngineView *storeView() const { return m_hall->findChild<MorvWebEngineView *>(); }
    // Counts what the service has logged for one path. Where a test expects a new request, or
    // none, it takes the count first and compares with that, not with zero.
    int storeRequests(const QString &path) const { return m_world->service().requestsTo(path).size(); }
    // The page the store shows or is loading.
    QUrl storePage() const { return storeView()->page()->mainFrame()->requestedUrl(); }
    QUrl homePage() const {
        QUrl home = MorvStoreLink::homePage(m_world->service().host());
        if (home.path().isEmpty())
            home.setPath(QStringLiteral("/")); // as the engine writes it
        return home;
    }
    QUrl gamePage(int serverId) const { return MorvStoreLink::gamePage(m_world->service().host(), serverId); }
    // Plays a whole drag by sending the events straight to the left panel, with no real pointer.
    // The panel must accept the entering drag whatever it carries, even an empty list; which files
    // are taken is settled at the drop. The drag events only point to the mime data, so it is
    // deleted after both are handled.
    void drop(const QList<QUrl> &urls) {
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        QWidget *left = child<QWidget>("LeftWidget");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(left, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(left, &dropped);
        delete mime;
    }

    // A new hall, shown or not, once its start-up reply has come: that reply re-drives every
    // listed game, so a test's own games come after it.
    bool newHall(bool shown) {
        // The old hall goes first. Until make_unique has returned, m_hall is null, and the counter
        // below ignores any reply that arrives meanwhile.
        m_hall.reset();
        // Counted from the new hall's start-up on: the catalogue client outlives a hall, and the
        // answer to the last hall's request may come late on a busy machine.
        int startupReplies = 0;
        // Connected before the hall exists, so that a quick reply is not missed. A reply counts
        // only if the hall is started at that moment.
        const QMetaObject::Connection counting =
            connect(MorvChannelMsg::instance(), &MorvChannelMsg::onGetPackageByIdsDone, this,
                    [this, &startupReplies] { startupReplies += m_hall && m_hall->isStarted() ? 1 : 0; });
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        bool ready = true;
        if (shown) {
            // A shown hall gets the standard settings written again just before show(), after it
            // was constructed.
            m_world->writeSettings();
            m_hall->show();
            ready = waitForExposed(m_hall.get());
        }
        // An unshown hall starts too, so both kinds are waited for in the same way: first the
        // start, then at least one reply counted after it.
        ready = ready && QTest::qWaitFor([this] { return m_hall->isStarted(); }, kLong) &&
                QTest::qWaitFor([&startupReplies] { return startupReplies > 0; }, kLong);
        // The lambda holds a reference to the local counter, and the catalogue client lives on
        // after this call. A connection left in place would write to a dead variable at the next
        // reply.
        disconnect(counting);
        return ready;
    }

private slots:
    void initTestCase() {
        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
        m_world->writeSettings();
        // No emulator here: the upgrade service is down, so a shown hall fetches none.
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n");
        // The fault is set once and stays for the whole run, so halls shown by later tests meet it
        // as well.
        QVERIFY(m_world->service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0}));
        // Kept for the whole run, since every test that shows a hall can raise this message box,
        // and a modal box nobody answers would hold up the test.
        m_messages = std::make_unique<DialogResponder>(QStringLiteral("MorvMsgDialog"), QStringLiteral("yesBtn"));
    }
    void init() {
        // The list file has to go before the hall is constructed. Games saved by an earlier test
        // could be listed again otherwise, and tests that count rows, such as listLayout, expect
        // an empty list.
        QFile::remove(m_world->programDir() + QStringLiteral("/xml/apkdb.xml"));
        m_world->service().clearLog();
        QVERIFY(newHall(false));
    }
    void cleanup() {
        // The hall is destroyed first, so that it is no longer at work when the control file goes
        // back to its usual content and the remaining message boxes are closed.
        m_hall.reset();
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n");
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String("MorvMsgDialog"))
                w->close();
    }
    void cleanupTestCase() {
        // The responder goes before the world; the hall is gone already, as cleanup() ran after
        // the last test.
        m_messages.reset();
        m_world.reset();
    }

    // A row is 113 high, so three rows give 339 and four give 452. The list begins at 130, or at
    // 190 below the emulator box, and grows to 560 or 500 at most: six rows would need 678 and get
    // 560, five under the box would need 565 and get 500. The button follows the list's end, 130 +
    // 339 = 469, until the list is full and it stays at 695. It narrows from 270 to 256 one row
    // later than the list fills up: at seven rows, or six with the box.
    void listLayout_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("emulatorBox");
        QTest::addColumn<QRect>("listGeometry");
        QTest::addColumn<int>("buttonTop");
        QTest::addColumn<int>("buttonWidth");
        QTest::newRow("empty") << 0 << false << QRect(6, 130, 270, 0) << 130 << 270;
        QTest::newRow("three") << 3 << false << QRect(6, 130, 270, 339) << 469 << 270;
        QTest::newRow("six") << 6 << false << QRect(6, 130, 270, 560) << 695 << 270;
        QTest::newRow("seven") << 7 << false << QRect(6, 130, 270, 560) << 695 << 256;
        QTest::newRow("four, box shown") << 4 << true << QRect(6, 190, 270, 452) << 642 << 270;
        QTest::newRow("five, box shown") << 5 << true << QRect(6, 190, 270, 500) << 695 << 270;
        QTest::newRow("six, box shown") << 6 << true << QRect(6, 190, 270, 500) << 695 << 256;
    }
    void listLayout() {
        QFETCH(int, rows);
        QFETCH(bool, emulatorBox);
        QFETCH(QRect, listGeometry);
        QFETCH(int, buttonTop);
        QFETCH(int, buttonWidth);
        // Set explicitly in both cases, so that the expected list top of 130 or 190 does not
        // depend on how a new hall shows the box.
        child<QWidget>("emuWidget")->setVisible(emulatorBox);
        for (int i = 0; i < rows; ++i)
            m_hall->addApkInfo(record(QStringLiteral("com.kestrix.layout.game%1").arg(i)));
        // Asked for by hand because with no rows nothing is added that could bring the layout up
        // to date with the box.
        m_hall->adjustGameListLayout();
        QCOMPARE(list()->count(), rows);
        QCOMPARE(list()->geometry(), listGeometry);
        const QRect button = child<QPushButton>("openApkBtn")->geometry();
        QCOMPARE(button, QRect(6, buttonTop, buttonWidth, 68));
    }

    // Adding puts a game in at row 0, so the one added last is read back from there. The row's
    // height of 113 is the step that the heights in listLayout are built on.
    void newestGameIsOnTop() {
        m_hall->addApkInfo(record(QStringLiteral("com.kestrix.first")));
        m_hall->addApkInfo(record(QStringLiteral("com.kestrix.second")));
        auto *top = qobject_cast<MorvGameListItem *>(list()->itemWidget(list()->item(0)));
        QCOMPARE(top->apkInfo()->packagename, QStringLiteral("com.kestrix.second"));
        QCOMPARE(list()->item(0)->sizeHint(), QSize(270, 113));
    }

    // The suffix is compared with case, so "GAME.APK" is refused. That file and the one named
    // "game" are copies of a real package, so it is the name alone that rules them out. A file of
    // another kind in the same drop is passed over and does not spoil the package next to it.
    void droppedFiles_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("added");
        QTest::newRow("package") << QStringList{"game.apk"} << true;
        QTest::newRow("text, then package") << QStringList{"notes.txt", "game.apk"} << true;
        QTest::newRow("upper-case suffix") << QStringList{"GAME.APK"} << false;
        QTest::newRow("no suffix") << QStringList{"game"} << false;
        QTest::newRow("nothing") << QStringList() << false;
    }
    void droppedFiles() {
        QFETCH(QStringList, names);
        QFETCH(bool, added);
        // Has to live until the end of the test: the game's source is a path inside this folder.
        QTemporaryDir folder;
        QList<QUrl> urls;
        for (const QString &name : names) {
            const QString path = folder.filePath(name);
            // A text file is just created empty; anything else is a copy of a package the service
            // offers, so the hall can read it.
            QVERIFY(name.endsWith(QLatin1String(".txt")) ? QFile(path).open(QIODevice::WriteOnly)
                                                         : QFile::copy(m_world->servedPackagePath(kBlocks), path));
            urls << QUrl::fromLocalFile(path);
        }
        drop(urls);
        // The game is looked up by the package name, which the file name "game.apk" does not
        // contain: it has to come out of the package itself.
        const MorvApkInfo *game = m_hall->findApkByPackage(kBlocks);
        QCOMPARE(bool(game), added);
        if (game) {
            // The package is used where it lies and is not copied into the hall's folders. It
            // stays queued because no machine runs that could install it.
            QCOMPARE(game->localSource, folder.filePath(QStringLiteral("game.apk")));
            QCOMPARE(game->state, qint32(ApkState::InstallQueued));
            QVERIFY(HallWorld::rowOf(*m_hall, kBlocks));
        }
    }

    // "followed" is the answer given to the web engine, "picked" the package the hall is expected
    // to list afterwards. A game link is never followed, not even when it is picked: the hall
    // takes the game over and the page stays where it is.
    void storeLinks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("source"); // {store}: the store's own origin
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QString>("picked");
        const QString game = QStringLiteral("#{\"id\":\"4\",\"package_name\":\"com.kestrix.sample.racer\","
                                            "\"downurl\":\"http://127.0.0.1:9/racer.apk\",\"md5\":\"AB\"}");
        const QString store = QStringLiteral("{store}");
        // Ordinary web addresses and javascript links are followed, and the row with another
        // source shows that plain web addresses do not depend on the page they come from. Game
        // links do.
        QTest::newRow("http") << "http://example.com/a" << store << true << QString();
        QTest::newRow("https") << "https://example.com/a" << store << true << QString();
        QTest::newRow("javascript") << "javascript:void(0)" << store << true << QString();
        QTest::newRow("http from elsewhere") << "http://example.com/a"
                                             << "http://example.com" << true << QString();
        QTest::newRow("file") << "file:///etc/passwd" << store << false << QString();
        QTest::newRow("ftp") << "ftp://example.com/a" << store << false << QString();
        QTest::newRow("mailto") << "mailto:a@example.com" << store << false << QString();
        QTest::newRow("about") << "about:blank" << store << false << QString();
        QTest::newRow("game link") << "morv://game_open" + game << store << false << "com.kestrix.sample.racer";
        QTest::newRow("other host") << "morv://game_info" + game << store << false << QString();
        // Host names compare as QUrl gives them, in lower case.
        QTest::newRow("host in capitals") << "morv://GAME_OPEN" + game << store << false << "com.kestrix.sample.racer";
        // The fragment is valid JSON here, but an array and not an object, so it describes no
        // game.
        QTest::newRow("no object") << "morv://game_open#[1,2]" << store << false << QString();
        QTest::newRow("path in the package")
            << "morv://game_open#{\"id\":\"4\",\"package_name\":\"../x\"}" << store << false << QString();
        // Only the store's own pages hand games over.
        QTest::newRow("game link from another host")
            << "morv://game_open" + game << "http://example.com" << false << QString();
        QTest::newRow("game link from another port")
            << "morv://game_open" + game << "http://127.0.0.1:9" << false << QString();
        // The same host under another scheme is another origin. Scheme, host and port all have to
        // match the store's, as this row and the two before it show.
        QTest::newRow("game link over https") << "morv://game_open" + game << "https://{host}" << false << QString();
        QTest::newRow("game link of unknown source") << "morv://game_open" + game << QString() << false << QString();
        // A description no longer than a game's record can be, and one past it (JSON allows the blanks).
        const auto padded = [&game](int length) {
            return QStringLiteral("morv://game_open") + game + QString(length - (game.size() - 1), QLatin1Char(' '));
        };
        QTest::newRow("description at the longest")
            << padded(MorvStoreLink::kMaxFragmentLength) << store << false << "com.kestrix.sample.racer";
        QTest::newRow("description past the longest")
            << padded(MorvStoreLink::kMaxFragmentLength + 1) << store << false << QString();
    }
    void storeLinks() {
        QFETCH(QString, url);
        QFETCH(QString, source);
        QFETCH(bool, followed);
        QFETCH(QString, picked);
        // This replacement must come first, because it puts in a "{host}" that the next one fills
        // with the service's address. An empty source stays empty.
        source.replace(QStringLiteral("{store}"), QStringLiteral("http://{host}"));
        source.replace(QStringLiteral("{host}"), m_world->service().host());
        // Taken before the link is handled, so that the checks below see only the request this
        // link causes.
        const int counted = storeRequests(QStringLiteral("/index/ajaxDown"));
        QCOMPARE(m_hall->acceptNavigation(QUrl(url), QUrl(source)), followed);
        // Lets work the hall has put off to the event loop run before the list is looked at.
        QCoreApplication::processEvents();
        const MorvApkInfo *game = m_hall->findApkByPackage(QStringLiteral("com.kestrix.sample.racer"));
        QCOMPARE(bool(game), !picked.isEmpty());
        if (game) {
            // The id comes as the string "4" in the link and must arrive as a number.
            QCOMPARE(game->serverid, 4);
            QCOMPARE(game->md5, QStringLiteral("AB"));
            QCOMPARE(game->serverSource, QStringLiteral("http://127.0.0.1:9/racer.apk"));
            QVERIFY(HallWorld::rowOf(*m_hall, game->packagename));
            // A picked game is reported to the service exactly once, by its server id. The request
            // travels through the local service, so it has to be waited for.
            WAIT_COMPARE(storeRequests(QStringLiteral("/index/ajaxDown")), counted + 1, kLong);
            QCOMPARE(m_world->service().requestsTo(QStringLiteral("/index/ajaxDown")).constLast()["query"].toString(),
                     QStringLiteral("id=4"));
        } else {
            // That no request is made can only be seen by giving a wrong one time to arrive.
            QTest::qWait(100);
            QCOMPARE(storeRequests(QStringLiteral("/index/ajaxDown")), counted);
        }
    }

    // A store link of 10 MB is refused with little held: it is neither parsed nor logged.
    void hugeStoreLinkIsRefusedWithLittleHeld() {
        const QString link = QStringLiteral("morv://game_open#{\"id\":\"4\",\"package_name\":\"%1\",\"name\":\"%2\"}")
                                 .arg(kRacer, QString(10 << 20, QLatin1Char('x')));
        // Built before the first measurement, so the memory of the link and of its QUrl is part of
        // the starting figure and only what the hall adds is counted.
        const QUrl url(link);
        const int counted = storeRequests(QStringLiteral("/index/ajaxDown"));
        // Building the strings has driven the peak up already. Without the reset, VmHWM would show
        // that older peak and not the one reached in acceptNavigation.
        QVERIFY(ResidentMemory::resetPeak());
        const qint64 residentBefore = ResidentMemory::statusKiB("VmRSS");
        QVERIFY(!m_hall->acceptNavigation(url, QUrl(QStringLiteral("http://") + m_world->service().host())));
        // The link's own fragment, taken once: 20 MiB as UTF-16.
        const qint64 grown = ResidentMemory::statusKiB("VmHWM") - residentBefore;
        // The bound is 32 << 10 = 32768 KiB, or 32 MiB. One copy of the fragment takes 20 MiB and
        // fits, two would take 40 MiB and fail, so a second copy made for parsing or for the log
        // is noticed.
        QVERIFY2(grown < 32 << 10, qPrintable(QStringLiteral("resident grew by %1 KiB").arg(grown)));
        QCoreApplication::processEvents();
        QVERIFY(!m_hall->findApkByPackage(kRacer));
        QTest::qWait(100);
        QCOMPARE(storeRequests(QStringLiteral("/index/ajaxDown")), counted);
    }

    // A game link clicked while the shown hall has not yet started up (its click handled before the
    // deferred start-up runs) is taken up once it has: listed once, its download under way.
    void storeLinkBeforeTheStartUpWaitsForIt() {
        m_hall.reset();
        // newHall() is no use here, as it returns only after the start. Nothing between show() and
        // acceptNavigation() may run the event loop, or the hall could start before the link
        // arrives.
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        m_hall->show();
        QVERIFY(!m_hall->isStarted());
        const QString link = QStringLiteral("morv://game_open#{\"id\":\"4\",\"package_name\":\"%1\","
                                            "\"downurl\":\"http://127.0.0.1:9/racer.apk\",\"md5\":\"AB\"}")
                                 .arg(kRacer);
        // The link is judged at once and answered like any other game link; only the taking up of
        // the game waits.
        QVERIFY(!m_hall->acceptNavigation(QUrl(link), QUrl(QStringLiteral("http://") + m_world->service().host())));
        WAIT_VERIFY(m_hall->isStarted(), kLong);
        WAIT_VERIFY(m_hall->findApkByPackage(kRacer), kLong);
        const MorvApkInfo *game = m_hall->findApkByPackage(kRacer);
        QCOMPARE(game->serverid, 4);
        // The download can have failed already by the time it is looked at, so both states prove
        // that it was begun.
        QVERIFY2(game->state == ApkState::Downloading || game->state == ApkState::DownloadFailed,
                 qPrintable(QString::number(game->state)));
        // Being held back and then taken up must not list the game twice.
        QCOMPARE(list()->count(), 1);
    }

    // The rest of the start-up follows the shown hall's first frame (how long it waits for the store
    // page after that is the case of the page's own wait).
    void startUpFollowsTheShownStorePage() {
        m_hall.reset();
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        // Installed before show(), so the very first paint is seen.
        FirstFrame frame(m_hall.get());
        bool afterTheFirstFrame = false;
        int startupReplies = 0;
        // The flag is copied at the moment the signal is sent. Looking at frame.painted after the
        // wait would prove nothing, since the hall may well have painted by then even if it
        // started too early.
        const QMetaObject::Connection atStart =
            connect(m_hall.get(), &MorvLudoraEx::started, this, [&] { afterTheFirstFrame = frame.painted; });
        const QMetaObject::Connection replies =
            connect(MorvChannelMsg::instance(), &MorvChannelMsg::onGetPackageByIdsDone, this,
                    [this, &startupReplies] { startupReplies += m_hall->isStarted() ? 1 : 0; });
        m_hall->show();
        WAIT_VERIFY(m_hall->isStarted(), kLong);
        // Both connections write to locals of this test and have to be cut before it returns.
        disconnect(atStart);
        QVERIFY(afterTheFirstFrame);
        // Its start-up reply, left to come late, would re-drive the games of the next test's hall.
        WAIT_VERIFY(startupReplies > 0, kLong);
        disconnect(replies);
    }

    // The link names a game the list already has, with the same server id but other addresses. The
    // record has no md5 of its own, so an "AB" taken from the link would show, and a dlidapk of 0
    // means that no download was begun.
    void foreignLinkLeavesAListedGameAlone() {
        MorvApkInfo *game = record(QStringLiteral("com.kestrix.sample.racer"), 4);
        game->serverSource = QStringLiteral("http://store/racer.apk");
        game->icon = QStringLiteral("http://store/racer.png");
        game->state = ApkState::DownloadFailed;
        m_hall->addApkInfo(game);
        const QString link =
            QStringLiteral("morv://game_open#{\"id\":\"4\",\"package_name\":\"com.kestrix.sample.racer\","
                           "\"downurl\":\"http://elsewhere/racer.apk\",\"icon\":\"http://elsewhere/"
                           "racer.png\",\"md5\":\"AB\"}");
        QVERIFY(!m_hall->acceptNavigation(QUrl(link), QUrl(QStringLiteral("http://elsewhere"))));
        QCoreApplication::processEvents();
        QCOMPARE(game->serverSource, QStringLiteral("http://store/racer.apk"));
        QCOMPARE(game->icon, QStringLiteral("http://store/racer.png"));
        QCOMPARE(game->md5, QString());
        QCOMPARE(game->state, qint32(ApkState::DownloadFailed));
        QCOMPARE(game->dlidapk, 0);
    }

    void lateEmulatorEventsReachOnlyTheirGame() {
        MorvApkInfo *gone = record(kBlocks, 0, 2);
        m_hall->addApkInfo(gone);
        // Has to be read before removeApkInfo(), after which the record must not be touched. The
        // test only passes it on and never looks behind it.
        void *context = gone->eventContext();
        m_hall->removeApkInfo(gone);
        // The new record may well take the old one's place in memory.
        MorvApkInfo *again = record(kBlocks, 0, 2);
        m_hall->addApkInfo(again);
        // Set to a state that the event would change, so that a wrong hit shows as Installed.
        again->state = ApkState::InstallFailed;
        // The event names a game that is no longer listed. As a new record may lie at the same
        // address, the context must tell the two apart by more than the address, or the new game
        // would be taken for installed.
        QCoreApplication::postEvent(m_hall.get(), new MorvaneCallbackEvent(morvane::InstallApkDone, 0, context));
        QCoreApplication::processEvents();
        QCOMPARE(again->state, qint32(ApkState::InstallFailed));
        // The same event with the new record's own context does take effect, which shows that the
        // first one was ignored for its context and not for some other reason.
        QCoreApplication::postEvent(m_hall.get(),
                                    new MorvaneCallbackEvent(morvane::InstallApkDone, 0, again->eventContext()));
        QCoreApplication::processEvents();
        QCOMPARE(again->state, qint32(ApkState::Installed));
    }

    // The hall is never shown here, so visibility is asked relative to the hall with
    // isVisibleTo(). The store column is 1174 - 294 = 880 wide; height and position stay the same
    // when it opens and closes.
    void storeColumnOpensAndCloses() {
        m_hall->move(40, 30);
        QCOMPARE(m_hall->size(), QSize(1174, 778));
        QVERIFY(storeView()->isVisibleTo(m_hall.get()));
        // The first load of the home page has to be through, or it could replace the game page
        // loaded next.
        WAIT_COMPARE(storePage(), homePage(), kLong);
        auto *toggle = child<QPushButton>("openStoreBtn");
        // Closing by the toggle takes the store back to its home page; opening loads nothing.
        storeView()->load(gamePage(3));
        WAIT_COMPARE(storePage(), gamePage(3), kLong);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(m_hall->size(), QSize(294, 778));
        QCOMPARE(m_hall->pos(), QPoint(40, 30));
        QVERIFY(!child<QWidget>("StoreWidget")->isVisibleTo(m_hall.get()));
        QVERIFY(!storeView()->isVisibleTo(m_hall.get()));
        WAIT_COMPARE(storePage(), homePage(), kLong);
        // Loaded while the store is closed. If opening loaded the home page, the wait for page 4
        // would fail.
        storeView()->load(gamePage(4));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(m_hall->size(), QSize(1174, 778));
        QVERIFY(storeView()->isVisibleTo(m_hall.get()));
        WAIT_COMPARE(storePage(), gamePage(4), kLong);
        // So does the close button, also when the store is closed already.
        for (int i = 0; i < 2; ++i) {
            storeView()->load(gamePage(5 + i));
            WAIT_COMPARE(storePage(), gamePage(5 + i), kLong);
            QTest::mouseClick(child<QPushButton>("storeCloseBtn"), Qt::LeftButton);
            QCOMPARE(m_hall->size(), QSize(294, 778));
            WAIT_COMPARE(storePage(), homePage(), kLong);
        }
    }

    void launchBeforeTheMachineIsReady() {
        // The wait dialog covers the launch until its result arrives. The machine is down, so the
        // launch fails, and as the emulator does not have the game it is installed again, quietly.
        MorvApkInfo *game = record(kBlocks, 0, 2);
        // The quiet installation needs a package to work from, and this one is on disk already.
        game->localSource = m_world->servedPackagePath(kBlocks);
        m_hall->addApkInfo(game);
        DialogResponder wait(QStringLiteral("MorvWaitDialog"), QStringLiteral("noSuchButton"));
        m_hall->launchApk(game);
        // The dialog must have been up during launchApk() and be gone when it returns, so the call
        // comes back only once the result is in.
        QVERIFY(wait.shown > 0);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(game->state, qint32(ApkState::InstallQueued));
        const QVector<QJsonObject> launched = m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchApp"));
        QVERIFY(!launched.isEmpty());
        QVERIFY(launched.constLast()["code"].toInt() != 0);
    }

    void homeButtonLoadsTheHomePage() {
        // Starts from a game page, so that a wrong jump to the home page can be seen.
        storeView()->load(gamePage(3));
        WAIT_COMPARE(storePage(), gamePage(3), kLong);
        // The slot from another sender does nothing.
        m_hall->onNavigateBtnPressed();
        QTest::qWait(200);
        QCOMPARE(storePage(), gamePage(3));
        QTest::mouseClick(child<QPushButton>("webGameHomeBtn"), Qt::LeftButton);
        WAIT_COMPARE(storePage(), homePage(), kLong);
    }

    void clickedRowOpensItsStorePage_data() {
        QTest::addColumn<int>("serverId");
        // A page no other test loads: a load an earlier test left in flight cannot be counted here.
        QTest::newRow("catalogue game") << 9;
        QTest::newRow("local game") << 0;
    }
    void clickedRowOpensItsStorePage() {
        QFETCH(int, serverId);
        m_hall->addApkInfo(record(QStringLiteral("com.kestrix.clicked"), serverId));
        // Closed first, so that a click which opens the store is seen in the width: 294 before,
        // 1174 after.
        m_hall->closeGameStore();
        m_hall->show();
        QVERIFY(waitForExposed(m_hall.get()));
        const QRect row = list()->visualItemRect(list()->item(0));
        // Item views receive mouse events through their viewport, and visualItemRect() is in the
        // viewport's coordinates as well.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(120, 10));
        // A server id of 0 means there is no store page: the store stays closed and nothing is
        // asked of the service.
        if (serverId == 0) {
            QTest::qWait(200);
            QCOMPARE(m_hall->size(), QSize(294, 778));
            QCOMPARE(storeRequests(QStringLiteral("/detail/0")), 0);
            return;
        }
        QCOMPARE(m_hall->size(), QSize(1174, 778));
        WAIT_COMPARE(storeRequests(QStringLiteral("/detail/9")), 1, kLong);
        QCOMPARE(m_world->service().requestsTo(QStringLiteral("/detail/9")).at(0)["query"].toString(),
                 QStringLiteral("client=1"));
    }

    // Drives the reply slot directly, with records made up here, and then follows an offered
    // update up to the start of its download.
    void newerVersionsReply() {
        // Games loaded from the list file get their rows with the reply, failed or not.
        MorvApkInfo *current = record(QStringLiteral("com.kestrix.current"), 1, 12);
        MorvApkInfo *outdated = record(QStringLiteral("com.kestrix.outdated"), 2, 3);
        m_hall->addApkInfo(current);
        m_hall->addApkInfo(outdated);
        // The slot reads these records and leaves them to the caller, so they are freed here at
        // the end of the test.
        const std::unique_ptr<MorvApkInfo> sameVersion(record(QStringLiteral("com.kestrix.current"), 1, 12));
        const std::unique_ptr<MorvApkInfo> newer(record(QStringLiteral("com.kestrix.outdated"), 2, 4));
        newer->md5 = QStringLiteral("ABCDEF");
        newer->serverSource = QStringLiteral("http://store/outdated-4.apk");
        newer->icon = QStringLiteral("http://store/outdated.png");
        newer->version = QStringLiteral("4.0");
        m_hall->onGetPackageByIdsDone({sameVersion.get(), newer.get()}, true, QString());
        // Version 12 against 12 means up to date, 3 against 4 an update. The offered version then
        // takes the place of the old one in the listed record, together with its md5, address and
        // icon, and the next download goes by those.
        QCOMPARE(current->state, qint32(ApkState::Installed));
        QCOMPARE(outdated->state, qint32(ApkState::UpdateAvailable));
        QCOMPARE(outdated->versioncode, 4);
        QCOMPARE(outdated->version, QStringLiteral("4.0"));
        QCOMPARE(outdated->md5, QStringLiteral("ABCDEF"));
        QCOMPARE(outdated->serverSource, QStringLiteral("http://store/outdated-4.apk"));
        QCOMPARE(outdated->icon, QStringLiteral("http://store/outdated.png"));
        // One row per game, whatever came first.
        QCOMPARE(list()->count(), 2);
        QCOMPARE(HallWorld::rowOf(*m_hall, QStringLiteral("com.kestrix.outdated"))
                     ->findChild<QPushButton *>(QStringLiteral("startBtn"))
                     ->text(),
                 QStringLiteral("更新游戏"));

        // A failed reply must not add rows either, even though it carries a game here.
        m_hall->onGetPackageByIdsDone({newer.get()}, false, QStringLiteral("network"));
        QCOMPARE(list()->count(), 2);

        // The update button drops the old package and icon and downloads the newer version.
        const QString oldPackage = m_world->downloadDir() + QStringLiteral("/com.kestrix.outdated.apk");
        const QString icon = m_world->programDir() + QStringLiteral("/icon/com.kestrix.outdated");
        // Two empty files stand in for what an earlier download would have left, so that their
        // removal can be observed.
        for (const QString &path : {oldPackage, icon}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        outdated->localSource = oldPackage;
        QTest::mouseClick(HallWorld::rowOf(*m_hall, QStringLiteral("com.kestrix.outdated"))
                              ->findChild<QPushButton *>(QStringLiteral("startBtn")),
                          Qt::LeftButton);
        QCOMPARE(outdated->state, qint32(ApkState::Downloading));
        QVERIFY(!QFile::exists(oldPackage));
        QVERIFY(!QFile::exists(icon));
        QVERIFY(outdated->dlidapk != 0);
    }

    void lateNewerVersionsReplyLeavesBusyGamesAlone() {
        // The machine runs (it says so), and an install and a launch stay under way.
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n[Morv_LaunchVm]\nresult=-2\n"
                              "[Morv_InstallApk]\ndelay=600000\n[Morv_LaunchApp]\ndelay=600000\n");
        // The trace also holds calls made by earlier tests, so calls are compared with the counts
        // taken now.
        const auto calls = [this](const char *name) {
            return m_world->trace(QStringLiteral("call"), QLatin1String(name)).size();
        };
        const int installs = calls("Morv_InstallApk");
        const int launches = calls("Morv_LaunchApp");
        MorvApkInfo *installing = m_hall->addApkFromLocalFile(m_world->servedPackagePath(kBlocks), false, false);
        QVERIFY(installing);
        MorvApkInfo *running = record(kRacer, 4);
        running->activity = QStringLiteral("com.kestrix.sample.racer.MainActivity");
        m_hall->addApkInfo(running);
        m_hall->show();
        // Once the machine is ready the queued install starts.
        WAIT_COMPARE(installing->state, qint32(ApkState::Installing), 20000);
        m_hall->launchApk(running);
        QCOMPARE(running->state, qint32(ApkState::Running));
        QCOMPARE(calls("Morv_LaunchApp"), launches + 1);

        // The newer-versions reply, long after the start.
        m_hall->onGetPackageByIdsDone({}, false, QStringLiteral("late"));
        // Gives work the reply may have set off time to run, so that a second install or a changed
        // state would show in the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(installing->state, qint32(ApkState::Installing));
        QCOMPARE(running->state, qint32(ApkState::Running));
        // One call in all, the one made when the machine became ready: the reply did not start the
        // install again. The running game's start button stays hidden for the same reason.
        QCOMPARE(calls("Morv_InstallApk"), installs + 1);
        QVERIFY(HallWorld::rowOf(*m_hall, kRacer)->findChild<QPushButton *>(QStringLiteral("startBtn"))->isHidden());
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n");
    }

    void closingWithoutATrayKeepsTheHallAtHand_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("close button, minimise to the tray") << "closeBtn";
        QTest::newRow("minimise button") << "minBtn";
    }
    void closingWithoutATrayKeepsTheHallAtHand() {
        QFETCH(QString, button);
        // A precondition, not a result: both rows are about a display on which a hall hidden to
        // the tray could not be brought back.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // no tray host on the test's display
        // The setting is written while no hall exists, so the next one finds it in the file when
        // it is constructed.
        m_hall.reset();
        QSettings(m_world->programDir() + QStringLiteral("/xml/DefaultSetting.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("/settings/minWhenClosed"), true);
        QVERIFY(newHall(true));
        QTest::mouseClick(child<QPushButton>(qPrintable(button)), Qt::LeftButton);
        // On the taskbar, not gone.
        QVERIFY(m_hall->isVisible());
        QVERIFY(m_hall->isMinimized());
        // Brought back as from the tray or a second start.
        m_hall->nativeMessage(1025, 0, 0);
        QVERIFY(m_hall->isVisible());
        QVERIFY(!m_hall->isMinimized());
    }

    void closingThePlayerBringsTheHallBackWhateverTheEmulatorSays() {
        // The hall hides when a game starts; no machine runs, so the emulator stops nothing.
        m_hall.reset();
        QSettings(m_world->programDir() + QStringLiteral("/xml/DefaultSetting.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("/settings/hideWhenGameStartUp"), true);
        QVERIFY(newHall(true));
        MorvApkInfo *game = record(kRacer, 4);
        m_hall->addApkInfo(game);
        // This event carries no context, only the package name, so the game has to be listed
        // before the event is delivered. It stands in for the emulator's word that the game has
        // started.
        QCoreApplication::postEvent(m_hall.get(), new MorvaneCallbackEvent(morvane::LaunchAppDone, 0, nullptr, kRacer));
        WAIT_VERIFY(visibleTopLevel(QStringLiteral("GamePlayer")), kLong);
        QCOMPARE(game->state, qint32(ApkState::Running));
        // Either way of getting out of the player's way counts, hidden or minimised.
        QVERIFY(!m_hall->isVisible() || m_hall->isMinimized());

        QWidget *player = visibleTopLevel(QStringLiteral("GamePlayer"));
        QTest::mouseClick(player->findChild<QWidget *>(QStringLiteral("Titlebar"))
                              ->findChild<QPushButton *>(QStringLiteral("closeBtn")),
                          Qt::LeftButton);
        QVERIFY(!player->isVisible());
        QVERIFY(m_hall->isVisible());
        QVERIFY(!m_hall->isMinimized());
        // The game goes back to Installed and gets its start button back on the closing of the
        // player alone, as no emulator is there to confirm that the game has stopped.
        QCOMPARE(game->state, qint32(ApkState::Installed));
        auto *start = HallWorld::rowOf(*m_hall, kRacer)->findChild<QPushButton *>(QStringLiteral("startBtn"));
        QVERIFY(!start->isHidden());
        QCOMPARE(start->text(), QStringLiteral("开始游戏"));
    }

    void settingsButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("taken");
        QTest::newRow("accepted") << "okBtn" << true;
        QTest::newRow("cancelled") << "cancelBtn" << false;
    }
    void settingsButton() {
        QFETCH(QString, button);
        QFETCH(bool, taken);
        const QString file = m_world->programDir() + QStringLiteral("/xml/DefaultSetting.ini");
        // Opens the file anew for each look, so it tells what was stored and not what the hall
        // holds in memory. The key with or without a leading slash is the same one to QSettings.
        const auto hideOnStart = [&file] {
            return QSettings(file, QSettings::IniFormat).value(QStringLiteral("settings/hideWhenGameStartUp")).toBool();
        };
        // If the setting were on already, the accepted row would prove nothing.
        QVERIFY(!hideOnStart());
        // The user picks "minimise when a game starts", then leaves by the button.
        QTimer::singleShot(0, this, [&button] {
            QWidget *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == QLatin1String("MorvSettingsDialog"))
                    dialog = w;
            QVERIFY(dialog);
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("radioBtn_mini")), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(button), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>("setBtn"), Qt::LeftButton);
        // The setting must agree in both places, in the running hall and in the file. After a
        // cancel neither may have changed, although the radio button was clicked.
        QCOMPARE(m_hall->userSettings().hideWhenGameStartUp, taken);
        QCOMPARE(hideOnStart(), taken);
        // Puts the standard settings back, as the accepted row has changed the file that later
        // halls read.
        m_world->writeSettings();
    }

    void feedbackButton_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("web page") << "http://127.0.0.1:9/group" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
    }
    void feedbackButton() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        // A new hall hides the button until the hall information from the service shows it.
        m_hall.reset();
        // Made by hand because newHall() waits for the start, by which time the button may be
        // showing already.
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        auto *button = child<QPushButton>("feedbackBtn");
        QVERIFY(!button->isVisibleTo(m_hall.get()));
        WAIT_VERIFY(button->isVisibleTo(m_hall.get()), kLong);
        // Called only after the service's own information has arrived, which would replace the
        // link of this test if it came later.
        m_hall->onGetLudoraInfoDone(link, QStringLiteral("612345678"));
        UrlCatcher browser;
        // Both schemes are caught, so no real browser or viewer opens, and a local file wrongly
        // handed over would be recorded just as a web page is.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        QTest::mouseClick(button, Qt::LeftButton);
        // Taken out before the comparison, which can leave the test early, and before the catcher
        // they point to goes out of scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(browser.opened, opened ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    }

    // As KX.exe starts it, under the C locale of the tests: the APK file dialog speaks the
    // system's language, its title is the hall's own. Last: the translations stay installed.
    void apkFileDialogInTheSystemLanguage() {
        win::useSystemLanguage();
        QString title;
        QMap<QString, QString> texts;
        // The file dialog is modal, so click() does not return while it is open. The timer looks
        // every 20 ms until the dialog is there, then reads its texts and rejects it, which lets
        // click() return.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            title = dialog->windowTitle();
            // Parts are found by the object names in Qt's own file dialog. One that is missing
            // leaves its text empty, so the comparison below fails with a clear message.
            for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                if (const auto *label = dialog->findChild<QLabel *>(QLatin1String(name)))
                    texts.insert(QLatin1String(name), label->text());
            if (const auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))) {
                texts.insert(QStringLiteral("open"), buttons->button(QDialogButtonBox::Open)->text());
                texts.insert(QStringLiteral("cancel"), buttons->button(QDialogButtonBox::Cancel)->text());
            }
            dialog->reject();
        });
        poll.start(20);
        child<QPushButton>("openApkBtn")->click();
        QCOMPARE(title, QStringLiteral("Open apk"));
        QCOMPARE(texts.value(QStringLiteral("lookInLabel")), QStringLiteral("查找范围："));
        QCOMPARE(texts.value(QStringLiteral("fileNameLabel")), QStringLiteral("文件名称(&N)："));
        QCOMPARE(texts.value(QStringLiteral("fileTypeLabel")), QStringLiteral("文件类型："));
        QCOMPARE(texts.value(QStringLiteral("open")), QStringLiteral("打开(&O)"));
        QCOMPARE(texts.value(QStringLiteral("cancel")), QStringLiteral("取消"));
    }
};

// The widgets need the full QApplication that this macro sets up. The moc file is included after
// it because the test class is declared in this source file and not in a header.
QTEST_MAIN(tst_HallWindow)
#include "tst_HallWindow.moc"
