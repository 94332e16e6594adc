// The store: the game a morv://game_open link describes, and the store view on the service's
// store pages (the channel cookie, clicked links going to the delegate, new windows going to
// the system browser, no context menu).
#include "HallWorld.h"
#include "MorvApkInfo.h"
#include "MorvStoreLink.h"
#include "MorvWebBrowserDelegate.h"
#include "MorvWebEnginePage.h"
#include "MorvWebEngineView.h"
#include "TestEnvironment.h"
#include "TestHttp.h"
#include "TestWait.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Channel value that init() hands to createStore(). The service should then see it in the Cookie
// header as KX_SOURCE=src_store_77.
const QByteArray kSource = "src_store_77";

// Delegate that writes down each question before answering it. An entry in asked and the entry at
// the same index in sources belong to the same navigation, and refused ones are recorded too.
struct RecordingDelegate : MorvWebBrowserDelegate {
    std::function<bool(const QUrl &)> decide = [](const QUrl &url) { return url.scheme() == QLatin1String("http"); };
    QList<QUrl> asked;
    QList<QUrl> sources;
    bool acceptNavigation(const QUrl &url, const QUrl &source) override {
        asked << url;
        sources << source;
        return decide(url);
    }
};

// Reads the file anew on each call. A file that can't be opened, or that holds no JSON array,
// gives an empty array, which the samplePackage(2) check in initTestCase() turns into a failure.
QJsonArray sampleApks() {
    QFile file(QStringLiteral(KX_PROGRAM_DIR "/service-data/apks/apks.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

// The newest sample of package, as the catalogue numbers the games.
QJsonObject newestSample(const QString &package) {
    // A missing versionCode reads as 0, so the empty object loses to the first match. On a tie the
    // later entry wins: versions 3, 8, 8 give the second 8. A package that isn't in the list
    // leaves the object empty.
    QJsonObject newest;
    for (const QJsonValue &value : sampleApks()) {
        const QJsonObject apk = value.toObject();
        if (apk.value(QStringLiteral("package")).toString() == package &&
            apk.value(QStringLiteral("versionCode")).toInt() >= newest.value(QStringLiteral("versionCode")).toInt())
            newest = apk;
    }
    return newest;
}

// Numbers the packages from 1 in the order they first appear: for entries a, b, a, package a is 1
// and b is 2. Later versions of a package don't take a number. A number out of range gives an
// empty string, because value() doesn't assert.
QString samplePackage(int serverId) {
    QStringList packages;
    for (const QJsonValue &value : sampleApks()) {
        const QString package = value.toObject().value(QStringLiteral("package")).toString();
        if (!packages.contains(package))
            packages << package;
    }
    return packages.value(serverId - 1);
}

} // namespace

// One local service runs for the whole class, while init() and cleanup() give each test a new
// window, view and delegate state and an empty request log. Tests can therefore compare exact
// counts of requests and delegate questions.
class tst_Store : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSystemRoot> m_root;
    // Started once, in initTestCase(). init() clears its log, so requests found there belong to
    // the current test.
    std::unique_ptr<LocalService> m_service;
    // Parent of the store view, so resetting it in cleanup() deletes the view as well.
    std::unique_ptr<QWidget> m_window;
    // The view is given this member's address. init() assigns to it in place, so the address stays
    // the same from test to test.
    RecordingDelegate m_delegate;
    // Not owned here: m_window deletes it as its child. Valid from init() to cleanup().
    MorvWebEngineView *m_view = nullptr;
    // Directory the service serves: the copied samples under apks, and the pages written by
    // writePage().
    QTemporaryDir m_served;

    QWebFrame *frame() const { return m_view->page()->mainFrame(); }
    QString host() const { return m_service->host(); }
    // Same server and port under another host name. Origins are compared by name, so a page loaded
    // from here is foreign to the store although the same process serves it.
    QString foreignHost() const { return QStringLiteral("localhost:%1").arg(m_service->port()); }
    // A failing QVERIFY here returns from this helper only. The test is marked as failed, but the
    // caller carries on.
    void writePage(const QString &name, const QString &html) {
        QFile page(m_served.filePath(name));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(html.toUtf8());
    }
    // The engine shows the home page with its root path.
    QUrl homeShown() const { return QUrl(QStringLiteral("http://%1/").arg(host())); }

    // The spy is attached before start() runs, so the signal can't be missed. wait() needs a
    // signal that arrives after it is called, so start() must only set off a load that finishes in
    // the event loop. A timeout and a load reported as failed both give false.
    bool waitForLoad(const std::function<void()> &start) {
        QSignalSpy finished(m_view, &QWebView::loadFinished);
        start();
        return finished.wait(15000) && finished.last().at(0).toBool();
    }
    // A real click in the middle of the element, after the pointer moved over it.
    void click(const QString &selector) { clickIn(frame(), selector); }
    // Mouse events go to the view, so the element's centre has to be turned from its frame's
    // contents into view coordinates. If the selector finds nothing, only this helper returns; the
    // caller then usually fails on its next wait.
    void clickIn(QWebFrame *in, const QString &selector) {
        QWebElement element = in->findFirstElement(selector);
        QVERIFY2(!element.isNull(), qPrintable(selector));
        // Must come before the geometry and scroll positions are read, since it changes the
        // scrolling. It brings the element into the visible part, where a click can reach it.
        element.evaluateJavaScript(QStringLiteral("this.scrollIntoView(false)"));
        // Position within the frame's visible part: contents coordinates less the frame's own
        // scrolling.
        QPoint centre = element.geometry().center() - in->scrollPosition();
        // Each step outwards adds the frame's place in its parent and takes off the parent's
        // scrolling. With nothing scrolled, a centre of (40, 20) in a frame at (8, 30) becomes
        // (48, 50). For the main frame the loop doesn't run.
        for (QWebFrame *f = in; f->parentFrame(); f = f->parentFrame())
            centre += f->geometry().topLeft() - f->parentFrame()->scrollPosition();
        QTest::mouseMove(m_view, centre);
        QTest::mouseClick(m_view, Qt::LeftButton, {}, centre);
    }
    // Gives one entry for each logged request, with an empty string where no cookie was sent, so
    // the size of the list also counts the requests to path.
    QStringList cookiesSentTo(const QString &path) const {
        QStringList cookies;
        for (const QJsonObject &request : m_service->requestsTo(path))
            cookies << request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Cookie")).toString();
        return cookies;
    }

private slots:
    // Fills the served directory and starts the service before any test runs. Only the JSON and
    // PNG samples are copied, because the tests look at the download addresses but never fetch a
    // package.
    void initTestCase() {
        m_root = std::make_unique<TestSystemRoot>();
        const QDir samples(QStringLiteral(KX_PROGRAM_DIR "/service-data/apks"));
        const QString apks = m_served.filePath(QStringLiteral("apks"));
        QVERIFY(QDir().mkpath(apks));
        for (const QString &name : samples.entryList({QStringLiteral("*.json"), QStringLiteral("*.png")}, QDir::Files))
            QVERIFY(QFile::copy(samples.filePath(name), QDir(apks).filePath(name)));
        m_service = std::make_unique<LocalService>(m_served.path(), m_root->deploymentIni());
        QVERIFY(m_service->start());
        // Tests look up packages 1 and 2 by name. Without this check, an unreadable or too short
        // sample list would let them compare against empty strings.
        QVERIFY(!samplePackage(2).isEmpty());
        // A store page framing a page of another origin (same server, other host name), and a
        // page that opens new windows over links of several schemes.
        const QString game = QStringLiteral("morv://game_open#{&quot;id&quot;:&quot;2&quot;,&quot;package_name&quot;:"
                                            "&quot;com.kestrix.foreign&quot;}");
        // The quotes in the game link are written as character entities so that they don't end the
        // href attribute; the HTML parser turns them back into quotes. The first placeholder takes
        // the link, the second the foreign host.
        writePage(QStringLiteral("framed.html"),
                  QStringLiteral("<html><body><a id=\"own\" href=\"%1\">own</a><br><iframe width=\"600\" "
                                 "height=\"300\" src=\"http://%2/foreign.html\"></iframe></body></html>")
                      .arg(game, foreignHost()));
        // The first link navigates the frame itself, the other two aim at the store's top frame.
        // The last also drops the referrer, so the clicked page can't be told from that header.
        writePage(QStringLiteral("foreign.html"),
                  QStringLiteral("<html><body><a id=\"plain\" href=\"%1\">plain</a><br>"
                                 "<a id=\"top\" target=\"_top\" href=\"%1\">top</a><br>"
                                 "<a id=\"top-noreferrer\" target=\"_top\" rel=\"noreferrer\" href=\"%1\">top, no "
                                 "referrer</a></body></html>")
                      .arg(game));
        // The script opens about:blank and cancels the link's own navigation. The window is thus
        // asked for while the pointer rests on a file or custom link, and neither address is a web
        // page.
        const QString opener = QStringLiteral("onclick=\"window.open('about:blank'); return false;\"");
        writePage(QStringLiteral("windows.html"),
                  QStringLiteral("<html><body><a id=\"web\" href=\"/group\" target=\"_blank\">web</a><br>"
                                 "<a id=\"file\" href=\"file:///etc/passwd\" %1>file</a><br>"
                                 "<a id=\"custom\" href=\"kxcustom://run?x=1\" %1>custom</a></body></html>")
                      .arg(opener));
    }
    // The order matters: the delegate is reset before the view can ask it anything, and the log is
    // cleared before createStore(), so the request for the home page is still in it when the test
    // starts.
    void init() {
        m_delegate = RecordingDelegate();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1174, 778);
        m_window->show();
        m_service->clearLog();
        m_view = MorvWebEngineView::createStore(m_window.get(), &m_delegate, MorvStoreLink::homePage(host()), kSource);
        // Attaching the spy after createStore() is early enough because the load finishes in the
        // event loop, which first runs in wait().
        QSignalSpy loaded(m_view, &QWebView::loadFinished);
        QVERIFY(loaded.wait(15000));
        QVERIFY(loaded.last().at(0).toBool());
    }
    // Deletes the view along with its window. The tests that count top-level widgets rely on no
    // window being left over from an earlier test.
    void cleanup() {
        m_window.reset();
        m_view = nullptr;
    }

    // The home page is built without a trailing slash, which is why tests compare the shown
    // address with homeShown() instead. The client=1 of a game page is what makes the service
    // offer morv links; see storePagesForAPlainBrowser().
    void addresses() {
        QCOMPARE(MorvStoreLink::homePage(QStringLiteral("127.0.0.1:8123")).toString(),
                 QStringLiteral("http://127.0.0.1:8123"));
        QCOMPARE(MorvStoreLink::gamePage(QStringLiteral("store.example:81"), 42).toString(),
                 QStringLiteral("http://store.example:81/detail/42?client=1"));
    }

    // For rows with valid set to false the remaining columns are only fillers, as the test returns
    // before comparing them.
    void gameFromFragment_data() {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("serverId");
        QTest::addColumn<int>("versionCode");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QString>("downurl");

        const QString all = QStringLiteral(
            "{\"id\":\"17\",\"package_name\":\"com.kestrix.a\",\"package_versionName\":\"1.2\",\"package_versionCode\":"
            "\"8\","
            "\"name\":\"星际 "
            "舰队\",\"downurl\":\"http://h/a.apk\",\"icon\":\"http://h/a.png\",\"md5\":\"ABCDEF\",\"extra\":[1]}");
        // The unknown key "extra", whose value isn't even a string, must not make the description
        // invalid.
        QTest::newRow("all strings") << all << true << 17 << 8 << "ABCDEF"
                                     << "http://h/a.apk";
        // The doubled backslash puts a JSON escape into the fragment, and the parser reads it as
        // A, giving "Ab".
        QTest::newRow("unicode escapes") << QStringLiteral(
                                                "{\"id\":\"5\",\"package_name\":\"a_1.b2\",\"md5\":\"\\u0041b\"}")
                                         << true << 5 << 0 << "Ab" << QString();
        // Only JSON strings are read: the bare number 17 gives 0, not 17. The game stays valid,
        // since its package name is good.
        QTest::newRow("numbers read as nothing")
            << QStringLiteral("{\"id\":17,\"package_name\":\"com.kestrix.a\",\"package_versionCode\":8,\"md5\":null}")
            << true << 0 << 0 << QString() << QString();
        QTest::newRow("no downurl, no md5") << QStringLiteral("{\"id\":\"3\",\"package_name\":\"com.kestrix.a\"}")
                                            << true << 3 << 0 << QString() << QString();
        // The whole string must be a decimal number. "0x10" gives 0 rather than 16, and "7a" gives
        // 0 rather than 7.
        QTest::newRow("non-decimal numbers")
            << QStringLiteral("{\"id\":\"0x10\",\"package_name\":\"a.b\",\"package_versionCode\":\"7a\"}") << true << 0
            << 0 << QString() << QString();
        // Refused, in turn: nothing at all, values that aren't objects, a cut-off object, a
        // missing or empty package name, names containing path parts, a name that isn't a string,
        // and a name with an empty part between dots.
        for (const char *bad :
             {"", "[]", "\"com.kestrix.a\"", "{\"package_name\":\"com.kestrix.a\"", "{}", "{\"package_name\":\"\"}",
              "{\"package_name\":\"../../etc\"}", "{\"package_name\":\"com/kestrix\"}",
              "{\"package_name\":[\"com.kestrix.a\"]}", "{\"package_name\":\"com..a\"}"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << false << 0 << 0 << QString() << QString();
        // As an element name of the download list it would make the list unreadable.
        QTest::newRow("package name over 4 KiB")
            << QStringLiteral("{\"id\":\"3\",\"package_name\":\"com.%1\"}").arg(QString(5000, 'a')) << false << 0 << 0
            << QString() << QString();
        // No longer than a game's record can be, and past it (JSON allows the blanks).
        const QString game = QStringLiteral("{\"id\":\"3\",\"package_name\":\"com.kestrix.a\"}");
        // The description has 41 characters, so kMaxFragmentLength - 41 blanks bring it to exactly
        // the limit, which is still accepted. The next row has one blank more and is refused.
        QTest::newRow("description at the longest")
            << game + QString(MorvStoreLink::kMaxFragmentLength - game.size(), QLatin1Char(' ')) << true << 3 << 0
            << QString() << QString();
        QTest::newRow("description past the longest")
            << game + QString(MorvStoreLink::kMaxFragmentLength + 1 - game.size(), QLatin1Char(' ')) << false << 0 << 0
            << QString() << QString();
    }
    // The caller owns the returned record, hence the unique_ptr; a refused description gives null.
    void gameFromFragment() {
        QFETCH(QString, fragment);
        QFETCH(bool, valid);
        QFETCH(int, serverId);
        QFETCH(int, versionCode);
        QFETCH(QString, md5);
        QFETCH(QString, downurl);
        std::unique_ptr<MorvApkInfo> game(MorvStoreLink::gameFromFragment(fragment));
        QCOMPARE(bool(game), valid);
        if (!game)
            return;
        QCOMPARE(game->serverid, serverId);
        QCOMPARE(game->versioncode, versionCode);
        QCOMPARE(game->md5, md5);
        QCOMPARE(game->serverSource, downurl);
        // These three don't come from the link, so they are the same for each valid row.
        QCOMPARE(game->dlidapk, 0);
        QCOMPARE(game->dlidicon, 0);
        QCOMPARE(game->state, qint32(ApkState::Installed));
    }

    // Escaped quotes, non-ASCII text and an address with its own query must come through
    // unchanged. The description also contains activity and size, which aren't taken over into the
    // record.
    void gameFromFragmentReadsEveryKey() {
        std::unique_ptr<MorvApkInfo> game(MorvStoreLink::gameFromFragment(QStringLiteral(
            "{\"id\":\"17\",\"package_name\":\"com.kestrix.a\",\"package_versionName\":\"1.2 "
            "beta\",\"package_versionCode\":\"8\","
            "\"name\":\"星际 "
            "\\\"舰队\\\"\",\"downurl\":\"http://h/a.apk?x=1&y=2\",\"icon\":\"http://h/a.png\",\"md5\":\"ab\","
            "\"activity\":\"com.kestrix.a.Main\",\"size\":\"99\"}")));
        QVERIFY(game);
        QCOMPARE(game->packagename, QStringLiteral("com.kestrix.a"));
        QCOMPARE(game->version, QStringLiteral("1.2 beta"));
        QCOMPARE(game->name, QStringLiteral("星际 \"舰队\""));
        QCOMPARE(game->serverSource, QStringLiteral("http://h/a.apk?x=1&y=2"));
        QCOMPARE(game->icon, QStringLiteral("http://h/a.png"));
        // Keys the link does not carry keep the record's initial values.
        QCOMPARE(game->activity, QString());
        QCOMPARE(game->size, 0u);
    }

    void pagesCarryTheChannelCookie() {
        QCOMPARE(m_view->parentWidget(), m_window.get());
        // Fits the 1174 by 778 window from init(): 287 + 880 = 1167 and 60 + 711 = 771, which
        // leaves 7 pixels at the right and at the bottom.
        QCOMPARE(m_view->geometry(), QRect(287, 60, 880, 711));
        QVERIFY(m_view->isVisible());
        QVERIFY(qobject_cast<MorvWebEnginePage *>(m_view->page()));
        const QString cookie = QStringLiteral("KX_SOURCE=") + QString::fromLatin1(kSource);
        // Comparing the whole list shows that the home page was requested just once and that this
        // first request already had the cookie.
        QCOMPARE(cookiesSentTo(QStringLiteral("/")), QStringList{cookie});
        // The icons of the page too.
        const QString icon = QStringLiteral("/apks/%1.png").arg(samplePackage(1));
        WAIT_VERIFY(!cookiesSentTo(icon).isEmpty(), kLong);
        QCOMPARE(cookiesSentTo(icon).constFirst(), cookie);
    }

    // The default delegate refuses the morv link, so the click must leave its question with the
    // delegate and nothing else. The expected fields are taken from the sample list, which also
    // checks that the page offers the newest version.
    void clickedGameLinkGoesToTheDelegateAndTheStoreStays() {
        // Attached before the click, so that a load the click wrongly starts would be counted.
        QSignalSpy started(m_view, &QWebView::loadStarted);
        click(QStringLiteral("#get-2"));
        WAIT_COMPARE(m_delegate.asked.size(), 1, kLong);
        const QUrl link = m_delegate.asked.constFirst();
        QVERIFY2(MorvStoreLink::sameOrigin(m_delegate.sources.constFirst(), MorvStoreLink::homePage(host())),
                 qPrintable(m_delegate.sources.constFirst().toString()));
        QCOMPARE(link.scheme(), QStringLiteral("morv"));
        QCOMPARE(link.host(QUrl::FullyDecoded), QStringLiteral("game_open"));

        std::unique_ptr<MorvApkInfo> game(MorvStoreLink::gameFromFragment(link.fragment()));
        QVERIFY(game);
        const QJsonObject sample = newestSample(samplePackage(2));
        QCOMPARE(game->serverid, 2);
        QCOMPARE(game->packagename, samplePackage(2));
        QCOMPARE(game->name, sample.value(QStringLiteral("label")).toString());
        QCOMPARE(game->versioncode, sample.value(QStringLiteral("versionCode")).toInt());
        QCOMPARE(game->version, sample.value(QStringLiteral("versionName")).toString());
        QCOMPARE(game->md5, sample.value(QStringLiteral("md5")).toString());
        QCOMPARE(game->serverSource,
                 QStringLiteral("http://%1/apks/%2").arg(host(), sample.value(QStringLiteral("file")).toString()));
        QCOMPARE(game->icon,
                 QStringLiteral("http://%1/apks/%2").arg(host(), sample.value(QStringLiteral("icon")).toString()));
        QCOMPARE(game->dlidapk, 0);
        QCOMPARE(game->dlidicon, 0);

        // That no load starts can only be seen by giving one time to begin.
        QTest::qWait(200);
        QCOMPARE(started.size(), 0);
        QCOMPARE(m_view->url(), homeShown());
    }

    // Two clicks, two questions: the first link is http and is accepted, so the detail page loads;
    // the second is the game link, found at index 1 of asked.
    void detailPageOffersTheGame() {
        QVERIFY(waitForLoad([this] { click(QStringLiteral("#open-1")); }));
        QCOMPARE(m_delegate.asked.size(), 1);
        QCOMPARE(m_view->url(), MorvStoreLink::gamePage(host(), 1));
        QCOMPARE(cookiesSentTo(QStringLiteral("/detail/1")).size(), 1);

        click(QStringLiteral("#download"));
        WAIT_COMPARE(m_delegate.asked.size(), 2, kLong);
        std::unique_ptr<MorvApkInfo> game(MorvStoreLink::gameFromFragment(m_delegate.asked.at(1).fragment()));
        QVERIFY(game);
        QCOMPARE(game->serverid, 1);
        QCOMPARE(game->packagename, samplePackage(1));
    }

    // Covers a script's navigation, a reload and a step back. The script comes first because
    // back() needs a history entry to return to.
    void navigationsThatAreNotClicksAreNotAsked() {
        QVERIFY(
            waitForLoad([this] { frame()->evaluateJavaScript(QStringLiteral("location.href='/detail/3?client=1'")); }));
        QCOMPARE(m_view->url(), MorvStoreLink::gamePage(host(), 3));
        QVERIFY(waitForLoad([this] { m_view->reload(); }));
        QVERIFY(waitForLoad([this] { m_view->back(); }));
        QVERIFY(m_delegate.asked.isEmpty());
    }

    // Here even http links are refused, unlike with the default delegate. The service's log shows
    // that the refused page was not requested, beyond merely not being shown.
    void refusedClickStaysAndAcceptedClickLoads() {
        m_delegate.decide = [](const QUrl &) { return false; };
        click(QStringLiteral("#open-3"));
        WAIT_COMPARE(m_delegate.asked.size(), 1, kLong);
        QTest::qWait(200);
        QCOMPARE(m_view->url(), homeShown());
        QVERIFY(m_service->requestsTo(QStringLiteral("/detail/3")).isEmpty());
    }

    // With no delegate to ask, the click must load the page by itself. The recording delegate
    // still exists, and its empty list shows that it is no longer consulted.
    void pageWithoutDelegateFollowsLinks() {
        static_cast<MorvWebEnginePage *>(m_view->page())->setDelegate(nullptr);
        QVERIFY(waitForLoad([this] { click(QStringLiteral("#open-2")); }));
        QCOMPARE(m_view->url(), MorvStoreLink::gamePage(host(), 2));
        QVERIFY(m_delegate.asked.isEmpty());
    }

    void newWindowGoesToTheSystemBrowser() {
        UrlCatcher browser;
        // Catches the address inside the test, so no real browser is started. The view's own loads
        // don't pass through QDesktopServices and aren't affected.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QVERIFY(waitForLoad([this] { m_view->load(MorvStoreLink::gamePage(host(), 1)); }));
        click(QStringLiteral("#group"));
        WAIT_COMPARE(browser.opened.size(), 1, kLong);
        // Done before the comparisons, since a failing one returns from the test and would leave
        // the handler registered.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(browser.opened.constFirst(), QUrl(QStringLiteral("http://%1/group").arg(host())));
        QCOMPARE(m_view->url(), MorvStoreLink::gamePage(host(), 1));
        QTest::qWait(100);
        // Only m_window may remain; a window opened by the program itself would be a second
        // top-level widget.
        QCOMPARE(QApplication::topLevelWidgets().size(), 1);
    }

    void linkSourceIsThePageOfTheClick_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("inChildFrame");
        QTest::addColumn<bool>("fromTheStore");
        QTest::newRow("store's own link") << "#own" << false << true;
        QTest::newRow("link in a foreign frame") << "#plain" << true << false;
        QTest::newRow("foreign frame aiming at the top") << "#top" << true << false;
        QTest::newRow("the same without referrer") << "#top-noreferrer" << true << false;
    }
    // The source handed to the delegate must be the page that holds the link, not the frame the
    // link aims at. For "#top" the store's own frame would navigate, yet the source has to be the
    // foreign page.
    void linkSourceIsThePageOfTheClick() {
        QFETCH(QString, selector);
        QFETCH(bool, inChildFrame);
        QFETCH(bool, fromTheStore);
        m_delegate.decide = [](const QUrl &url) { return url.scheme() != QLatin1String("morv"); };
        QVERIFY(waitForLoad([this] { m_view->load(QUrl(QStringLiteral("http://%1/framed.html").arg(host()))); }));
        // Waits until the frame's document really contains the link, since clickIn() looks the
        // element up only once.
        WAIT_VERIFY(!frame()->childFrames().isEmpty() &&
                        !frame()->childFrames().constFirst()->findFirstElement(QStringLiteral("#plain")).isNull(),
                    kLong);
        // Drops whatever was recorded while the page loaded, so that the single entry below comes
        // from the click.
        m_delegate.asked.clear();
        m_delegate.sources.clear();
        clickIn(inChildFrame ? frame()->childFrames().constFirst() : frame(), selector);
        WAIT_COMPARE(m_delegate.asked.size(), 1, kLong);
        QCOMPARE(m_delegate.asked.constFirst().host(), QStringLiteral("game_open"));
        const QUrl source = m_delegate.sources.constFirst();
        QCOMPARE(MorvStoreLink::sameOrigin(source, MorvStoreLink::homePage(host())), fromTheStore);
    }

    void newWindowsGoToTheDesktopForWebPagesOnly_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("opened");
        QTest::newRow("web page") << "#web" << QStringLiteral("/group");
        QTest::newRow("local file") << "#file" << QString();
        QTest::newRow("custom scheme") << "#custom" << QString();
    }
    void newWindowsGoToTheDesktopForWebPagesOnly() {
        QFETCH(QString, selector);
        QFETCH(QString, opened);
        UrlCatcher desktop;
        // The file and custom schemes are caught too, so that a wrongly opened link is counted
        // rather than reaching the desktop.
        for (const char *scheme : {"http", "file", "kxcustom"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &desktop, "open");
        QVERIFY(waitForLoad([this] { m_view->load(QUrl(QStringLiteral("http://%1/windows.html").arg(host()))); }));
        click(selector);
        if (opened.isEmpty()) {
            // The page did ask for a window: its script ran.
            QTest::qWait(300);
        } else {
            WAIT_COMPARE(desktop.opened.size(), 1, kLong);
        }
        for (const char *scheme : {"http", "file", "kxcustom"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        // Checked in both cases: for the web page it also rules out a second opening during the
        // wait.
        QCOMPARE(desktop.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(desktop.opened.constFirst().path(), opened);
        QCOMPARE(QApplication::topLevelWidgets().size(), 1);
    }

    void noContextMenu() {
        const QPoint inside(200, 200);
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, m_view->mapToGlobal(inside));
        // A new event counts as accepted. Without this the check below would pass even if the view
        // had not handled the event.
        event.ignore();
        QCoreApplication::sendEvent(m_view, &event);
        QVERIFY(event.isAccepted());
        QTest::qWait(100);
        // A menu would appear as a top-level widget of its own; one that exists but is hidden is
        // allowed.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QMenu *>(w) || !w->isVisible());
    }

    // Without client=1 the page has a hint in place of the morv links, which an ordinary browser
    // couldn't follow. An unknown game number gives 404 even with client=1.
    void storePagesForAPlainBrowser() {
        const TestHttpReply detail = TestHttp::get(QStringLiteral("http://%1/detail/1").arg(host()));
        QCOMPARE(detail.status, 200);
        QVERIFY(!detail.body.contains("morv://"));
        QVERIFY(detail.body.contains("请在Kestrix助手中下载"));
        QCOMPARE(TestHttp::get(QStringLiteral("http://%1/detail/999?client=1").arg(host())).status, 404);
    }
};

QTEST_MAIN(tst_Store)
#include "tst_Store.moc"
