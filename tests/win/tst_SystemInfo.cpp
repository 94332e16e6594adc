/*
 * Checks how the version stamped into a program file is read, which Windows language id a locale
 * name gets, and what the machine queries return. The version tests read a stamped helper program,
 * this test's own binary and small files crafted byte by byte. initTestCase runs before the other
 * slots and points KX_SYSTEM_ROOT at m_root, which also holds the crafted files and lives as long
 * as the test object. The machine's own values differ between hosts, so only their shape is
 * checked.
 */
#include "win/FileVersionStamp.h"
#include "win/SystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class SystemInfoTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
    }

    void versionOfAStampedProgram() {
        // KXWIN_HELPER has to expand to a plain string literal, and the program it names has to
        // carry exactly this version.
        QCOMPARE(win::fileVersion(QStringLiteral(KXWIN_HELPER)), QStringLiteral("1.0.691"));
    }

    void unstampedProgramHasNone() {
        // This test links the reader, so it carries the bare marker, but no version.
        QCOMPARE(win::fileVersion(QCoreApplication::applicationFilePath()), QString());
    }

    void versionInCraftedFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("version");
        const QByteArray marker(KX_FILE_VERSION_MARKER);
        // Built by count, because a QByteArray made from the literal "\0" would stop at the NUL
        // and be empty.
        const QByteArray nul(1, '\0');
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("no marker") << QByteArray(5000, 'x') << QString();
        QTest::newRow("stamp inside") << QByteArray(3000, '\0') + marker + "2.3.4" + nul + QByteArray(10, 'y')
                                      << QStringLiteral("2.3.4");
        // An empty version after the first marker must not end the search.
        QTest::newRow("bare marker first") << marker + nul + marker + "1.0.691" + nul << QStringLiteral("1.0.691");
        QTest::newRow("not a version") << marker + "abc" + nul << QString();
        // Without the closing NUL the digits may be incomplete, so 1.0 is not reported.
        QTest::newRow("cut at end of file") << QByteArray("zz") + marker + "1.0" << QString();
        QTest::newRow("marker cut") << marker.left(marker.size() - 3) << QString();
    }
    void versionInCraftedFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QString, version);
        const QString path = m_root.filePath(QStringLiteral("crafted.bin"));
        QFile f(path);
        // The rows share one file name, so the bytes of a longer earlier row must go first.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        QCOMPARE(win::fileVersion(path), version);
    }

    void versionOfMissingFile() { QCOMPARE(win::fileVersion(m_root.filePath(QStringLiteral("none.exe"))), QString()); }

    void languageIds_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("id");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << 2052;
        QTest::newRow("zh_CN.UTF-8") << QStringLiteral("zh_CN.UTF-8") << 2052;
        QTest::newRow("zh-TW") << QStringLiteral("zh-TW") << 1028;
        QTest::newRow("en_US") << QStringLiteral("en_US") << 1033;
        QTest::newRow("en_GB") << QStringLiteral("en_GB.utf8") << 2057;
        QTest::newRow("de_AT falls back to German") << QStringLiteral("de_AT") << 1031;
        QTest::newRow("ja") << QStringLiteral("ja") << 1041;
        QTest::newRow("C") << QStringLiteral("C") << 1033;
        // A language without an id of its own gets the one of en_US.
        QTest::newRow("sr_RS@latin unknown") << QStringLiteral("sr_RS@latin") << 1033;
    }
    void languageIds() {
        QFETCH(QString, locale);
        QFETCH(int, id);
        QCOMPARE(int(win::languageIdFor(locale)), id);
    }

    void macAndScreenAndOs() {
        const QByteArray mac = win::macAddress();
        // Empty is a valid answer on a host without a usable address; otherwise it is six raw
        // bytes, not text.
        QVERIFY(mac.isEmpty() || (mac.size() == 6 && mac != QByteArray(6, '\0')));
        QCOMPARE(win::screenSize(), QSize(0, 0)); // no GUI application in this test
        QVERIFY(!win::osName().isEmpty());
    }
};

QTEST_GUILESS_MAIN(SystemInfoTest)
#include "tst_SystemInfo.moc"
