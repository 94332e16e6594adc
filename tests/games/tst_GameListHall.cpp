// The hall keeps its game list in apkdb.xml: loaded at its start-up, saved when it goes.
#include "MorvApkInfo.h"
#include "MorvLudoraEx.h"
#include "TestEnvironment.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class GameListHallTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listIsLoadedAndSavedAgain();
    void unchangedListIsNotWrittenAtQuit();
    void damagedListIsKeptAside();
    void listOfAHallGoneBeforeItsStartStays();
    void unfinishedSavesGoAtStart();

private:
    QString programDir() const { return m_root->path() + QStringLiteral("/program"); }
    QString apkDb() const { return programDir() + QStringLiteral("/xml/apkdb.xml"); }
    void writeApkDb(const QByteArray &content);

    std::unique_ptr<TestSystemRoot> m_root;
};

void GameListHallTest::init() {
    m_root = std::make_unique<TestSystemRoot>();
    QVERIFY(QDir().mkpath(programDir() + QStringLiteral("/xml")));
}

void GameListHallTest::cleanup() {
    m_root.reset();
}

void GameListHallTest::writeApkDb(const QByteArray &content) {
    QFile f(apkDb());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

void GameListHallTest::listIsLoadedAndSavedAgain() {
    writeApkDb("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
               "    <apk packagename=\"com.kestrix.sample.racer\" serverid=\"4\" state=\"0\" name=\"极速飞车\"/>\n"
               "    <apk packagename=\"com.kestrix.sample.kingdom\" serverid=\"5\" state=\"5\"/>\n"
               "    <apk packagename=\"../../outside\" serverid=\"6\"/>\n"
               "</root>\n");
    {
        MorvLudoraEx hall(nullptr, programDir());
        WAIT_VERIFY(hall.isStarted(), 5000);
        MorvApkInfo *racer = hall.findApkByPackage(QStringLiteral("com.kestrix.sample.racer"));
        QVERIFY(racer);
        QCOMPARE(racer->name, QStringLiteral("极速飞车"));
        QCOMPARE(hall.findApkByServerId(4), racer);
        // An uninstall queued by an earlier run is an uninstall: invisible to the finds.
        QCOMPARE(hall.findApkByPackage(QStringLiteral("com.kestrix.sample.kingdom")), nullptr);
        QCOMPARE(hall.findApkByServerId(5), nullptr);
        QCOMPARE(hall.findApkByServerId(6), nullptr);
        racer->state = ApkState::InstallFailed;
    }
    const QByteArray saved = readAll(apkDb());
    QVERIFY(saved.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    QCOMPARE(saved.count("<apk "), 2);
    QVERIFY(saved.contains("state=\"11\""));
    QVERIFY(saved.contains("serverid=\"5\"") && saved.contains("state=\"7\""));
    QVERIFY(!saved.contains("outside"));
}

// A hall that read its list and changed nothing leaves the file as it was.
void GameListHallTest::unchangedListIsNotWrittenAtQuit() {
    // Not in the form a save writes: any rewrite shows.
    const QByteArray list = "<root><apk packagename=\"com.kestrix.sample.racer\" serverid=\"4\" state=\"0\"/>"
                            "<apk packagename=\"com.kestrix.sample.kingdom\" serverid=\"5\" state=\"2\"/></root>";
    writeApkDb(list);
    {
        MorvLudoraEx hall(nullptr, programDir());
        WAIT_VERIFY(hall.isStarted(), 5000);
        QVERIFY(hall.findApkByServerId(5));
    }
    QCOMPARE(readAll(apkDb()), list);
}

void GameListHallTest::damagedListIsKeptAside() {
    const QByteArray damaged = "<root>\n    <apk packagename=\"com.kestrix.sample.blocks\" serverid=\"6\"/>\n"
                               "    <apk packagename=\"com.kestrix.sample.racer\" serverid=";
    writeApkDb(damaged);
    {
        MorvLudoraEx hall(nullptr, programDir());
        WAIT_VERIFY(hall.isStarted(), 5000);
        QVERIFY(hall.findApkByServerId(6));
        QCOMPARE(hall.findApkByPackage(QStringLiteral("com.kestrix.sample.racer")), nullptr);
    }
    QCOMPARE(readAll(apkDb() + QStringLiteral(".bad")), damaged);
    QCOMPARE(readAll(apkDb()).count("<apk "), 1);
}

// The list is read at the start-up's first turn of the event loop: a hall gone before that
// never read it and must not write it.
void GameListHallTest::listOfAHallGoneBeforeItsStartStays() {
    const QByteArray list = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
                            "    <apk packagename=\"com.kestrix.sample.racer\" serverid=\"4\" state=\"0\"/>\n</root>\n";
    writeApkDb(list);
    {
        MorvLudoraEx hall(nullptr, programDir());
        QVERIFY(!hall.isStarted());
    }
    QCOMPARE(readAll(apkDb()), list);
}

// A kill during a save leaves the writer's new file beside the hall's file; the next start removes
// such files, and never one that merely looks alike.
void GameListHallTest::unfinishedSavesGoAtStart() {
    writeApkDb("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root/>\n");
    const QString xml = programDir() + QStringLiteral("/xml/");
    const QStringList leftovers{QStringLiteral(".apkdb.xml.kxsave-Ab12Cd"),
                                QStringLiteral(".download.xml.kxsave-Q1w2E3"),
                                QStringLiteral(".DefaultSetting.ini.kxsave-Zz9Yy8")};
    const QStringList others{QStringLiteral("apkdb.xml.Ab12Cd"), QStringLiteral("DefaultSetting.ini.backup"),
                             QStringLiteral("download.xml.Copy01"), QStringLiteral(".apkdb.xml.kxsave-Ab12Cd.old"),
                             QStringLiteral(".apkdb.xml.kxsave-Ab12")};
    for (const QString &name : leftovers + others) {
        QFile f(xml + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("<root>") > 0);
    }
    { MorvLudoraEx hall(nullptr, programDir()); }
    for (const QString &name : leftovers)
        QVERIFY2(!QFileInfo::exists(xml + name), qPrintable(name));
    for (const QString &name : others)
        QCOMPARE(readAll(xml + name), QByteArray("<root>"));
}

QTEST_MAIN(GameListHallTest)
#include "tst_GameListHall.moc"
