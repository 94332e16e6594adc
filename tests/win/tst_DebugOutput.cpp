// The machine's debugger output: debug lines of every program of a system root in one file,
// warnings and errors on standard error.
#include "TestEnvironment.h"
#include "win/DebugOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so only a comparison
// with real content proves that the file is there.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the code run here writes to standard error.
QByteArray standardErrorOf(const std::function<void()> &code) {
    QTemporaryFile capture;
    if (!capture.open())
        return "no capture file";
    // Text still buffered from before would otherwise be written into the capture.
    std::fflush(stderr);
    // The swap is made on the descriptor itself, so it catches output through stdio as well as
    // direct writes. The copy kept here is what restores the real standard error afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    code();
    // Has to come before the descriptor is put back, or buffered output of the code would miss the
    // capture.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Read through a second handle that starts at the beginning, while capture still exists: the
    // file is deleted together with it.
    return readFile(capture.fileName());
}

// What another may have planted at the name of debug.log in a shared root.
enum class Planted { LinkToFile, DanglingLink, Fifo, FifoWithReader, Socket };

} // namespace

// Lets QTest carry the enum through addColumn and QFETCH.
Q_DECLARE_METATYPE(Planted)

class tst_DebugOutput : public QObject {
    Q_OBJECT

private slots:
    void linesAreAppendedUnderTheSystemRoot() {
        TestSystemRoot root;
        QCOMPARE(win::debugOutputPath(), root.path() + QStringLiteral("/debug.log"));
        win::outputDebugString("======F值：88========");
        win::outputDebugString("===SourceData=88==");
        QCOMPARE(readFile(win::debugOutputPath()), QByteArray("======F值：88========\n===SourceData=88==\n"));
    }

