// A save of the editor killed at a random moment leaves the key-map file and keymap.db each
// holding the old mapping or the new one, never a part of one.
#include "EmulatorPaths.h"
#include "TestDatabase.h"

#include <win/Registry.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kGame = QStringLiteral("com.example.shooter");
// The moment of the kill is random, so repeated trials are needed to reach different points of a
// save.
const int kTrials = 20;

// One snapshot of both stores, file bytes and database rows, kept apart so that they can be judged
// separately.
struct Saved {
    QByteArray cfg;
    QStringList rows;
};
} // namespace

class tst_KeyMapSaveKill : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;

    QString dbPath() const { return m_root.path() + "/PlayerData/keymap.db"; }
    QString cfgPath() const { return m_root.path() + "/shared/UserFiles/" + kGame + ".cfg"; }

    // An absent file leaves cfg empty. Rows carry their table's name and are sorted, so two
    // snapshots compare equal whatever order the rows came in.
    Saved current() const {
        Saved saved;
        QFile cfg(cfgPath());
        if (cfg.open(QIODevice::ReadOnly))
            saved.cfg = cfg.readAll();
        // Row ids grow with every save; what the rows hold is the mapping.
        const QList<QPair<QString, QString>> tables{{"keymap_resolution", "*"},
                                                    {"keymap_shoot", "*"},
                                                    {"keymap_directionpad", "*"},
                                                    {"keymap_tap", "tap_key, center_x, center_y, packageName"}};
        for (const auto &table : tables)
            for (const QString &row : TestDatabase::rows(dbPath(), table.first, table.second))
                saved.rows << table.first + ": " + row;
        saved.rows.sort();
        return saved;
    }

    // The helper gets the database path, the mapping to begin with and the number of rounds. It is
    // not told the .cfg path, but inherits the environment set in initTestCase(). Rounds is 1 for
    // a run that ends by itself and 0 for one that is killed.
    void startLoop(QProcess &loop, int first, int rounds) const {
        loop.setProgram(QStringLiteral(KEYMAP_SAVE_LOOP));
        loop.setArguments({dbPath(), QString::number(first), QString::number(rounds)});
        // Errors go to the test's own output, while standard output stays on the pipe that
        // nextSave() reads.
        loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        loop.start();
    }
    void runLoop(int first) const {
        QProcess loop;
        startLoop(loop, first, 1);
        QVERIFY(loop.waitForFinished(60000));
        QCOMPARE(loop.exitCode(), 0);
    }
    // Waits for the loop's next "saved" line.
    static bool nextSave(QProcess &loop) {
        // Data may arrive in pieces, so this waits until a full line is there. It gives up after
        // 60 seconds without data or when the process ends.
        while (!loop.canReadLine())
            if (!loop.waitForReadyRead(60000))
                return false;
        return loop.readLine().startsWith("saved ");
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toLocal8Bit());
        QVERIFY(QDir().mkpath(m_root.path() + "/home/tester"));
        qputenv("HOME", (m_root.path() + "/home/tester").toLocal8Bit());
        QVERIFY(QDir().mkpath(m_root.path() + "/shared/UserFiles"));
        QVERIFY(QDir().mkpath(m_root.path() + "/PlayerData"));
        QVERIFY(win::Registry().setString(win::Hive::LocalMachine, EmulatorRegistry::sharedFolderKey(), "Path",
                                          m_root.path() + "/shared", win::View32));
    }

    void killedSaveLeavesOldOrNew() {
        runLoop(0);
        // The two reference states, each from one undisturbed save; later snapshots must equal one
        // of them.
        const Saved a = current();
        runLoop(1);
        const Saved b = current();
        QVERIFY(a.cfg.contains("A = Tap ("));
        // One row in each of the three single-row tables, plus 16 taps.
        QCOMPARE(a.rows.size(), 3 + 16);
        // If the two mappings were alike, the old-or-new checks below would prove nothing about a
        // save that changes them.
        QVERIFY(a.cfg != b.cfg);
        QVERIFY(a.rows != b.rows);

        for (int trial = 0; trial < kTrials; ++trial) {
            QProcess loop;
            startLoop(loop, trial % 2, 0);
            QVERIFY(loop.waitForStarted());
            // One whole round tells how long a save takes; the kill falls anywhere in the next.
            QVERIFY(nextSave(loop));
            QElapsedTimer round;
            round.start();
            QVERIFY(nextSave(loop));
            // At least 1, so the range for the random number is not empty. A round of 12 ms gives
            // a pause of 0 to 11999 microseconds.
            const qint64 roundMs = qMax<qint64>(round.elapsed(), 1);
            QThread::usleep(QRandomGenerator::global()->bounded(quint32(roundMs * 1000)));
            loop.kill();
            // The process must be gone before the files are read, so that it can no longer write
            // to them.
            QVERIFY(loop.waitForFinished(10000));

            const Saved now = current();
            // File and database are checked one by one, so a kill between the two saves may leave
            // one old and the other new.
            QVERIFY2(now.cfg == a.cfg || now.cfg == b.cfg, now.cfg.constData());
            QVERIFY2(now.rows == a.rows || now.rows == b.rows, qPrintable(now.rows.join('\n')));
        }
    }
};

QTEST_GUILESS_MAIN(tst_KeyMapSaveKill)
#include "tst_KeyMapSaveKill.moc"
