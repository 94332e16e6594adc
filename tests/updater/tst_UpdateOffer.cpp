// The upgrade offer of the local service started with --offer-update: the package of this
// build's programs made at build time, with its MD5. Without the option the product is the newest.
#include <TestEnvironment.h>
#include <TestHttp.h>
#include <UpgradeService.h>
#include <win/Processes.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QtTest>

namespace {

const QString Updates = QStringLiteral(KX_PROGRAM_DIR "/service-data/updates");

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
    QJsonObject check(bool offerUpdate, const QByteArray &version, QString *host = nullptr);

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

QJsonObject TestUpdateOffer::check(bool offerUpdate, const QByteArray &version, QString *host) {
    LocalService service(m_files.path(), m_root->deploymentIni(),
                         offerUpdate ? QStringList{QStringLiteral("--offer-update")} : QStringList());
    if (!service.start())
        return {};
    UpgradeService upgrade = UpgradeService::fromDeployment();
    upgrade.host = service.host();
    if (host)
        *host = service.host();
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

void TestUpdateOffer::offeredPackageHoldsThePrograms() {
    QString host;
    const QJsonObject answer = check(true, "1.0.691", &host);
    // A forced upgrade: the hall opens the updater for it.
    QCOMPARE(answer.value(QStringLiteral("type")).toInt(), 1);
    const QString version = answer.value(QStringLiteral("version")).toString();
    QVERIFY(QVersionNumber::fromString(version) > QVersionNumber::fromString(QStringLiteral("1.0.691")));
    const QString url = answer.value(QStringLiteral("url")).toString();
    QCOMPARE(url, QStringLiteral("http://%1/updates/KX_%2.7z").arg(host, version));

    // The package as the service sends it matches the MD5 it announces.
    LocalService service(m_files.path(), m_root->deploymentIni(), {QStringLiteral("--offer-update")});
    QVERIFY(service.start());
    const TestHttpReply package =
        TestHttp::get(QStringLiteral("http://%1/updates/KX_%2.7z").arg(service.host(), version));
    QCOMPARE(package.status, 200);
    QCOMPARE(QCryptographicHash::hash(package.body, QCryptographicHash::Md5).toHex(),
             answer.value(QStringLiteral("md5")).toString().toLatin1());

    // It unpacks to this build's programs, still executable.
    QTemporaryDir unpacked;
    const QString archive = unpacked.filePath(QStringLiteral("package.7z"));
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(package.body) == package.body.size());
    file.close();
    const win::RunResult result = win::runAndWait(
        QStringLiteral("7zz"), {QStringLiteral("x"), archive, QStringLiteral("-o") + unpacked.filePath("out")}, 60000);
    QCOMPARE(result.exitCode, 0);
    for (const QString &program : {QStringLiteral("KX.exe"), QStringLiteral("libHalvex.so")}) {
        const QFileInfo info(unpacked.filePath(QStringLiteral("out/") + program));
        QVERIFY2(info.exists(), qPrintable(program));
        QCOMPARE(readFile(info.filePath()), readFile(QStringLiteral(KX_PROGRAM_DIR "/") + program));
    }
    QVERIFY(QFileInfo(unpacked.filePath(QStringLiteral("out/KX.exe"))).isExecutable());
}

QTEST_GUILESS_MAIN(TestUpdateOffer)
#include "tst_UpdateOffer.moc"