    void fullFileMovesAside() {
        TestSystemRoot root;
        const QString path = win::debugOutputPath();
        QFile full(path);
        // Growing the file by resize brings it one byte below the limit without writing all that
        // content.
        QVERIFY(full.open(QIODevice::WriteOnly) && full.resize(win::kDebugOutputLimit - 1));
        full.close();
        win::outputDebugString("last of the old"); // reaches the limit: stays in the old file
        QVERIFY(!QFile::exists(path + QStringLiteral(".1")));
        win::outputDebugString("first of the new");
        QCOMPARE(readFile(path), QByteArray("first of the new\n"));
        // "last of the old" has 15 characters and its newline makes 16, so the old file ends 15
        // bytes over the limit. The size is looked at before a line is added: one byte below the
        // limit the line still goes in, at or over it the file moves first.
        QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), win::kDebugOutputLimit - 1 + 16);
        QVERIFY(readFile(path + QStringLiteral(".1")).endsWith("last of the old\n"));
        // The next time over, the older file goes.
        QVERIFY(full.open(QIODevice::Append) && full.resize(win::kDebugOutputLimit));
        full.close();
        win::outputDebugString("third");
        QCOMPARE(readFile(path), QByteArray("third\n"));
        // Exactly the limit, not the limit plus 15, so this is the second file and the earlier one
        // has been replaced.
        QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), win::kDebugOutputLimit);
    }

    // The line goes into a file of the root's own; nothing is written through the link, and
    // nothing waits for a FIFO's reader.
    void oddFilesAtTheNameAreReplaced_data() {
        QTest::addColumn<Planted>("planted");
        QTest::newRow("link to a user's file") << Planted::LinkToFile;
        QTest::newRow("link to nothing") << Planted::DanglingLink;
        QTest::newRow("FIFO") << Planted::Fifo;
        QTest::newRow("FIFO with a reader") << Planted::FifoWithReader;
        QTest::newRow("socket") << Planted::Socket;
    }
    // Each case plants something at the log's name, writes one line, and then expects a regular
    // file there that holds just this line.
    void oddFilesAtTheNameAreReplaced() {
        QFETCH(Planted, planted);
        TestSystemRoot root;
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString path = win::debugOutputPath();
        const QByteArray native = QFile::encodeName(path);
        const QString notes = home.filePath(QStringLiteral("notes.txt"));
        // -1 stands for not opened; only two of the cases set one of these.
        int reader = -1;
        int socket = -1;
        switch (planted) {
        case Planted::LinkToFile: {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the user's notes\n") > 0);
            file.close();
            QVERIFY(QFile::link(notes, path));
            break;
        }
        case Planted::DanglingLink:
            // The target does not exist, so a write that followed the link would create it. The
            // last check of the test looks for that.
            QVERIFY(QFile::link(notes, path));
            break;
        case Planted::Fifo:
        case Planted::FifoWithReader:
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
            // With a reader present, even a non-blocking open for writing succeeds, whereas
            // without one it fails at once. The writer therefore cannot tell this FIFO from a file
            // by a failed open.
            if (planted == Planted::FifoWithReader)
                QVERIFY((reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
            break;
        case Planted::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // A socket path has to fit a small fixed array; strictly less leaves room for the
            // terminating NUL.
            QVERIFY(size_t(native.size()) < sizeof address.sun_path);
            qstrcpy(address.sun_path, native.constData());
            socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            QVERIFY(socket >= 0);
            // Binding is what creates the socket's entry in the file system.
            QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
            break;
        }
        }

        // On a thread: a write that waits for a reader must not hold the test for ever.
        auto written = std::async(std::launch::async, [] { win::outputDebugString("[Update] the check failed"); });
        const bool done = written.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!done) {
            // Let the stuck open go, so that the thread can end.
            const int release = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            // The future is waited for before the descriptor closes, so the reader stays there
            // until the writer is through.
            written.wait();
            ::close(release);
        }
        QVERIFY2(done, "the debug line was still not written after 30 s");

        QByteArray fromReader(64, '\0');
        // A positive count would mean that the line went into the FIFO. End of file gives 0, and
        // having no reader or no data gives -1.
        const ssize_t read = reader >= 0 ? ::read(reader, fromReader.data(), size_t(fromReader.size())) : -1;
        if (reader >= 0)
            ::close(reader);
        if (socket >= 0)
            ::close(socket);
        // Checked only after both descriptors are closed, since a failed check returns from the
        // function at once.
        QCOMPARE(read <= 0, true);
        QVERIFY(!QFileInfo(path).isSymLink());
        struct stat st;
        // lstat looks at the entry itself; stat would follow a link and report its target.
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(readFile(path), QByteArray("[Update] the check failed\n"));
        if (planted == Planted::LinkToFile)
            QCOMPARE(readFile(notes), QByteArray("the user's notes\n"));
        else
            QVERIFY(!QFile::exists(notes));
    }

    void messagesByLevel_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("debugLine");
        QTest::newRow("debug") << int(QtDebugMsg) << true;
        QTest::newRow("info") << int(QtInfoMsg) << true;
        QTest::newRow("warning") << int(QtWarningMsg) << false;
        QTest::newRow("critical") << int(QtCriticalMsg) << false;
    }
    // The handler is called directly and not installed, so QTest's own message handling stays in
    // place. Each message has to turn up in exactly one of the two outputs.
    void messagesByLevel() {
        QFETCH(int, type);
        QFETCH(bool, debugLine);
        TestSystemRoot root;
        const QByteArray error = standardErrorOf([type] {
            win::debugOutputMessageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("卸载 message"));
        });
        // For a warning or an error the log may not exist at all; it then reads as empty, which
        // fits the expectation.
        const QByteArray log = readFile(win::debugOutputPath());
        QCOMPARE(log.contains("卸载 message"), debugLine);
        QCOMPARE(error.contains("卸载 message"), !debugLine);
    }
};

QTEST_GUILESS_MAIN(tst_DebugOutput)
#include "tst_DebugOutput.moc"
