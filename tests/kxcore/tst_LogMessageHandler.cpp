// Ludora.log: line format, level words, appending, threads.
#include "LogMessageHandler.h"
#include "TestWait.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Drives the log message handler through Qt's logging calls and reads the written file back,
// checking the shape of each line, its CRLF ending, its time stamp, appending, and the lines of
// three threads writing at once. initTestCase points the log at a temporary directory once. init
// removes the log file before each test and data row, so counts cover that run alone, and cleanup
// restores Qt's own handler even when a failed check has left a test early. Where the file does
// not matter, the tests call formatLine directly.
class tst_LogMessageHandler : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // A log that cannot be opened reads as empty, so a missing file shows up as a failed content
    // check.
    QByteArray logText() const {
        QFile file(LogMessageHandler::logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Matches one line without its line ending. The inserted values are escaped because texts such
    // as "[Morv]" and "a.cpp" hold characters that mean something in a pattern; the zone after the
    // time may be any run of non-blanks.
    static QRegularExpression lineFormat(const QString &file, int line, const QString &word, const QString &text) {
        return QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\S+\\] "
                                                 "\\[File:%1,Line:%2\\] %3 %4$")
                                      .arg(QRegularExpression::escape(file))
                                      .arg(line)
                                      .arg(QRegularExpression::escape(word), QRegularExpression::escape(text)));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("KX_SYSTEM_ROOT", m_dir.path().toUtf8());
        LogMessageHandler::setLogDirectory(m_dir.path());
    }
    void init() { QFile::remove(LogMessageHandler::logFilePath()); }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void writesOneLinePerMessage_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("word");
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug:";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning:";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical:";
        QTest::newRow("info") << int(QtInfoMsg) << "Info:";
    }
    void writesOneLinePerMessage() {
        QFETCH(int, type);
        QFETCH(QString, word);
        qInstallMessageHandler(logMessageHandler);
        // Naming file, line and function here, instead of using the qDebug macros, makes the
        // expected "[File:src/game.cpp,Line:42]" independent of where this code stands.
        QMessageLogger logger("src/game.cpp", 42, "f");
        switch (type) {
        case QtDebugMsg:
            logger.debug("hello [Morv] 中文");
            break;
        case QtWarningMsg:
            logger.warning("hello [Morv] 中文");
            break;
        case QtCriticalMsg:
            logger.critical("hello [Morv] 中文");
            break;
        default:
            logger.info("hello [Morv] 中文");
            break;
        }
        qInstallMessageHandler(nullptr);
        const QString text = QString::fromLocal8Bit(logText());
        QVERIFY2(text.endsWith(QLatin1String("\r\n")), qPrintable(text));
        // Cuts the CR and LF checked above; if no LF is left after that, the message made exactly
        // one line.
        const QString line = text.chopped(2);
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QVERIFY2(lineFormat("src/game.cpp", 42, word, QStringLiteral("hello [Morv] 中文")).match(line).hasMatch(),
                 qPrintable(line));
    }

    void fatalHasItsWord() {
        const QMessageLogContext context("a.cpp", 7, "f", "default");
        // Formatted directly, because Qt ends the process after a fatal message has gone through
        // the handler.
        QVERIFY(lineFormat("a.cpp", 7, "Fatal:", "gone")
                    .match(LogMessageHandler::formatLine(QtFatalMsg, context, "gone"))
                    .hasMatch());
    }

    void withoutContextFileIsEmptyAndLineZero() {
        qInstallMessageHandler(logMessageHandler);
        QMessageLogger().debug("plain");
        qInstallMessageHandler(nullptr);
        QVERIFY(
            lineFormat(QString(), 0, "Debug:", "plain").match(QString::fromLocal8Bit(logText()).chopped(2)).hasMatch());
    }

    void appendsAndRecreatesADeletedFile() {
        QFile file(LogMessageHandler::logFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Content from before the handler's first write: it only survives if the handler appends
        // instead of truncating.
        file.write("earlier line\r\n");
        file.close();
        qInstallMessageHandler(logMessageHandler);
        qDebug("second");
        QVERIFY(logText().startsWith("earlier line\r\n"));
        // Removed while the handler stays installed. A handler that kept writing to its old handle
        // would lose "third" in the deleted file.
        QVERIFY(QFile::remove(LogMessageHandler::logFilePath()));
        qDebug("third");
        qInstallMessageHandler(nullptr);
        const QByteArray text = logText();
        // One line ending means only "third" is there; neither earlier line came back with the new
        // file.
        QCOMPARE(text.count("\r\n"), 1);
        QVERIFY(text.contains("third"));
    }

    // The local time of the line, in the zone of that moment (from the next second on).
    void stampIsTheLocalTime() {
        // A null value means TZ was not set at all, which is restored by unsetting it and not by
        // setting it empty.
        const QByteArray zone = qgetenv("TZ");
        const auto stampOf = [] {
            const QString line = LogMessageHandler::formatLine(QtDebugMsg, QMessageLogContext(), QStringLiteral("x"));
            // Skips the opening bracket and takes the 19 characters of date, blank and time (10 +
            // 1 + 8).
            return QDateTime::fromString(line.mid(1, 19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        };
        const auto nextSecond = [] {
            const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
            WAIT_VERIFY(QDateTime::currentMSecsSinceEpoch() / 1000 != second, 5000);
        };
        // POSIX zone strings count westwards, so "XYZ-5:30" is five and a half hours ahead of UTC;
        // a stamp left in the previous zone would miss the window by that much.
        for (const char *tz : {"UTC0", "XYZ-5:30"}) {
            qputenv("TZ", tz);
            nextSecond();
            // The stamp has whole seconds only. At 12:00:05.700 it reads 12:00:05, which is before
            // "now" but after the bound of 12:00:04.701.
            const QDateTime before = QDateTime::currentDateTime().addMSecs(-999);
            const QDateTime stamp = stampOf();
            const QDateTime after = QDateTime::currentDateTime();
            QVERIFY2(before <= stamp && stamp <= after, qPrintable(stamp.toString() + " " + QLatin1String(tz)));
        }
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    }

    void linesOfThreadsNeverInterleave() {
        qInstallMessageHandler(logMessageHandler);
        const int perThread = 300;
        auto writer = [](const char *tag) {
            return QThread::create([tag] {
                for (int i = 0; i < perThread; ++i)
                    qDebug("%s line %d with some padding to make it longer than a few bytes", tag, i);
            });
        };
        QThread *a = writer("worker-a");
        QThread *b = writer("worker-b");
        a->start();
        b->start();
        // The main thread logs while both workers run, so three writers compete for the file.
        for (int i = 0; i < perThread; ++i)
            qDebug("gui line %d", i);
        // Both workers must have ended before they are deleted and before the handler is removed,
        // or lines would be missing from the count.
        QVERIFY(a->wait(30000));
        QVERIFY(b->wait(30000));
        delete a;
        delete b;
        qInstallMessageHandler(nullptr);
        const QList<QByteArray> lines = logText().split('\n');
        // 900 lines that each end in LF split into 901 pieces, the last one empty.
        QCOMPARE(lines.size(), 3 * perThread + 1);
        QVERIFY(lines.last().isEmpty());
        // Splitting at LF leaves the CR on each piece, hence the \r before the end anchor. With
        // both ends anchored, a line with another thread's text inside it cannot match.
        const QRegularExpression whole(QStringLiteral("^\\[[^\\]]+\\] \\[File:[^,]*,Line:\\d+\\] Debug: "
                                                      "(worker-[ab] line \\d+ with some padding to make it longer "
                                                      "than a few bytes|gui line \\d+)\\r$"));
        for (int i = 0; i < lines.size() - 1; ++i)
            QVERIFY2(whole.match(QString::fromLocal8Bit(lines[i])).hasMatch(), lines[i].constData());
    }
};

QTEST_GUILESS_MAIN(tst_LogMessageHandler)
#include "tst_LogMessageHandler.moc"
