/*
 * Checks the registry kept in a database file: typed values, name matching, hives, deletion,
 * several writers at once, and what happens when something unusable already sits at the database's
 * name. One temporary folder serves as the system root for the whole run, and init() removes the
 * database file there before every test function and data row. The first tests write and read at
 * that shared path. The last three make a folder of their own, because they plant directories,
 * links or damaged files at the name before a Registry opens it. Results are mostly read back
 * through the same interface, and file contents are compared directly where other files must
 * survive.
 */
#include "win/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using win::Hive;
using win::Registry;
using win::RegType;
using win::RegValue;

// Lets QVariant carry a RegValue, which the data table of typedValues needs to hold one per row
// and hand it back through QFETCH.
Q_DECLARE_METATYPE(RegValue)

class RegistryTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and deletes the folder with everything in it when
    // destroyed.
    QTemporaryDir m_root;
    QString dbPath() const { return m_root.filePath(QStringLiteral("registry.db")); }

private slots:
    // The variable has to be set before the first Registry is opened, because typedValues() opens
    // one without giving a path. The comparison proves that the default path then falls inside the
    // temporary folder and is the same file that init() removes.
    void initTestCase() {
        QVERIFY(m_root.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
        QCOMPARE(Registry::defaultPath(), dbPath());
    }
    void init() { QFile::remove(dbPath()); }

    // Each row gives a value and the two readings expected of it, as text and as a 32-bit number.
    // Text that is no number reads as 0.
    void typedValues_data() {
        QTest::addColumn<RegValue>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("dword");
        QTest::newRow("string") << RegValue::fromString(QStringLiteral("Kestrix助手")) << QStringLiteral("Kestrix助手")
                                << 0u;
        // An empty string must come back as a value that exists and is empty, not as a missing
        // one; typedValues() checks the optional before it looks at the data.
        QTest::newRow("empty string") << RegValue::fromString(QString()) << QString() << 0u;
        // The number is read past the surrounding spaces, giving 720, while the text keeps them.
        QTest::newRow("numeric string") << RegValue::fromString(QStringLiteral(" 720 ")) << QStringLiteral(" 720 ")
                                        << 720u;
        // The variable reference is stored and returned as written; toString() does not expand it.
        QTest::newRow("expand string") << RegValue::fromString(QStringLiteral("%TEMP%\\x"), RegType::ExpandString)
                                       << QStringLiteral("%TEMP%\\x") << 0u;
        QTest::newRow("multi string") << RegValue::fromString(QStringLiteral("a\nb"), RegType::MultiString)
                                      << QStringLiteral("a\nb") << 0u;
        // The largest 32-bit value shows that the text is unsigned: 4294967295, where a signed
        // reading would give -1.
        QTest::newRow("dword") << RegValue::fromDWord(0xFFFFFFFFu) << QStringLiteral("4294967295") << 0xFFFFFFFFu;
        // The bytes are little-endian: the low half is 1 and the high half is 2, so the whole is 2
        // * 4294967296 + 1 = 8589934593. Read as a 32-bit number it keeps the low half, 1.
        RegValue qword{RegType::QWord, QByteArray::fromHex("0100000002000000")};
        QTest::newRow("qword") << qword << QStringLiteral("8589934593") << 1u;
        // The length is given because the data holds zero bytes, at which a plain C string would
        // end. Binary data has no text form and no number, so the row expects an empty string and
        // 0.
        RegValue binary{RegType::Binary, QByteArray("\x00\x01\xff\x00", 4)};
        QTest::newRow("binary") << binary << QString() << 0u;
    }
    void typedValues() {
        QFETCH(RegValue, value);
        QFETCH(QString, text);
        QFETCH(quint32, dword);
        {
            // The inner scope closes this connection before the value is read through another one.
            Registry reg;
            QVERIFY2(reg.isOpen(), qPrintable(reg.lastError()));
            QVERIFY2(reg.setValue(Hive::LocalMachine, QStringLiteral("SOFTWARE\\T"), QStringLiteral("v"), value),
                     qPrintable(reg.lastError()));
        }
        Registry reopened; // the value is on disk, not in a connection cache
        const std::optional<RegValue> read =
            reopened.value(Hive::LocalMachine, QStringLiteral("SOFTWARE\\T"), QStringLiteral("v"));
        QVERIFY(read);
        // Compared as int so that a mismatch prints both numbers.
        QCOMPARE(int(read->type), int(value.type));
        QCOMPARE(read->data, value.data);
        QCOMPARE(read->toString(), text);
        QCOMPARE(read->toDWord(), dword);
    }

    void stringTerminatorIsNotStored() {
        Registry reg(dbPath());
        // Seven characters and the closing zero make 8 bytes. The zero is dropped on the way in,
        // so the 7 bytes of the text come back.
        RegValue withNul{RegType::String, QByteArray("1.0.691\0", 8)};
        QVERIFY(reg.setValue(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("DisplayVersion"), withNul));
        QCOMPARE(reg.value(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("DisplayVersion"))->data,
                 QByteArray("1.0.691"));
    }

    // The first spelling written is the one that stays visible; later calls may use any case to
    // reach the same key or value.
    void namesAreCaseInsensitiveAndKeepTheirCase() {
        Registry reg(dbPath());
        const QString key = QStringLiteral("SOFTWARE\\Vemuro_582_dt");
        QVERIFY(reg.setString(Hive::LocalMachine, key, QStringLiteral("InstallDir"), QStringLiteral("/a/")));
        QCOMPARE(reg.stringValue(Hive::LocalMachine, QStringLiteral("software\\VEMURO_582_DT"),
                                 QStringLiteral("installdir")),
                 QStringLiteral("/a/"));
        // Key and value name both differ in case from the first write. This must change the
        // existing value, not add a second one, so the name list below still has one entry, in its
        // first spelling, and the data is the new "/b/".
        QVERIFY(reg.setString(Hive::LocalMachine, QStringLiteral("Software\\vemuro_582_DT"),
                              QStringLiteral("INSTALLDIR"), QStringLiteral("/b/")));
        QCOMPARE(reg.valueNames(Hive::LocalMachine, key), QStringList{QStringLiteral("InstallDir")});
        QCOMPARE(reg.stringValue(Hive::LocalMachine, key, QStringLiteral("InstallDir")), QStringLiteral("/b/"));
        QCOMPARE(reg.subKeys(Hive::LocalMachine, QStringLiteral("software")),
                 QStringList{QStringLiteral("Vemuro_582_dt")});
    }

    void hivesAndViewsAndPathSpelling() {
        Registry reg(dbPath());
        const QString run = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        // The same path and value name go into both hives with different data, so a mix-up of the
        // hives would show in the reads below.
        QVERIFY(reg.setString(Hive::CurrentUser, run, QStringLiteral("KX"), QStringLiteral("user")));
        // Written through the 64-bit view and read through the 32-bit one: both views lead to the
        // same data.
        QVERIFY(reg.setString(Hive::LocalMachine, run, QStringLiteral("KX"), QStringLiteral("machine"), win::View64));
        QCOMPARE(reg.stringValue(Hive::CurrentUser, run, QStringLiteral("KX")), QStringLiteral("user"));
        QCOMPARE(reg.value(Hive::LocalMachine, run, QStringLiteral("KX"), win::View32)->toString(),
                 QStringLiteral("machine"));
        // Leading, doubled and trailing backslashes do not count. This key was never created by
        // name either; it exists because writing to the Run key made all its parents.
        QVERIFY(reg.keyExists(Hive::LocalMachine, QStringLiteral("\\Software\\\\Microsoft\\Windows\\"), win::View64));
        QVERIFY(!reg.keyExists(Hive::LocalMachine, QStringLiteral("Software\\Missing")));
        // A key that is not there is an ordinary answer, not a failure: the result is empty and
        // lastError() stays empty, so callers can tell absence from a broken database.
        QVERIFY(!reg.value(Hive::LocalMachine, QStringLiteral("Software\\Missing"), QStringLiteral("x")));
        QVERIFY(reg.lastError().isEmpty());
        QCOMPARE(reg.stringValue(Hive::LocalMachine, run, QStringLiteral("missing"), QStringLiteral("fb")),
                 QStringLiteral("fb"));
        // Creating the deepest key creates A and A\B as well. The list of A's subkeys goes one
        // level down, so it holds B and not C.
        QVERIFY(reg.createKey(Hive::LocalMachine, QStringLiteral("A\\B\\C")));
        QCOMPARE(reg.subKeys(Hive::LocalMachine, QStringLiteral("A")), QStringList{QStringLiteral("B")});
        QVERIFY(reg.valueNames(Hive::LocalMachine, QStringLiteral("A\\B\\C")).isEmpty());
    }

    // The return value tells whether something was removed. The first call finds the value in
    // another case, the second finds it gone already, and the third has no such key; both of the
    // latter give false.
    void deleteValue() {
        Registry reg(dbPath());
        const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        QVERIFY(reg.setString(Hive::CurrentUser, key, QStringLiteral("KX"), QStringLiteral("x")));
        QVERIFY(reg.setString(Hive::CurrentUser, key, QStringLiteral("Other"), QStringLiteral("y")));
        QVERIFY(reg.deleteValue(Hive::CurrentUser, key, QStringLiteral("kx")));
        QVERIFY(!reg.deleteValue(Hive::CurrentUser, key, QStringLiteral("KX")));
        QVERIFY(!reg.deleteValue(Hive::CurrentUser, QStringLiteral("No\\Such"), QStringLiteral("KX")));
        QCOMPARE(reg.valueNames(Hive::CurrentUser, key), QStringList{QStringLiteral("Other")});
    }

    // Builds a product key with a deeper branch, then two things that must outlive it: a sibling
    // whose name merely begins with the same letters, and the same path in the other hive.
    void deleteTree() {
        Registry reg(dbPath());
        const QString uninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
        const QString product = uninstall + QStringLiteral("\\KXshouyou");
        QVERIFY(
            reg.setString(Hive::LocalMachine, product, QStringLiteral("DisplayName"), QStringLiteral("Kestrix助手")));
        QVERIFY(reg.setDWord(Hive::LocalMachine, product + QStringLiteral("\\Deep\\Deeper"), QStringLiteral("n"), 1));
        // A delete that matched on the bare start of the path would take this key too, since
        // KXshouyou2 begins with KXshouyou. Only the key itself and what lies below it may go.
        QVERIFY(reg.setString(Hive::LocalMachine, uninstall + QStringLiteral("\\KXshouyou2"),
                              QStringLiteral("DisplayName"), QStringLiteral("neighbour")));
        QVERIFY(reg.setString(Hive::CurrentUser, product, QStringLiteral("DisplayName"), QStringLiteral("other hive")));

        // Named in lower case, to show that deletion ignores case for the whole subtree as lookups
        // do.
        QVERIFY(reg.deleteTree(Hive::LocalMachine, uninstall + QStringLiteral("\\kxshouyou")));
        QVERIFY(!reg.keyExists(Hive::LocalMachine, product));
        QVERIFY(!reg.keyExists(Hive::LocalMachine, product + QStringLiteral("\\Deep\\Deeper")));
        QCOMPARE(reg.subKeys(Hive::LocalMachine, uninstall), QStringList{QStringLiteral("KXshouyou2")});
        QCOMPARE(reg.stringValue(Hive::CurrentUser, product, QStringLiteral("DisplayName")),
                 QStringLiteral("other hive"));
        // A re-created key starts empty: no orphaned values come back.
        QVERIFY(reg.createKey(Hive::LocalMachine, product));
        QVERIFY(reg.valueNames(Hive::LocalMachine, product).isEmpty());
        QVERIFY(reg.subKeys(Hive::LocalMachine, product).isEmpty());

        QVERIFY(!reg.deleteTree(Hive::LocalMachine, QStringLiteral("No\\Such\\Key")));
        // An empty path would mean the whole hive. It is refused, and the check after it shows
        // that the hive's keys are still there.
        QVERIFY(!reg.deleteTree(Hive::LocalMachine, QString()));
        QVERIFY(reg.keyExists(Hive::LocalMachine, uninstall));
    }

    // Three writers share one database file: two helper processes and this one. No write may fail
    // because another holds the database, and none may be lost.
    void twoProcessesWriteConcurrently() {
        const int count = 150;
        QProcess a, b;
        // The helpers' error output goes straight to this test's own, so a failure inside them can
        // be read in the log.
        for (QProcess *p : {&a, &b})
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        a.start(QStringLiteral(KXWIN_HELPER),
                {QStringLiteral("registry-write"), dbPath(), QStringLiteral("a"), QString::number(count)});
        b.start(QStringLiteral(KXWIN_HELPER),
                {QStringLiteral("registry-write"), dbPath(), QStringLiteral("b"), QString::number(count)});
        // This process writes too, through its own connection.
        Registry reg(dbPath());
        for (int i = 0; i < count; ++i)
            QVERIFY2(reg.setDWord(Hive::LocalMachine, QStringLiteral("SOFTWARE\\Shared"), QStringLiteral("c%1").arg(i),
                                  quint32(i)),
                     qPrintable(reg.lastError()));
        // Both helpers must have ended before anything is counted, or their last writes could be
        // missing. Each gets up to 120000 ms, two minutes.
        for (QProcess *p : {&a, &b}) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        // Every writer puts 150 values under the shared key, each with its own letter in front, so
        // 3 * 150 = 450 names are expected. A lost update would lower the count.
        QCOMPARE(reg.valueNames(Hive::LocalMachine, QStringLiteral("SOFTWARE\\Shared")).size(), 3 * count);
        for (const QString &tag : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            for (int i = 0; i < count; ++i)
                QCOMPARE(reg.value(Hive::LocalMachine, QStringLiteral("SOFTWARE\\Shared"), tag + QString::number(i))
                             ->toDWord(),
                         quint32(i));
        }
        // Each helper also fills a branch of its own, with the values spread over subkeys. The sum
        // over those subkeys must again be 150.
        for (const QString &tag : {QStringLiteral("a"), QStringLiteral("b")}) {
            int values = 0;
            for (const QString &sub : reg.subKeys(Hive::LocalMachine, QStringLiteral("SOFTWARE\\") + tag))
                values += reg.valueNames(Hive::LocalMachine, QStringLiteral("SOFTWARE\\%1\\%2").arg(tag, sub)).size();
            QCOMPARE(values, count);
        }
    }

    // A folder at the name is no damaged database: it stays, and the registry cannot be used.
    void unusableDatabase() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.db"));
        // Makes a directory at the very name where the database file should be.
        QVERIFY(QDir().mkpath(path));
        Registry reg(path);
        QVERIFY(!reg.isOpen());
        // The message names the path, so that whoever reads it knows which entry is in the way.
        QVERIFY(reg.lastError().contains(path));
        // Every operation on a registry that did not open has to fail plainly: writes and deletes
        // give false, reads give nothing, and the error text remains.
        QVERIFY(!reg.setString(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("x")));
        QVERIFY(!reg.createKey(Hive::LocalMachine, QStringLiteral("K")));
        QVERIFY(!reg.value(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("v")));
        QVERIFY(!reg.deleteTree(Hive::LocalMachine, QStringLiteral("K")));
        QVERIFY(reg.subKeys(Hive::LocalMachine, QString()).isEmpty());
        QVERIFY(!reg.lastError().isEmpty());
        QVERIFY(QFileInfo(path).isDir());
    }

    // Links planted at the database's names lead to a user's files: the registry makes its own.
    void linksAtTheDatabaseNamesAreReplaced() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.db"));
        // This file does not exist. Opening the database through the link would create it, which
        // is what the check for its absence below would catch.
        const QString pointed = dir.filePath(QStringLiteral("not-yet-there.db"));
        const QString document = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(document);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("a user's own words\n") > 0);
        }
        QVERIFY(QFile::link(pointed, path));
        // SQLite keeps its write-ahead log beside the database under the name with "-wal" added.
        // Writing the log through this link would overwrite the user's notes.
        QVERIFY(QFile::link(document, path + QStringLiteral("-wal")));
        {
            Registry reg(path);
            QVERIFY2(reg.isOpen(), qPrintable(reg.lastError()));
            QVERIFY(reg.setString(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("x")));
            QCOMPARE(reg.value(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("v"))->toString(),
                     QStringLiteral("x"));
        }
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(!QFileInfo::exists(pointed));
        QFile f(document);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("a user's own words\n"));
    }

    // A file that is no registry, or one with damaged pages, would fail every start of every
    // program: it is kept aside under a name of its own, a warning names both, and a new registry
    // begins at the name. A copy kept before is never replaced.
    void damagedDatabaseIsKeptAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damagedPages");
        QTest::newRow("text file") << QByteArray("this is not a registry\n") << false;
        // The header is 15 characters and a zero byte, hence the explicit 16. With 4080 bytes of
        // filler the file is 4096 bytes long and looks like a database only at its start.
        QByteArray header("SQLite format 3\0", 16);
        QTest::newRow("header then junk") << header + QByteArray(4080, '\x5a') << false;
        // The content stays empty in this row, because the test builds a real database first and
        // damages it afterwards.
        QTest::newRow("damaged pages") << QByteArray() << true;
    }
    void damagedDatabaseIsKeptAside() {
        QFETCH(QByteArray, content);
        QFETCH(bool, damagedPages);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.db"));
        // The first name for a kept copy is already taken here, so the damaged file has to go to
        // ".broken.2".
        const QString earlier = path + QStringLiteral(".broken");
        {
            QFile kept(earlier);
            QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept before\n") > 0);
        }
        if (damagedPages) {
            {
                // Enough keys to spread the data over several pages. The inner scope closes the
                // registry before the file is changed by hand.
                Registry reg(path);
                for (int i = 0; i < 400; ++i)
                    QVERIFY(reg.setString(Hive::LocalMachine, QStringLiteral("K%1").arg(i), QStringLiteral("v"),
                                          QString(50, QLatin1Char('x'))));
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The overwritten block covers bytes 8192 to 12287. A file longer than 12288 bytes
            // contains it whole, so the damage lies inside the data and the file does not grow,
            // while the header stays intact.
            QVERIFY(f.size() > 3 * 4096);
            f.seek(2 * 4096);
            f.write(QByteArray(4096, '\xee'));
            f.close();
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Takes the damaged bytes as the expected content of the kept copy, which must match
            // them exactly.
            content = f.readAll();
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        }
        const QString keptAs = path + QStringLiteral(".broken.2");
        // Has to be set up before the Registry is opened, since the warning comes from there. Qt
        // Test also fails the test if the expected message never arrives. The paths are escaped
        // because their dots would otherwise match any character, and the pattern is open at its
        // end, so further detail may follow.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^registry database %1 is damaged; kept aside as %2")
                                   .arg(QRegularExpression::escape(path), QRegularExpression::escape(keptAs))));
        Registry reg(path);
        QVERIFY2(reg.isOpen(), qPrintable(reg.lastError()));
        QVERIFY(reg.setString(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("x")));
        QCOMPARE(reg.value(Hive::LocalMachine, QStringLiteral("K"), QStringLiteral("v"))->toString(),
                 QStringLiteral("x"));
        QFile kept(keptAs);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        QFile first(earlier);
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("kept before\n"));
    }
};

// Runs without a GUI application. The .moc file is included below because a class with Q_OBJECT is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(RegistryTest)
#include "tst_Registry.moc"
