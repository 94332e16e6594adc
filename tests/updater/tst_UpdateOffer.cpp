// The upgrade offer of the local service started with --offer-update: the package of this
// build's hall as the next version, made at build time with its MD5, which the updater's own
// steps take through.
// Without the option the product is the newest.
#include <DownFile.h>
#include <MD5.h>
#include <Setup.h>
#include <TestEnvironment.h>
#include <TestHttp.h>
#include <UpdateInfoGetter.h>
#include <UpdatePaths.h>
#include <UpgradeService.h>
#include <win/SystemInfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QtTest>

namespace {

const QString Updates = QStringLiteral(KX_PROGRAM_DIR "/service-data/updates");

// The end of the check or of the download, on the worker's thread.
class Ended : public UpdateInfoGetter::UpdateInfoGetterEntrust, public DownFile::DownFileEntrust {
public:
    void OnUpdateInfoGot(bool ok) override { end(ok); }
    void OnDownFileEnd(bool ok) override { end(ok); }
    void OnDownFileProgress(quint64, quint64, unsigned, float) override {}
    bool ok = false;
    QSemaphore done;

private:
    void end(bool ok) {
        this->ok = ok;
        done.release();
    }
};

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUpdateOffer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void offerOnlyWithTheOption_data();
    void offerOnlyWithTheOption();
    void offeredPackageHoldsThePrograms();

private:
    // The service's answer to the hall's check of version, with or without the option.
    QJsonObject check(bool offerUpdate, const QByteArray &version);

    std::unique_ptr<TestSystemRoot> m_root;
    QTemporaryDir m_files;
    QJsonObject m_manifest;
};

void TestUpdateOffer::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
    // The service's data as the build ships it, in a folder of this test's own.
    QVERIFY(QDir().mkpath(m_files.filePath(QStringLiteral("updates"))));
    const QStringList shipped = QDir(Updates).entryList(QDir::Files);
    QVERIFY(shipped.contains(QStringLiteral("kx.json")));
    for (const QString &name : shipped)
        QVERIFY(QFile::copy(Updates + QLatin1Char('/') + name, m_files.filePath(QStringLiteral("updates/") + name)));
    m_manifest = QJsonDocument::fromJson(readFile(Updates + QStringLiteral("/kx.json"))).object();
    QCOMPARE(m_manifest.value(QStringLiteral("appid")).toString(), QStringLiteral("TOPXUR"));
}

QJsonObject TestUpdateOffer::check(bool offerUpdate, const QByteArray &version) {
    LocalService service(m_files.path(), m_root->deploymentIni(),
                         offerUpdate ? QStringList{QStringLiteral("--offer-update")} : QStringList());
    if (!service.start())
        return {};
    UpgradeService upgrade = UpgradeService::fromDeployment();
    upgrade.host = service.host();
    const TestHttpReply reply = TestHttp::get(upgrade.checkUrl("TOPXUR", version));
    return reply.status == 200 ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
}

void TestUpdateOffer::offerOnlyWithTheOption_data() {
    QTest::addColumn<bool>("offerUpdate");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("code");
    QTest::newRow("the default run: newest") << false << QByteArray("1.0.691") << -101;
    QTest::newRow("with the option: offered") << true << QByteArray("1.0.691") << 0;
    QTest::newRow("with the option, the offered version: newest")
        << true << m_manifest.value(QStringLiteral("version")).toString().toUtf8() << -101;
}

void TestUpdateOffer::offerOnlyWithTheOption() {
    QFETCH(bool, offerUpdate);
    QFETCH(QByteArray, version);
    const QJsonObject answer = check(offerUpdate, version);
    QVERIFY(!answer.isEmpty());
    QTEST(answer.value(QStringLiteral("code")).toInt(-1), "code");
}

// The updater's own steps take the offer through: check, download, MD5, unpacking.
void TestUpdateOffer::offeredPackageHoldsThePrograms() {
    LocalService service(m_files.path(), m_root->deploymentIni(), {QStringLiteral("--offer-update")});
    QVERIFY(service.start());
    UpgradeService upgrade = UpgradeService::fromDeployment();
    upgrade.host = service.host();
    UpdateInfoGetter getter(upgrade);
    Ended checked;
    getter.SetEntrust(&checked);
    getter.BuildUpgradeCheckUrl("TOPXUR", "1.0.691");
    QVERIFY(checked.done.tryAcquire(1, 30000));
    QVERIFY(checked.ok);
    // A forced upgrade: the hall opens the updater for it.
    QVERIFY(getter.IsUpdateOffered());
    QVERIFY(getter.IsForceUpdate());
    const QString version = QString::fromUtf8(getter.GetVersion());
    QVERIFY(QVersionNumber::fromString(version) > QVersionNumber::fromString(QStringLiteral("1.0.691")));

    QTemporaryDir program;
    UpdatePaths paths(program.path(), program.filePath(QStringLiteral("temp")));
    QVERIFY(paths.SetUpdatePaths(QStringLiteral("V") + version, QString::fromUtf8(getter.GetPackageName())));
    Ended downloaded;
    DownFile download(&downloaded);
    download.Start(QString::fromUtf8(getter.GetUrl()), paths.GetDownloadPath());
    QVERIFY(downloaded.done.tryAcquire(1, 60000));
    QVERIFY2(downloaded.ok, qPrintable(download.lastError()));
    QCOMPARE(MD5OfFile(paths.GetDownloadPath()), getter.GetMd5());

    QVERIFY(QDir().mkpath(paths.GetVersionFolder()));
    QVERIFY(QFile::rename(paths.GetDownloadPath(), paths.GetPackagePath()));
    Setup setup(paths);
    QVERIFY2(setup.UnpackPackage(), qPrintable(setup.lastError()));
    // This build's library, and a hall that reports the offered version as its own: once
    // installed, it is offered nothing more.
    const QString halvex = program.filePath(QStringLiteral("libHalvex.so"));
    QVERIFY(QFileInfo::exists(halvex));
    QCOMPARE(readFile(halvex), readFile(QStringLiteral(KX_PROGRAM_DIR "/libHalvex.so")));
    const QString hall = program.filePath(QStringLiteral("KX.exe"));
    QVERIFY(QFileInfo(hall).isExecutable());
    QCOMPARE(win::fileVersion(hall), version);
}

QTEST_GUILESS_MAIN(TestUpdateOffer)
#include "tst_UpdateOffer.moc"
