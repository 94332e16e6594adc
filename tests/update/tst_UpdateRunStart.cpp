// Update's dialog in-process, offscreen: what every run does at its start, whatever the
// upgrade check answers later.
#include "TestWait.h"
#include "UpdaterFixture.h"

#include <CMainDlg.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

class TestUpdateRunStart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void staleRunFoldersGoAtTheStart_data();
    void staleRunFoldersGoAtTheStart();

private:
    std::unique_ptr<UpdaterFixture> m_fixture;
    std::unique_ptr<CMainDlg> m_dialog;
    // A member, not a local of the test, so that cleanup() can still end the process when a failed
    // QVERIFY leaves the test early.
    QProcess m_unpacking;
};

void TestUpdateRunStart::init() {
    m_fixture = std::make_unique<UpdaterFixture>();
    QVERIFY(m_fixture->start());
    QVERIFY(m_fixture->installProduct());
}

void TestUpdateRunStart::cleanup() {
    // Null when init() or the test stopped before the dialog was built.
    if (m_dialog) {
        // The workers call back into the dialog until they end.
        WAIT_COMPARE(m_dialog->workersRunning(), 0, 30000);
        m_dialog.reset();
    }
    // Still running only if the dialog did not end it. It goes before the fixture does, because
    // its executable lies under the fixture's root.
    if (m_unpacking.state() != QProcess::NotRunning) {
        m_unpacking.kill();
        m_unpacking.waitForFinished(10000);
    }
    m_fixture.reset();
}

void TestUpdateRunStart::staleRunFoldersGoAtTheStart_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<int>("state");
    QTest::newRow("answered newest") << QJsonObject{{QStringLiteral("code"), -101}} << int(StateLatest);
    // The empty object is only a marker. Qt Test calls this function before init(), so there is no
    // fixture yet to make an offer with; the test body builds it.
    QTest::newRow("stopped at the offer") << QJsonObject{} << int(StateOffered);
}

// A run killed while unpacking left its private folder, with its 7-Zip still running from it;
// the next run ends that 7-Zip and removes the folder at once, before it even asks.
void TestUpdateRunStart::staleRunFoldersGoAtTheStart() {
    QFETCH(QJsonObject, answer);
    QFETCH(int, state);
    if (answer.isEmpty())
        answer = m_fixture->offer(2, m_fixture->serveStandardPackage());
    QVERIFY(m_fixture->setAnswer(answer));

    const QString temp = m_fixture->root().path() + QStringLiteral("/temp");
    QProcess killed;
    killed.start(QStringLiteral("true"), QStringList());
    QVERIFY(killed.waitForFinished(10000));
    const QString stale = temp + QStringLiteral("/KX_Update-%1-a1B2c3").arg(killed.processId());
    QVERIFY(QDir().mkpath(stale));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), stale + QStringLiteral("/7z.exe")));
    // The copied sleep runs for 300 seconds, far beyond the 10 second wait below, so an end within
    // that wait cannot be its natural one.
    m_unpacking.start(stale + QStringLiteral("/7z.exe"), {QStringLiteral("300")});
    QVERIFY(m_unpacking.waitForStarted(10000));

    UpdaterEnvironment env;
    env.arguments = QStringList{QStringLiteral("KX_Update.exe"), QStringLiteral("-MeunOpenRun"),
                                QStringLiteral("-VersionInfo:1.0.691"), QStringLiteral("-UDID:TOPXUR")};
    env.exeFolder = m_fixture->programFolder();
    env.tempFolder = temp;
    env.settingsFolder = m_fixture->root().path() + QStringLiteral("/settings");
    QDir().mkpath(env.settingsFolder);
    // 2^40 bytes, 1 TiB, for whatever path is asked. The cast comes before the shift because a
    // 32-bit 1 cannot be shifted by 40.
    env.freeBytes = [](const QString &) { return qint64(1) << 40; };
    env.trayAvailable = [] { return true; };
    env.service = UpgradeService::fromDeployment();
    m_dialog = std::make_unique<CMainDlg>(env);
    QVERIFY(m_dialog->OnInitDialog());
    // Checked without waiting: the folder must be gone by the time OnInitDialog() returns.
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(m_unpacking.waitForFinished(10000));

    m_dialog->show();
    // Only now is the answer awaited, so the checks above hold alike for both rows.
    WAIT_COMPARE(int(m_dialog->state()), state, 30000);
}

QTEST_MAIN(TestUpdateRunStart)
#include "tst_UpdateRunStart.moc"
