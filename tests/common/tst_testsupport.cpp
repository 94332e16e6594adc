// The private system root and its copy of the deployment settings, read back the way the
// programs read them.
#include "TestEnvironment.h"
#include "win/DeploymentSettings.h"

#include <QFile>
#include <QtTest>

namespace {

const QString kRepositoryHost = QStringLiteral("127.0.0.1:18080");

QMultiMap<QString, QString> entries(const QString &path) {
    QMultiMap<QString, QString> result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !line.startsWith(QLatin1Char(';')))
            result.insert(line.left(equals), line.mid(equals + 1));
    }
    return result;
}

} // namespace

class TestSupport : public QObject {
    Q_OBJECT

private slots:
    void copiesDeploymentForTheHost();
    void overridesSurviveAHostChange();
};

void TestSupport::copiesDeploymentForTheHost() {
    TestSystemRoot root(QStringLiteral("127.0.0.1:5555"));
    QCOMPARE(qEnvironmentVariable("KX_SYSTEM_ROOT"), root.path());
    QCOMPARE(qEnvironmentVariable("KX_DEPLOYMENT_INI"), root.deploymentIni());
    QCOMPARE(win::DeploymentSettings::path(), root.deploymentIni());
    QCOMPARE(win::DeploymentSettings::error(), QString());

    const QMultiMap<QString, QString> source = entries(QStringLiteral(KX_SOURCE_DIR "/config/deployment.ini"));
    const QMultiMap<QString, QString> copy = entries(root.deploymentIni());
    QVERIFY(!source.isEmpty());
    QCOMPARE(copy.keys(), source.keys());
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        QString expected = it.value();
        expected.replace(kRepositoryHost, QStringLiteral("127.0.0.1:5555"));
        QCOMPARE(win::DeploymentSettings::value(it.key()), expected);
    }
}

void TestSupport::overridesSurviveAHostChange() {
    TestSystemRoot root;
    QCOMPARE(win::DeploymentSettings::value(QStringLiteral("ServiceHost")), kRepositoryHost);
    root.setDeploymentValue(QStringLiteral("CatalogueSignKey"), QStringLiteral("k,1;x"));
    root.setDeploymentValue(QStringLiteral("UsageLogHost"), QStringLiteral("stats.test:81"));
    root.setServiceHost(QStringLiteral("127.0.0.1:6000"));

    QCOMPARE(win::DeploymentSettings::value(QStringLiteral("ServiceHost")), QStringLiteral("127.0.0.1:6000"));
    QCOMPARE(win::DeploymentSettings::value(QStringLiteral("UsageLogHost")), QStringLiteral("stats.test:81"));
    QCOMPARE(win::DeploymentSettings::value(QStringLiteral("CatalogueSignKey")), QStringLiteral("k,1;x"));
    // An overridden key is replaced in place, never written twice.
    QCOMPARE(entries(root.deploymentIni()).values(QStringLiteral("UsageLogHost")).size(), 1);
    QCOMPARE(win::DeploymentSettings::error(), QString());
}

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_testsupport.moc"
