/*
 * Tests the reader of the deployment settings against ini files written on the spot. The
 * environment variable KX_DEPLOYMENT_INI names the file to read; the set-up points it into a
 * temporary folder, and a test then writes, removes or replaces that file before it asks for
 * values. Two tests change the variable and put it back at their end, because the others rely on
 * it. An absent file must give fallbacks without an error, a broken one fallbacks with an error.
 */
#include "win/DeploymentSettings.h"
#include "win/HttpGet.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace DS = win::DeploymentSettings;

class DeploymentSettingsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_ini;

    // False when the file cannot be opened or is written short. Truncating drops what an earlier
    // test left, and f closes on return, so the content is flushed before the reader opens the
    // file.
    bool writeIni(const QByteArray &content) {
        QFile f(m_ini);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
        m_ini = m_root.filePath(QStringLiteral("deployment.ini"));
        qputenv("KX_DEPLOYMENT_INI", m_ini.toUtf8());
    }

    void pathFollowsEnvironment() {
        QCOMPARE(DS::path(), m_ini);
        // The second call to path() must look at the environment again; a remembered first answer
        // would fail here.
        qunsetenv("KX_DEPLOYMENT_INI");
        QCOMPARE(DS::path(), QCoreApplication::applicationDirPath() + QStringLiteral("/deployment.ini"));
        qputenv("KX_DEPLOYMENT_INI", m_ini.toUtf8());
    }

    void values_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("host") << QStringLiteral("ServiceHost") << QStringLiteral("127.0.0.1:18080");
        QTest::newRow("key case") << QStringLiteral("servicehost") << QStringLiteral("127.0.0.1:18080");
        QTest::newRow("blanks trimmed") << QStringLiteral("Publisher") << QStringLiteral("Kestrix 网络");
        QTest::newRow("equals inside") << QStringLiteral("CatalogueSignKey") << QStringLiteral("a=b;c#d,e");
        QTest::newRow("quoted") << QStringLiteral("HomePage") << QStringLiteral(" http://x/ ");
        QTest::newRow("last one wins") << QStringLiteral("Twice") << QStringLiteral("2");
        // A key that is present but empty yields the empty string, not the fallback.
        QTest::newRow("empty value") << QStringLiteral("Empty") << QString();
        QTest::newRow("other group ignored") << QStringLiteral("OnlyElsewhere") << QStringLiteral("fallback");
        QTest::newRow("missing") << QStringLiteral("Missing") << QStringLiteral("fallback");
    }
    void values() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The text mixes a byte order mark, CRLF and LF line ends and both comment signs, none of
        // which may end up in a value.
        QVERIFY(writeIni("\xEF\xBB\xBF; local deployment\r\n"
                         "[Other]\nOnlyElsewhere=x\nServiceHost=wrong\n"
                         "[Deployment]\r\n"
                         "ServiceHost=127.0.0.1:18080\r\n"
                         "  Publisher =  Kestrix 网络  \n"
                         "# comment\n"
                         "CatalogueSignKey=a=b;c#d,e\n"
                         "HomePage=\" http://x/ \"\n"
                         "Twice=1\nTwice=2\n"
                         "Empty=\n"));
        QCOMPARE(DS::value(key, QStringLiteral("fallback")), value);
        QCOMPARE(DS::error(), QString());
    }

    void missingFileGivesFallbacks() {
        QFile::remove(m_ini);
        QCOMPARE(DS::value(QStringLiteral("ServiceHost"), QStringLiteral("fb")), QStringLiteral("fb"));
        QCOMPARE(DS::error(), QString());
    }

    void malformedFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("where");
        // Lines count from 1 and the group header is one of them, so the bad line here is the
        // third.
        QTest::newRow("line without =") << QByteArray("[Deployment]\nServiceHost=h:1\nno equals here\n")
                                        << QStringLiteral("line 3");
        QTest::newRow("open header") << QByteArray("[Deployment\nServiceHost=h:1\n") << QStringLiteral("line 1");
        QTest::newRow("key before group") << QByteArray("ServiceHost=h:1\n[Deployment]\n") << QStringLiteral("line 1");
        QTest::newRow("empty key") << QByteArray("[Deployment]\n=h:1\n") << QStringLiteral("line 2");
        QTest::newRow("not UTF-8") << QByteArray("[Deployment]\nPublisher=\xb9\xab\xcb\xbe\xff\n")
                                   << QStringLiteral("UTF-8");
    }
    void malformedFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, where);
        QVERIFY(writeIni(content));
        QCOMPARE(DS::value(QStringLiteral("ServiceHost"), QStringLiteral("fb")), QStringLiteral("fb"));
        const QString error = DS::error();
        QVERIFY2(error.contains(m_ini) && error.contains(where), qPrintable(error));
    }

    void unreadableFile() {
        QFile::remove(m_ini);
        QVERIFY(QDir().mkpath(m_ini)); // a folder where the file should be
        QCOMPARE(DS::value(QStringLiteral("ServiceHost"), QStringLiteral("fb")), QStringLiteral("fb"));
        QVERIFY(!DS::error().isEmpty());
        // Left standing, the folder would block a later write to the same path.
        QVERIFY(QDir(m_ini).removeRecursively());
    }

    void shippedFileIsValid() {
        qputenv("KX_DEPLOYMENT_INI", QByteArray(KX_SOURCE_DIR "/config/deployment.ini"));
        // The test before ended with an error, so the empty text also shows that error() speaks
        // for the file named now.
        QCOMPARE(DS::error(), QString());
        QVERIFY(win::HostPort::parse(DS::value(QStringLiteral("ServiceHost"))).valid);
        qputenv("KX_DEPLOYMENT_INI", m_ini.toUtf8());
    }
};

QTEST_GUILESS_MAIN(DeploymentSettingsTest)
#include "tst_DeploymentSettings.moc"
