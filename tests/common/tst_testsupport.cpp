// The private system root and its copy of the deployment settings, read back the way the
// programs read them; the tests' wait for a condition.
#include "TestEnvironment.h"
#include "TestWait.h"
#include "win/DeploymentSettings.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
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
    void waitEndsAtItsLimitWhateverALookCosts_data();
    void waitEndsAtItsLimitWhateverALookCosts();
    void waitEndsWhenTheConditionHolds();
    void waitThatRunsOutNamesItsCondition_data();
    void waitThatRunsOutNamesItsCondition();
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

void TestSupport::waitEndsAtItsLimitWhateverALookCosts_data() {
    QTest::addColumn<int>("lookMs");
    QTest::addColumn<int>("limitMs");
    QTest::newRow("a look costs four steps") << 4 * TestWait::kStepMs << 1000;
    QTest::newRow("a look costs more than the limit") << 1500 << 1000;
}

// A condition that never holds and takes its time to look at (as a screen grab does): the wait
// gives up at its limit on the clock, with one last look at the limit, not after its tries have
// added up to the limit.
void TestSupport::waitEndsAtItsLimitWhateverALookCosts() {
    QFETCH(int, lookMs);
    QFETCH(int, limitMs);
    const QDeadlineTimer limit(limitMs, Qt::PreciseTimer);
    int looks = 0;
    int looksAfterTheLimit = 0;
    const bool held = TestWait::until(
        [&] {
            ++looks;
            if (limit.hasExpired())
                ++looksAfterTheLimit;
            QThread::msleep(ulong(lookMs));
            return false;
        },
        limitMs);
    QVERIFY(!held);
    QVERIFY(looks >= 1);
    QVERIFY2(looksAfterTheLimit <= 1,
             qPrintable(QStringLiteral("%1 of %2 looks after the limit").arg(looksAfterTheLimit).arg(looks)));
}

// The wait ends at the look that finds the condition, however long its limit.
void TestSupport::waitEndsWhenTheConditionHolds() {
    int looks = 0;
    QVERIFY(TestWait::until([&] { return ++looks == 3; }, 600000));
    QCOMPARE(looks, 3);
}

void TestSupport::waitThatRunsOutNamesItsCondition_data() {
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("WAIT_VERIFY") << QByteArray("verify") << QByteArray("for: seen == QStringLiteral(\"after\")");
    QTest::newRow("WAIT_VERIFY2") << QByteArray("verifyWithDetail")
                                  << QByteArray("for: seen == QStringLiteral(\"after\") -- seen: before");
    QTest::newRow("WAIT_COMPARE") << QByteArray("compare") << QByteArray("for: seen == QStringLiteral(\"after\")");
}

// A wait that runs out says what it waited for as the test wrote it, and for how long.
void TestSupport::waitThatRunsOutNamesItsCondition() {
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, said);
    QProcess probe;
    probe.start(QStringLiteral(KX_WAIT_FAILURE_PROBE), {QString::fromLatin1(function)});
    QVERIFY2(probe.waitForFinished(60000), "the probe did not end within a minute");
    const QByteArray log = probe.readAllStandardOutput();
    QCOMPARE(probe.exitCode(), 1);
    const QRegularExpression waited(QStringLiteral("waited \\d+ ms \\(limit 200 ms\\) for: "));
    QVERIFY2(waited.match(QString::fromUtf8(log)).hasMatch(), log.constData());
    QVERIFY2(log.contains(said), log.constData());
}

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_testsupport.moc"
