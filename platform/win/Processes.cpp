#include "Processes.h"

#include "SystemRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

QByteArray readProcFile(qint64 pid, const char *name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool isZombie(qint64 pid) {
    // The state follows the parenthesised name, which may itself hold ')'.
    const QByteArray stat = readProcFile(pid, "stat");
    const int close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && stat.at(close + 2) == 'Z';
}

// /proc/<pid>/exe names the real file; when it is not readable (another user's process),
// argv[0] is the next best thing. comm is the last resort: it is cut at 15 characters.
ProcessEntry describe(qint64 pid) {
    ProcessEntry e;
    e.pid = pid;
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QLatin1String deleted(" (deleted)");
    if (exe.endsWith(deleted))
        exe.chop(deleted.size());
    if (!exe.isEmpty()) {
        e.exePath = exe;
        e.exeName = QFileInfo(exe).fileName();
        return e;
    }
    const QByteArray cmdline = readProcFile(pid, "cmdline");
    const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
    if (!argv0.isEmpty()) {
        e.exeName = QFileInfo(QFile::decodeName(argv0)).fileName();
        return e;
    }
    e.exeName = QString::fromUtf8(readProcFile(pid, "comm")).trimmed();
    return e;
}

// The system root a process runs under, from the environment it was started with; empty when
// that cannot be read.
QString rootOfProcess(qint64 pid) {
    const QByteArray environ = readProcFile(pid, "environ");
    if (environ.isEmpty())
        return {};
    QHash<QByteArray, QString> variables;
    for (const QByteArray &entry : environ.split('\0')) {
        const int equals = entry.indexOf('=');
        if (equals > 0)
            variables.insert(entry.left(equals), QFile::decodeName(entry.mid(equals + 1)));
    }
    const QString root = systemRootOf([&variables](const char *name) { return variables.value(name); });
    if (!QDir::isRelativePath(root))
        return root;
    // Started with a relative root, which the process took from its working folder.
    const QString folder = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
    return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absoluteFilePath(root));
}

bool onThisMachine(qint64 pid, const QString &ownRoot, bool ownRootIsDefault) {
    if (pid == QCoreApplication::applicationPid())
        return true;
    const QString root = rootOfProcess(pid);
    return root.isEmpty() ? ownRootIsDefault : root == ownRoot;
}

const int kKilledWaitMs = 60000;

// Reads one int from fd; false at the end of the pipe.
bool readInt(int fd, int *value) {
    for (;;) {
        const ssize_t n = ::read(fd, value, sizeof *value);
        if (n == sizeof *value)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Marks every descriptor above stderr to close at exec: what the caller holds open (sockets,
// files, pipes of its own) is none of the program's business. Only marked, so that a pipe that
// reports a failed exec to the starter still works until then. Async-signal-safe.
void closeInheritedAtExec() {
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel without close_range: the open ones, as /proc lists them.
    const int list = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0)
        return;
    alignas(dirent64) char buffer[4096];
    for (ssize_t size; (size = ::getdents64(list, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < size;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            int fd = 0;
            const char *digit = entry->d_name;
            for (; *digit >= '0' && *digit <= '9'; ++digit)
                fd = fd * 10 + (*digit - '0');
            if (*digit == '\0' && digit != entry->d_name && fd > 2 && fd != list)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::close(list);
}

// A waited program gets no more of its starter than a detached one does.
class ChildProcess : public QProcess {
protected:
    void setupChildProcess() override { closeInheritedAtExec(); }
};

// The started program's side, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execDetached(const char *path, char *const argv[], const char *dir, int report) {
    closeInheritedAtExec();
    ::setpgid(0, 0);
    // Signals this process handles, ignores or blocks are the program's own business.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &standard, nullptr);
    // Except a broken pipe: a program that outlives us must not die of writing to an output we
    // leave behind.
    standard.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &standard, nullptr);
    if (*dir == '\0' || ::chdir(dir) == 0)
        ::execv(path, argv);
    const int failure = -errno;
    (void)!::write(report, &failure, sizeof failure);
    ::_exit(127);
}

bool sleepUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

QVector<ProcessEntry> listProcesses() {
    QVector<qint64> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    const QString ownRoot = systemRoot();
    const bool ownRootIsDefault = qEnvironmentVariableIsEmpty("KX_SYSTEM_ROOT");
    QVector<ProcessEntry> list;
    list.reserve(pids.size());
    for (qint64 pid : pids) {
        if (isZombie(pid) || !onThisMachine(pid, ownRoot, ownRootIsDefault)) // a zombie waits only to be reaped
            continue;
        ProcessEntry e = describe(pid);
        if (!e.exeName.isEmpty())
            list.append(e);
    }
    return list;
}

qint64 findProcessByName(const QString &name, bool alsoWithExe) {
    if (name.isEmpty())
        return 0;
    const QString withExe = name + QStringLiteral(".exe");
    for (const ProcessEntry &e : listProcesses()) {
        if (e.exeName.compare(name, Qt::CaseInsensitive) == 0 ||
            (alsoWithExe && e.exeName.compare(withExe, Qt::CaseInsensitive) == 0))
            return e.pid;
    }
    return 0;
}

bool isProcessRunning(qint64 pid) {
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    return !isZombie(pid);
}

// Started through a child that ends at once, so that init, not this process, reaps it. It stays
// in this session (in a process group of its own, out of the reach of the terminal's signals):
// a new session is also a new scheduling group, and a busy machine has kept those from the CPU
// for seconds at their start.
qint64 startDetached(const QString &program, const QStringList &args, const QString &workingDir) {
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &arg : args)
        words.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDir);
    // The child reports the program's pid (or -errno); the program's process reports -errno if
    // it cannot start, and the pipe ends without a word once it runs the program.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const pid_t started = ::_Fork(); // no fork handlers: this child may only make async-signal-safe calls
        if (started == 0)
            execDetached(argv.front(), argv.data(), dir.constData(), report[1]);
        const int answer = started > 0 ? int(started) : -errno;
        (void)!::write(report[1], &answer, sizeof answer);
        ::_exit(0);
    }
    ::close(report[1]);
    int pid = 0;
    int failure = 0;
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (!readInt(report[0], &pid) || pid <= 0 || readInt(report[0], &failure))
            pid = 0;
    }
    ::close(report[0]);
    return pid;
}

RunResult runAndWait(const QString &program, const QStringList &args, int timeoutMs, const QString &workingDir) {
    RunResult result;
    ChildProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(-1);
    }
    result.output = process.readAll();
    if (result.finished && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

bool terminateProcess(qint64 pid, int graceMs) {
    return terminateProcess(pid, graceMs, sleepUntil);
}

bool terminateProcess(qint64 pid, int graceMs, const WaitUntil &waitUntil) {
    // 0 and negative ids would signal whole process groups.
    if (pid <= 0)
        return false;
    if (!isProcessRunning(pid))
        return true;
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0)
        return errno == ESRCH; // not ours to end (EPERM)
    const auto gone = [pid] { return !isProcessRunning(pid); };
    if (waitUntil(gone, std::max(graceMs, 0)))
        return true;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // A killed process still has to get the CPU once to end. On a busy machine the scheduler has
    // kept a mostly idle process waiting over twelve seconds for it.
    return waitUntil(gone, kKilledWaitMs);
}

} // namespace win
