/*
 * Tests listing, finding, starting and ending processes with real ones: a helper program that
 * sleeps, echoes its arguments, ignores SIGTERM or reports its open descriptors, depending on its
 * first argument. Tests that search by name run a copy of the helper under a name containing this
 * test's process id. What a detached start really produced is read from /proc. Detached programs
 * outlive their starter, so their ids are collected and ended in the clean-up, even after a test
 * has failed halfway.
 */
#include "win/Processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

class ProcessesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    // Holds the renamed copies of the helper and the files that the tests and the helper write.
    QTemporaryDir m_bin;
    QVector<qint64> m_started;

    // The helper under a name of our own, so that parallel tests never see each other's.
    QString helperNamed(const QString &fileName) {
        // An existing copy is used again, as QFile::copy() does not overwrite. The copy keeps the
        // permissions and so stays executable. An empty result means that copying failed.
        const QString path = m_bin.filePath(fileName);
        if (!QFile::exists(path) && !QFile::copy(QStringLiteral(KXWIN_HELPER), path))
            return {};
        return path;
    }

    qint64 startSleeper(const QString &program) {
        // A start that failed gives 0, which must not get into the list for the clean-up.
        const qint64 pid = win::startDetached(program, {QStringLiteral("sleep"), QStringLiteral("60000")});
        if (pid)
            m_started << pid;
        return pid;
    }

    // What the descriptors above stderr of a process lead to.
    static QSet<QString> openBeyondStandard(qint64 pid) {
        const QString folder = QStringLiteral("/proc/%1/fd/").arg(pid);
        QSet<QString> targets;
        // The System flag is needed because links such as socket:[inode] lead to no existing path
        // and would otherwise be left out of the listing.
        for (const QString &fd : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            char target[4096];
            // Raw: "socket:[inode]" and the like are no paths.
            const ssize_t size = ::readlink(QFile::encodeName(folder + fd).constData(), target, sizeof target);
            // readlink() adds no terminating zero, so the size sets the length of the text. A size
            // that is not positive means that the descriptor has closed since the listing, as the
            // one used for the listing itself does.
            if (fd.toInt() > 2 && size > 0)
                targets << QString::fromLocal8Bit(target, int(size));
        }
        return targets;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid() && m_bin.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
    }
    void cleanupTestCase() {
        // A grace of 0 is enough here, since nobody is waiting for a tidy end, and ids of programs
        // that ended earlier do no harm.
        for (qint64 pid : m_started)
            win::terminateProcess(pid, 0);
    }

    void listsOwnProcess() {
        const QVector<win::ProcessEntry> list = win::listProcesses();
        const qint64 self = QCoreApplication::applicationPid();
        // The search goes by id, so that name and path are results to be checked and not what the
        // entry was found by.
        const auto it =
            std::find_if(list.begin(), list.end(), [self](const win::ProcessEntry &e) { return e.pid == self; });
        QVERIFY(it != list.end());
        QCOMPARE(it->exeName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(it->exePath, QCoreApplication::applicationFilePath());
    }

    void findByName_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("alsoWithExe");
        QTest::addColumn<bool>("found");
        // With process id 1234 the file is KX1234.exe, the base KX1234 and the prefix in the row
        // below KX1, which must not match.
        const QString shortName = QStringLiteral("KX%1.exe").arg(QCoreApplication::applicationPid());
        const QString shortBase = shortName.chopped(4);
        // Longer than the 15 characters that /proc/<pid>/comm keeps.
        const QString longName =
            QStringLiteral("VM-DeployTool_Uninstaller%1.exe").arg(QCoreApplication::applicationPid());
        // The flag decides whether a query without .exe may match a file that has it; letter case
        // does not matter either way.
        QTest::newRow("exact") << shortName << shortName << false << true;
        QTest::newRow("other case") << shortName << shortName.toUpper() << false << true;
        QTest::newRow("without .exe") << shortName << shortBase << true << true;
        QTest::newRow("without .exe, not asked") << shortName << shortBase << false << false;
        QTest::newRow("prefix only") << shortName << shortBase.left(3) << true << false;
        // Cut to 15 characters the name would be VM-DeployTool_U, so a search that relied on the
        // short form would miss it.
        QTest::newRow("long name") << longName << longName << false << true;
        QTest::newRow("long name without .exe") << longName << longName.chopped(4).toLower() << true << true;
    }
    void findByName() {
        QFETCH(QString, fileName);
        QFETCH(QString, query);
        QFETCH(bool, alsoWithExe);
        QFETCH(bool, found);
        const QString program = helperNamed(fileName);
        QVERIFY(!program.isEmpty());
        const qint64 pid = startSleeper(program);
        QVERIFY(pid > 0);
        QCOMPARE(win::findProcessByName(query, alsoWithExe), found ? pid : 0);
        // Several rows use the same file name, so the program must be gone before the next row
        // starts its own; otherwise the search could return the older one.
        QVERIFY(win::terminateProcess(pid, 3000));
        QCOMPARE(win::findProcessByName(query, alsoWithExe), 0);
    }

    // Each system root is a machine of its own: a program started under another root is not
    // in this one's list, whatever its name.
    void otherRootsAreOtherMachines() {
        const QString program = helperNamed(QStringLiteral("DotNet%1.exe").arg(QCoreApplication::applicationPid()));
        QVERIFY(!program.isEmpty());
        QTemporaryDir otherRoot;
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The other root is set for the child alone, and this process keeps its own. The member
        // form of startDetached() is used below because it takes the environment along.
        env.insert(QStringLiteral("KX_SYSTEM_ROOT"), otherRoot.path());
        other.setProcessEnvironment(env);
        other.setProgram(program);
        other.setArguments({QStringLiteral("sleep"), QStringLiteral("60000")});
        qint64 otherPid = 0;
        QVERIFY(other.startDetached(&otherPid));
        m_started << otherPid;
        // Questions about an id are not bound to the root, unlike the search by name.
        QVERIFY(win::isProcessRunning(otherPid));
        QCOMPARE(win::findProcessByName(QFileInfo(program).fileName()), 0);

        const qint64 ours = startSleeper(program);
        QVERIFY(ours > 0);
        // The same file is now running twice, and the search has to return the one from this root.
        QCOMPARE(win::findProcessByName(QFileInfo(program).fileName()), ours);
        QVERIFY(win::terminateProcess(ours, 3000));
        QVERIFY(win::terminateProcess(otherPid, 3000));
    }

    void startDetachedAndTerminate() {
        const qint64 pid = startSleeper(QStringLiteral(KXWIN_HELPER));
        QVERIFY(pid > 0);
        QVERIFY(win::isProcessRunning(pid));
        QVERIFY(win::terminateProcess(pid, 3000));
        QVERIFY(!win::isProcessRunning(pid));
        // Ending a process that no longer exists counts as success.
        QVERIFY(win::terminateProcess(pid, 3000)); // already gone
    }

    // Apart from us (no child of ours, in a process group of its own) but in our session, in the
    // folder asked for and with its arguments as given.
    void startDetachedRunsApartInThisSession() {
        // The cwd link in /proc shows the resolved path, so the expected one is resolved too, in
        // case the temporary folder lies behind a link.
        const QString folder = QFileInfo(m_bin.path()).canonicalFilePath();
        const qint64 pid = win::startDetached(QStringLiteral(KXWIN_HELPER),
                                              {QStringLiteral("sleep"), QStringLiteral("60000")}, folder);
        QVERIFY(pid > 0);
        m_started << pid;
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
        QVERIFY(statFile.open(QIODevice::ReadOnly));
        // The name may itself contain blanks and brackets, so the split starts after the last
        // closing one. From 50 (a b) S 1 50 7 it gives S, 1, 50 and 7, which makes the parent
        // field 1 and the process group field 2.
        const QByteArray stat = statFile.readAll();
        // After the parenthesised name: state, parent, process group, session.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        QVERIFY(fields.size() > 3);
        QVERIFY(fields.at(1).toLongLong() != QCoreApplication::applicationPid());
        // A group number equal to its own id means that the program leads a new process group.
        QCOMPARE(fields.at(2).toLongLong(), pid);
        QCOMPARE(fields.at(3).toLongLong(), qint64(::getsid(0)));
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)), folder);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        // The arguments are separated by zero bytes, and the first item is the program itself, so
        // the comparison takes the two after it.
        QCOMPARE(cmdline.readAll().split('\0').mid(1, 2), (QList<QByteArray>{"sleep", "60000"}));
        // Of our signal handling it keeps only that a broken pipe does not end it.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QByteArray ignored;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("SigIgn:"))
                ignored = line.mid(7).trimmed();
        // The mask is hexadecimal, with signal n at bit n - 1. SIGPIPE is 13 on Linux, so the
        // value is 1000 in hex, and a further ignored signal would make the comparison fail.
        QCOMPARE(ignored.toULongLong(nullptr, 16), 1ull << (SIGPIPE - 1));
    }

    // What the starter holds open without close-on-exec (a file, both ends of a socket pair, and
    // whatever else it has) stays with the starter, whether the program runs detached or is waited
    // for: it gets its standard streams only.
    void startedProgramGetsNoDescriptorsOfItsStarter_data() {
        QTest::addColumn<bool>("waited");
        QTest::newRow("detached") << false;
        QTest::newRow("waited for") << true;
    }
    void startedProgramGetsNoDescriptorsOfItsStarter() {
        QFETCH(bool, waited);
        // The flag becomes a digit in the name, so the two rows write separate reports and one
        // cannot pass on the other's file.
        const QString report = m_bin.filePath(QStringLiteral("descriptors-%1").arg(waited));
        const int file =
            ::open(QFile::encodeName(m_bin.filePath(QStringLiteral("held"))).constData(), O_RDWR | O_CREAT, 0600);
        // Descriptors 0 to 2 are left out of the comparison, so the file has to lie above them to
        // count.
        QVERIFY(file > 2);
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // Taken while everything is still open: it is the proof that there was something to
        // inherit.
        const QSet<QString> held = openBeyondStandard(QCoreApplication::applicationPid());
        const QStringList args{QStringLiteral("descriptors"), report};
        bool ended = false;
        if (waited) {
            const win::RunResult r = win::runAndWait(QStringLiteral(KXWIN_HELPER), args, 60000);
            ended = r.finished && r.exitCode == 0;
        } else {
            const qint64 pid = win::startDetached(QStringLiteral(KXWIN_HELPER), args);
            QVERIFY(pid > 0);
            m_started << pid;
            // A detached program is no child of this process and cannot be waited for, so its end
            // is polled for, up to a limit.
            QDeadlineTimer deadline(60000);
            while (win::isProcessRunning(pid) && !deadline.hasExpired())
                QThread::msleep(10);
            ended = !win::isProcessRunning(pid);
        }
        ::close(file);
        ::close(pair[0]);
        ::close(pair[1]);
        // Without this check and the count of two sockets, an empty report could simply mean that
        // the starter had nothing open.
        QVERIFY(held.contains(QFileInfo(m_bin.filePath(QStringLiteral("held"))).canonicalFilePath()));
        QCOMPARE(std::count_if(held.cbegin(), held.cend(),
                               [](const QString &t) { return t.startsWith(QLatin1String("socket:")); }),
                 2);
        QVERIFY2(ended, "the program had not reported its descriptors within 60 s");
        QFile given(report);
        QVERIFY(given.open(QIODevice::ReadOnly));
        const QByteArray lines = given.readAll();
        // The helper reports what it was given beyond its standard streams, so the report must be
        // empty; if it is not, its lines become the failure message.
        QVERIFY2(lines.isEmpty(), lines.constData());
    }

    void terminateEscalatesAfterGrace() {
        QProcess stubborn;
        stubborn.start(QStringLiteral(KXWIN_HELPER), {QStringLiteral("ignore-term")});
        QVERIFY(stubborn.waitForReadyRead(30000)); // SIGTERM is ignored from here on
        // The first signal has no effect, so success after 100 ms of grace has to come from the
        // stronger one. QProcess reports death by a signal as a crash.
        QVERIFY(win::terminateProcess(stubborn.processId(), 100));
        QVERIFY(stubborn.waitForFinished());
        QCOMPARE(stubborn.exitStatus(), QProcess::CrashExit);
    }

    void startFailures() {
        QCOMPARE(win::startDetached(m_bin.filePath(QStringLiteral("missing.exe")), {}), 0);
        // The program exists here but the working folder does not; that must fail as well and not
        // run the program somewhere else.
        QCOMPARE(win::startDetached(QStringLiteral(KXWIN_HELPER), {QStringLiteral("sleep"), QStringLiteral("1")},
                                    m_bin.filePath(QStringLiteral("no-such-folder"))),
                 0);
        const win::RunResult r = win::runAndWait(m_bin.filePath(QStringLiteral("missing.exe")), {});
        QVERIFY(!r.started);
        // For kill() the numbers 0 and -1 stand for groups of processes, so passed on unchecked
        // they would seem to be running.
        QVERIFY(!win::isProcessRunning(0));
        QVERIFY(!win::isProcessRunning(-1));
    }

    void runPassesArgumentsVerbatim_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("blanks and quotes")
            << QStringList{QStringLiteral("a b"), QStringLiteral("\"q\""), QStringLiteral("'s'")};
        // A shell would run these: the first would create a file x in the working folder, and the
        // last check of the test looks for it there.
        QTest::newRow("shell syntax") << QStringList{QStringLiteral("$(touch x)"), QStringLiteral("; rm -rf ."),
                                                     QStringLiteral("a|b&&c"), QStringLiteral("*")};
        QTest::newRow("empty and unicode")
            << QStringList{QString(), QStringLiteral("卸载Kestrix助手"), QStringLiteral("-f")};
    }
    void runPassesArgumentsVerbatim() {
        QFETCH(QStringList, args);
        const win::RunResult r = win::runAndWait(QStringLiteral(KXWIN_HELPER),
                                                 QStringList{QStringLiteral("echo")} + args, 60000, m_bin.path());
        QVERIFY(r.started);
        QVERIFY(r.finished);
        // The helper returns the number of its arguments as its exit code, so a lost or split
        // argument shows here too.
        QCOMPARE(r.exitCode, args.size());
        QStringList expected;
        // The brackets make blanks visible and turn an empty argument into [], which survives the
        // split below although empty parts are skipped there.
        for (const QString &a : args)
            expected << QLatin1Char('[') + a + QLatin1Char(']');
        QCOMPARE(QString::fromUtf8(r.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        QVERIFY(!QFile::exists(m_bin.filePath(QStringLiteral("x"))));
    }

    void runTimesOut() {
        // The helper sleeps far beyond the 200 ms allowed. The result must then say started but
        // not finished, with -1 in place of an exit code.
        const win::RunResult r =
            win::runAndWait(QStringLiteral(KXWIN_HELPER), {QStringLiteral("sleep"), QStringLiteral("60000")}, 200);
        QVERIFY(r.started);
        QVERIFY(!r.finished);
        QCOMPARE(r.exitCode, -1);
    }
};

// The main function it creates sets up a QCoreApplication, which the tests need for the path of
// their own program.
QTEST_GUILESS_MAIN(ProcessesTest)
#include "tst_Processes.moc"
