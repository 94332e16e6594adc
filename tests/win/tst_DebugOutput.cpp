// The machine's debugger output: debug lines of every program of a system root in one file,
// warnings and errors on standard error.
#include "TestEnvironment.h"
#include "win/DebugOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the code run here writes to standard error.
QByteArray standardErrorOf(const std::function<void()> &code) {
    QTemporaryFile capture;
    if (!capture.open())
        return "no capture file";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    code();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return readFile(capture.fileName());
}

} // namespace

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
        QVERIFY(full.open(QIODevice::WriteOnly) && full.resize(win::kDebugOutputLimit - 1));
        full.close();
        win::outputDebugString("last of the old"); // reaches the limit: stays in the old file
        QVERIFY(!QFile::exists(path + QStringLiteral(".1")));
        win::outputDebugString("first of the new");
        QCOMPARE(readFile(path), QByteArray("first of the new\n"));
        QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), win::kDebugOutputLimit - 1 + 16);
        QVERIFY(readFile(path + QStringLiteral(".1")).endsWith("last of the old\n"));
        // The next time over, the older file goes.
        QVERIFY(full.open(QIODevice::Append) && full.resize(win::kDebugOutputLimit));
        full.close();
        win::outputDebugString("third");
        QCOMPARE(readFile(path), QByteArray("third\n"));
        QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), win::kDebugOutputLimit);
    }

    void messagesByLevel_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("debugLine");
        QTest::newRow("debug") << int(QtDebugMsg) << true;
        QTest::newRow("info") << int(QtInfoMsg) << true;
        QTest::newRow("warning") << int(QtWarningMsg) << false;
        QTest::newRow("critical") << int(QtCriticalMsg) << false;
    }
    void messagesByLevel() {
        QFETCH(int, type);
        QFETCH(bool, debugLine);
        TestSystemRoot root;
        const QByteArray error = standardErrorOf([type] {
            win::debugOutputMessageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("卸载 message"));
        });
        const QByteArray log = readFile(win::debugOutputPath());
        QCOMPARE(log.contains("卸载 message"), debugLine);
        QCOMPARE(error.contains("卸载 message"), !debugLine);
    }
};

QTEST_GUILESS_MAIN(tst_DebugOutput)
#include "tst_DebugOutput.moc"
