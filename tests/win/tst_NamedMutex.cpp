/*
 * Tests a mutex that is known by name and shared between processes, with its lock files in a
 * folder under a temporary system root. Some tests set two objects in this process against each
 * other; others start a helper program that takes the same name and prints whether it got it. A
 * failed tryLock() has two meanings that the tests keep apart: an empty error() means that someone
 * else holds the mutex, a filled one that it could not be used.
 */
#include "win/NamedMutex.h"
#include "win/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using win::NamedMutex;

class NamedMutexTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;

    // Starts a helper that tries to take the mutex and reports "held" or "busy".
    static bool startHolder(QProcess &p, const QString &name, QByteArray &answer) {
        // The caller owns the process because the helper has to live on, and keep its lock, after
        // this function returns; a local QProcess would kill it in its destructor.
        p.start(QStringLiteral(KXWIN_HELPER), {QStringLiteral("mutex-hold"), name});
        if (!p.waitForStarted() || !p.waitForReadyRead(30000))
            return false;
        answer = p.readLine().trimmed();
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
    }

    void inProcess() {
        const QString name = QStringLiteral("Kestrix助手安装向导");
        QVERIFY(!NamedMutex::isHeld(name));
        {
            NamedMutex first(name);
            QVERIFY2(first.tryLock(), qPrintable(first.error()));
            QVERIFY(first.isLocked());
            QVERIFY(first.tryLock()); // already ours
            // A second object is a rival even in the same process, so the lock must belong to the
            // object and not to the process.
            NamedMutex second(name);
            QVERIFY(!second.tryLock());
            QVERIFY(second.error().isEmpty()); // held, not broken
            QVERIFY(NamedMutex::isHeld(name));
            // One unlock() is enough although tryLock() succeeded twice: the successes are not
            // counted.
            first.unlock();
            QVERIFY(!NamedMutex::isHeld(name));
            QVERIFY(second.tryLock());
        }
        QVERIFY(!NamedMutex::isHeld(name)); // the destructor releases
    }

    // A link planted at the lock's name: the mutex works, and nothing appears where it pointed.
    void linkAtTheLockNameIsReplaced() {
        const QString name = QStringLiteral("kx-planted");
        QVERIFY(QDir().mkpath(win::runDir() + QStringLiteral("/mutex")));
        const QString lockFile = win::runDir() + QStringLiteral("/mutex/") + name + QStringLiteral(".lock");
        const QString pointed = m_root.filePath(QStringLiteral("made-by-the-lock"));
        // The target does not exist, so a plain open with creation would follow the link and make
        // the file there.
        QVERIFY(QFile::link(pointed, lockFile));
        {
            NamedMutex mutex(name);
            QVERIFY2(mutex.tryLock(), qPrintable(mutex.error()));
            QVERIFY(NamedMutex::isHeld(name));
        }
        QVERIFY(!QFileInfo::exists(pointed));
        // isFile() looks through links, hence the second check. The lock file itself stays behind
        // after the release.
        QVERIFY(QFileInfo(lockFile).isFile() && !QFileInfo(lockFile).isSymLink());
    }

    void namesStayApart() {
        NamedMutex upper(QStringLiteral("KX.EXE"));
        QVERIFY(upper.tryLock());
        // The mutex above stays locked during the loop, so a name that was folded to the same
        // case, cut off or resolved as a path would collide with it and fail. Used raw, ../KX.EXE
        // would put its file into the run folder itself, which the last check would notice.
        for (const QString &other : {QStringLiteral("kx.exe"), QStringLiteral("KX.EXE/.."), QStringLiteral("../KX.EXE"),
                                     QStringLiteral("KX")}) {
            NamedMutex m(other);
            QVERIFY2(m.tryLock(), qPrintable(other));
        }
        // Every mutex file lies in the run folder, whatever the name holds.
        const QStringList outside = QDir(win::runDir()).entryList(QDir::Files);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(','))));
    }

    void acrossProcesses() {
        const QString name = QStringLiteral("KX.EXE");
        QProcess holder;
        QByteArray answer;
        QVERIFY(startHolder(holder, name, answer));
        QCOMPARE(answer, QByteArray("held"));
        QVERIFY(NamedMutex::isHeld(name));
        NamedMutex mine(name);
        QVERIFY(!mine.tryLock());

        // The kernel frees it when the holder dies, even without any clean-up of its own.
        ::kill(pid_t(holder.processId()), SIGKILL);
        // Waiting makes sure that the holder is really gone before the lock is tested.
        QVERIFY(holder.waitForFinished());
        QVERIFY(!NamedMutex::isHeld(name));
        // The object that was turned away before can simply try again.
        QVERIFY(mine.tryLock());

        QProcess second;
        QVERIFY(startHolder(second, name, answer));
        // Now the roles are swapped: this process holds the mutex, and the helper has to see that.
        QCOMPARE(answer, QByteArray("busy"));
        second.kill();
        second.waitForFinished();
    }

    void blockingLockWaitsForRelease() {
        const QString name = QStringLiteral("waiting");
        QProcess holder;
        QByteArray answer;
        QVERIFY(startHolder(holder, name, answer));
        QCOMPARE(answer, QByteArray("held"));
        // The kill must come first, as this thread could not send it while it is blocked in
        // lock().
        holder.kill(); // lock() below returns only once this lands
        NamedMutex mine(name);
        QVERIFY(mine.lock());
        QVERIFY(mine.isLocked());
        holder.waitForFinished();
    }

    void unusableFolderGivesError() {
        // A root of its own keeps the blocking file away from the lock folder of the other tests.
        QTemporaryDir root;
        qputenv("KX_SYSTEM_ROOT", root.path().toUtf8());
        QDir().mkpath(root.filePath(QStringLiteral("run")));
        QFile blocker(root.filePath(QStringLiteral("run/mutex")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        NamedMutex m(QStringLiteral("KX.EXE"));
        QVERIFY(!m.tryLock());
        QVERIFY(!m.error().isEmpty());
        // A mutex that cannot be used counts as not held.
        QVERIFY(!NamedMutex::isHeld(QStringLiteral("KX.EXE")));
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
    }
};

QTEST_GUILESS_MAIN(NamedMutexTest)
#include "tst_NamedMutex.moc"
