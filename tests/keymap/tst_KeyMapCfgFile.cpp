// The emulator's key-map file: exact bytes of what is written, and what is read back.
#include "EmulatorPaths.h"
#include "KeyDirection.h"
#include "KeyMapCfgFile.h"

#include <win/Registry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Lets a ParsedKeyMap travel inside a QVariant, which the "expected" column of read_data() and its
// QFETCH in read() need.
Q_DECLARE_METATYPE(ParsedKeyMap)

namespace {
const QString kPackage = QStringLiteral("com.example.game");

// Builds the head a saved file is expected to start with. With shooting off the second line stays
// as an empty line, so the count of lines is the same in both modes. The head ends its lines with
// CRLF, while the mapping lines that the tests append end with a bare LF; both are compared byte
// for byte.
QByteArray header(bool shooting, const QByteArray &user) {
    return "# ALWAYS_SEND_UNMAPPED_KEY\r\n" + QByteArray(shooting ? "# ENABLE_SHOOTING_MODE" : "") +
           "\r\n\r\n[Origin]\r\nAuthor = " + user + "\r\nOrigin = 5.0\r\n\r\n[Keys]\r\n";
}

// Takes the fields in the order compareMaps() checks them, so a row of read_data() can state a
// whole map in one expression.
ParsedKeyMap keyMap(QPoint cross, QPoint fire, QPoint pad, QMap<int, QString> swipes, QMap<int, QString> tilts,
                    QMap<QString, QPoint> taps) {
    ParsedKeyMap m;
    m.cross = cross;
    m.fire = fire;
    m.directionPad = pad;
    m.swipeKeys = swipes;
    m.tiltKeys = tilts;
    m.taps = taps;
    return m;
}

// QCOMPARE returns from the function it stands in, so a mismatch ends this helper and marks the
// test as failed, but the caller goes on with its next line.
void compareMaps(const ParsedKeyMap &actual, const ParsedKeyMap &expected) {
    QCOMPARE(actual.cross, expected.cross);
    QCOMPARE(actual.fire, expected.fire);
    QCOMPARE(actual.directionPad, expected.directionPad);
    QCOMPARE(actual.swipeKeys, expected.swipeKeys);
    QCOMPARE(actual.tiltKeys, expected.tiltKeys);
    QCOMPARE(actual.taps, expected.taps);
}
} // namespace

class tst_KeyMapCfgFile : public QObject {
    Q_OBJECT
private:
    // Made anew by init() and dropped by cleanup(); destroying it removes the folder tree, so no
    // test sees the files of another.
    std::unique_ptr<QTemporaryDir> m_root;
    // The last part of HOME as init() sets it, and the name expected on the Author line of a saved
    // file.
    QString m_user;

    QString folder() const { return m_root->path() + "/shared/UserFiles/"; }
    QString cfgPath() const { return folder() + kPackage + ".cfg"; }
    // An absent file and an empty one both give an empty array, so tests that need to prove
    // absence ask QFile::exists() instead.
    QByteArray fileBytes() const {
        QFile f(cfgPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Writes the bytes untranslated, since the file is not opened in text mode, and cuts off older
    // content. The file is closed on return, so a KeyMapCfgFile used afterwards finds the bytes on
    // disk.
    void writeFile(const QByteArray &bytes) const {
        QFile f(cfgPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    // Runs before each test function and each data row. It lays out home and shared/UserFiles
    // under the new root and points the environment and the registry there before a KeyMapCfgFile
    // is built.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        qputenv("KX_SYSTEM_ROOT", m_root->path().toLocal8Bit());
        // Part of the name is outside ASCII, so comparing the header also checks that the author
        // is written as UTF-8.
        m_user = QStringLiteral("玩家one");
        const QString home = m_root->path() + "/home/" + m_user;
        QVERIFY(QDir().mkpath(home));
        qputenv("HOME", home.toLocal8Bit());
        QVERIFY(QDir().mkpath(folder()));
        // The value names the shared folder itself; UserFiles below it is the part folder() adds.
        // noSharedFolderGivesNoFile() removes this key again.
        QVERIFY(win::Registry().setString(win::Hive::LocalMachine, EmulatorRegistry::sharedFolderKey(), "Path",
                                          m_root->path() + "/shared", win::View32));
    }
    void cleanup() { m_root.reset(); }

    // The path is empty after construction and is formed by exists(), even when the answer is
    // false. That is why other tests call exists() and ignore its result before they reset, write
    // and save.
    void existsFormsThePath() {
        KeyMapCfgFile file(kPackage);
        QVERIFY(file.filePath().isEmpty());
        QVERIFY(!file.exists());
        QCOMPARE(file.filePath(), cfgPath());
        // A file of zero bytes still counts as existing.
        writeFile("");
        QVERIFY(file.exists());
    }

    void oneTapInTheMiddle() {
        KeyMapCfgFile file(kPackage);
        file.exists();
        // Starts the text with the header; the writers then append their lines to it and save()
        // puts the result on disk.
        file.reset(false);
        file.writeTap("K", QPoint(50, 50));
        QVERIFY(file.save());
        QCOMPARE(fileBytes(), header(false, m_user.toUtf8()) + "K = Tap (50,50)\n");
    }

    void resetEmptiesTheFile() {
        // Longer than the new header, so a save that overwrote from the start without cutting the
        // rest would leave a visible tail.
        writeFile("old content that is much longer than a header would ever be, with many more lines\n\n\n\n\n\n\n");
        KeyMapCfgFile file(kPackage);
        QVERIFY(file.exists());
        file.reset(true);
        QVERIFY(file.save());
        QCOMPARE(fileBytes(), header(true, m_user.toUtf8()));
        // The folder must hold the one .cfg file after the save, with no helper file left beside
        // it.
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{kPackage + ".cfg"});
    }

    void everyWriterLine() {
        KeyMapCfgFile file(kPackage);
        file.exists();
        file.reset(true);
        // The first point becomes MouseMove and the second LeftClick; the three numbers go
        // together into ShootSensitivity. These three lines carry two blanks after the equals
        // sign, unlike the other lines.
        file.writeShooting(QPoint(50, 40), QPoint(85, 75), 50, 150, 30);
        // An empty key list falls back to W, S, A, D.
        file.writeDirectionPad({}, QPoint(30, 70), 6);
        // Keys are given in the order up, down, left, right, so "J" as the third one becomes "J =
        // SwipeHold Left (1,2,9)".
        file.writeDirectionPad({"I", "K", "J", "L"}, QPoint(1, 2), 9);
        // Directions run 0 up, 1 down, 2 left, 3 right. The key is named after its number, so d =
        // 2 gives "2 = Swipe Left".
        for (int d = 0; d < 4; ++d)
            file.writeSwipe(d, QString::number(d));
        // Keys E to H stand for directions 0 to 3. Up and down tilt along the first number, left
        // and right along the second: d = 1 gives "F = Tilt Absolute (-10,0) Return".
        for (int d = 0; d < 4; ++d)
            file.writeTilt(d, QString(QChar('E' + d)));
        // 4 and -1 lie outside the four directions and must add no line, so "X" is absent from the
        // expected text.
        file.writeSwipe(4, "X");
        file.writeTilt(-1, "X");
        // Coordinates are written as given, without clamping: -3 stays -3.
        file.writeTap("Space", QPoint(-3, 100));
        QVERIFY(file.save());
        QCOMPARE(fileBytes(), header(true, m_user.toUtf8()) + "MouseMove =  Tap (50,40)\n"
                                                              "LeftClick =  Tap (85,75)\n"
                                                              "ShootSensitivity =  LowHighThreshold (50,150,30)\n"
                                                              "W = SwipeHold Up (30,70,6)\n"
                                                              "S = SwipeHold Down (30,70,6)\n"
                                                              "A = SwipeHold Left (30,70,6)\n"
                                                              "D = SwipeHold Right (30,70,6)\n"
                                                              "I = SwipeHold Up (1,2,9)\n"
                                                              "K = SwipeHold Down (1,2,9)\n"
                                                              "J = SwipeHold Left (1,2,9)\n"
                                                              "L = SwipeHold Right (1,2,9)\n"
                                                              "0 = Swipe Up\n"
                                                              "1 = Swipe Down\n"
                                                              "2 = Swipe Left\n"
                                                              "3 = Swipe Right\n"
                                                              "E = Tilt Absolute (10,0) Return\n"
                                                              "F = Tilt Absolute (-10,0) Return\n"
                                                              "G = Tilt Absolute (0,-10) Return\n"
                                                              "H = Tilt Absolute (0,10) Return\n"
                                                              "Space = Tap (-3,100)\n");
    }

    // The file is replaced once, with the whole text: until then it holds the old map, whole.
    void fileChangesOnlyAtSave() {
        // The old map has shooting off and a key the new one lacks, so a mixture of the two texts
        // could not equal either.
        const QByteArray old = header(false, m_user.toUtf8()) + "J = Tap (1,2)\n";
        writeFile(old);
        KeyMapCfgFile file(kPackage);
        QVERIFY(file.exists());
        file.reset(true);
        // reset() changes the text held in memory and leaves the disk alone.
        QCOMPARE(fileBytes(), old);
        file.writeShooting(QPoint(50, 40), QPoint(85, 75), 50, 150, 30);
        file.writeSwipe(int(KeyDirection::Left), "Q");
        file.writeTap("K", QPoint(3, 4));
        // Checked again after the writers, since one of them could flush its line early.
        QCOMPARE(fileBytes(), old);
        QVERIFY(file.save());
        QCOMPARE(fileBytes(), header(true, m_user.toUtf8()) + "MouseMove =  Tap (50,40)\n"
                                                              "LeftClick =  Tap (85,75)\n"
                                                              "ShootSensitivity =  LowHighThreshold (50,150,30)\n"
                                                              "Q = Swipe Left\n"
                                                              "K = Tap (3,4)\n");
    }

    // Deleted between the start of the text and the save, the file comes back whole.
    void deletedFileComesBackWhole() {
        KeyMapCfgFile file(kPackage);
        file.exists();
        file.reset(false);
        QVERIFY(file.save());
        QVERIFY(QFile::remove(cfgPath()));
        // No reset() comes before this line, yet the second save must contain the header too: the
        // object keeps its text after a save, and save() writes the whole of it, not just what was
        // added since.
        file.writeSwipe(int(KeyDirection::Left), "Q");
        QVERIFY(file.save());
        QCOMPARE(fileBytes(), header(false, m_user.toUtf8()) + "Q = Swipe Left\n");
    }

    // The shared folder is the emulator's, open to others: a link planted at the file's name
    // leads to a user's document, which stays as it was.
    void linkAtTheFileIsReplaced() {
        const QString document = m_root->path() + "/notes.txt";
        {
            // The inner block closes the document, so its bytes are on disk before the link is
            // made.
            QFile f(document);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("a user's own words\n") > 0);
        }
        QVERIFY(QFile::link(document, cfgPath()));
        KeyMapCfgFile file(kPackage);
        // The link leads to a real file, so exists() answers true and the save takes the same road
        // as for an ordinary old map.
        QVERIFY(file.exists());
        file.reset(false);
        file.writeTap("K", QPoint(3, 4));
        QVERIFY(file.save());
        // The save must put a regular file in place of the link. Writing through the link would
        // change notes.txt, which is read back below.
        QVERIFY(!QFileInfo(cfgPath()).isSymLink());
        QCOMPARE(fileBytes(), header(false, m_user.toUtf8()) + "K = Tap (3,4)\n");
        QFile f(document);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("a user's own words\n"));
    }

    void read_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ParsedKeyMap>("expected");
        // A default QPoint is (0,0), which also stands for "no such control" in a ParsedKeyMap.
        const QPoint none;
        // The header has lines with an equals sign, such as "Origin = 5.0", and none of them may
        // become a key.
        QTest::newRow("header alone") << header(true, "tapper") << ParsedKeyMap();
        // Four lines fold into one centre point; neither their keys nor the size 6 shows up in the
        // result.
        QTest::newRow("direction pad")
            << QByteArray("W = SwipeHold Up (30,70,6)\nS = SwipeHold Down (30,70,6)\nA = SwipeHold Left (30,70,6)\n"
                          "D = SwipeHold Right (30,70,6)\n")
            << keyMap(none, none, QPoint(30, 70), {}, {}, {});
        // The key is the text before the equals sign, unstripped, so "K = ..." gives "K ". Swipes
        // are stored by direction, here 2 for left.
        QTest::newRow("swipe left keeps the blank")
            << QByteArray("K = Swipe Left\n") << keyMap(none, none, none, {{2, "K "}}, {}, {});
        // The words match in either case, "Return" may be absent, and both line endings are
        // accepted. (5,5) is none of the four known tilts, so X is dropped.
        QTest::newRow("tilts") << QByteArray("E = Tilt Absolute (10,0) Return\r\nF = TILT ABSOLUTE (-10,0) Return\r\n"
                                             "G = Tilt Absolute (0,-10)\nH = Tilt Absolute (0,10) Return\n"
                                             "X = Tilt Absolute (5,5) Return\n")
                               << keyMap(none, none, none, {}, {{0, "E "}, {1, "F "}, {2, "G "}, {3, "H "}}, {});
        // MouseMove fills cross and LeftClick fills fire, and neither is repeated among the taps.
        // The sensitivity line leaves no trace in the result.
        QTest::newRow("shooting") << QByteArray("MouseMove =  Tap (50,40)\nLeftClick =  Tap (85,75)\n"
                                                "ShootSensitivity =  LowHighThreshold (50,150,30)\n")
                                  << keyMap(QPoint(50, 40), QPoint(85, 75), none, {}, {}, {});
        // The word "tap" matches in lower case, and the key keeps the case it was written in.
        QTest::newRow("lower-case tap") << QByteArray("k = tap (10,20)\n")
                                        << keyMap(none, none, none, {}, {}, {{"k ", QPoint(10, 20)}});
        // The name MouseMove, unlike the word Tap, is matched by exact case; otherwise the line is
        // an ordinary tap.
        QTest::newRow("lower-case cross is a tap")
            << QByteArray("mousemove =  Tap (10,20)\n")
            << keyMap(none, none, none, {}, {}, {{"mousemove ", QPoint(10, 20)}});
        // A cross at (0,0) equals the default point, so the result cannot be told from an empty
        // map.
        QTest::newRow("control at the origin") << QByteArray("MouseMove =  Tap (0,0)\n") << ParsedKeyMap();
        // Taps are stored by key, so A ends at (2,2). Swipes are stored by direction, so C takes
        // the place of B for up.
        QTest::newRow("later line wins") << QByteArray("A = Tap (1,1)\nA = Tap (2,2)\nB = Swipe Up\nC = Swipe Up\n")
                                         << keyMap(none, none, none, {{0, "C "}}, {}, {{"A ", QPoint(2, 2)}});
        // Blanks around a number are ignored, a part that is no number reads as 0, and the closing
        // bracket may be missing.
        QTest::newRow("blanks and junk numbers")
            << QByteArray("A = Tap ( 5 , 7 )\nB = Tap (x,7)\nC = Tap (4,5\n")
            << keyMap(none, none, none, {}, {}, {{"A ", QPoint(5, 7)}, {"B ", QPoint(0, 7)}, {"C ", QPoint(4, 5)}});
        // A tap needs two numbers; "Tap (5)" has one and gives no entry.
        QTest::newRow("no point, no entry")
            << QByteArray("Author = tapper\nA = Tap\nB = Tap (5)\nMouseMove = 3\n") << ParsedKeyMap();
        // Without an equals sign the whole line serves as the key, and the point is still read
        // from it.
        QTest::newRow("no equals sign") << QByteArray("Tap (3,4)\n")
                                        << keyMap(none, none, none, {}, {}, {{"Tap (3,4)", QPoint(3, 4)}});
        QTest::newRow("non-ascii key") << QString("键 = Tap (8,9)\n").toUtf8()
                                       << keyMap(none, none, none, {}, {}, {{"键 ", QPoint(8, 9)}});
    }
    void read() {
        QFETCH(QByteArray, text);
        QFETCH(ParsedKeyMap, expected);
        writeFile(text);
        KeyMapCfgFile file(kPackage);
        // Needed before read() as well, because it forms the path that read() opens.
        QVERIFY(file.exists());
        compareMaps(file.read(), expected);
    }

    void roundTrip() {
        KeyMapCfgFile file(kPackage);
        file.exists();
        file.reset(true);
        file.writeShooting(QPoint(50, 50), QPoint(85, 75), 50, 150, 30);
        file.writeDirectionPad({}, QPoint(20, 70), 6);
        file.writeSwipe(int(KeyDirection::Up), "I");
        file.writeSwipe(int(KeyDirection::Right), "L");
        file.writeTilt(int(KeyDirection::Down), "5");
        file.writeTap("J", QPoint(10, 10));
        file.writeTap("Space", QPoint(99, 1));
        QVERIFY(file.save());
        // The keys come back with the blank that the writer puts before "=", so "I" returns as "I
        // ". Down is tilt 1. The sizes and sensitivity numbers are not part of the comparison.
        compareMaps(file.read(), keyMap(QPoint(50, 50), QPoint(85, 75), QPoint(20, 70), {{0, "I "}, {3, "L "}},
                                        {{1, "5 "}}, {{"J ", QPoint(10, 10)}, {"Space ", QPoint(99, 1)}}));
    }

    void missingFileReadsEmpty() {
        KeyMapCfgFile file(kPackage);
        QVERIFY(!file.exists());
        // A missing file is no error for read(): it gives the same result as a file without
        // mappings.
        compareMaps(file.read(), ParsedKeyMap());
    }

    void missingFolderWritesNothing() {
        // init() made the folder, so it is removed here. save() must report failure and must not
        // create the folder again.
        QVERIFY(QDir(folder()).removeRecursively());
        KeyMapCfgFile file(kPackage);
        file.exists();
        file.reset(false);
        file.writeTap("A", QPoint(1, 1));
        QVERIFY(!file.save());
        QVERIFY(!QFile::exists(cfgPath()));
        QVERIFY(!QDir(folder()).exists());
    }

    // Without the emulator's shared folder there is no key-map folder: no file, in the current
    // folder or anywhere else.
    void noSharedFolderGivesNoFile() {
        QVERIFY(win::Registry().deleteTree(win::Hive::LocalMachine, EmulatorRegistry::sharedFolderKey()));
        // An empty folder becomes the current one, so a file written by a relative path would land
        // here and be found.
        QTemporaryDir current;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(current.path()));
        KeyMapCfgFile file(kPackage);
        QVERIFY(!file.exists());
        QVERIFY(!file.hasPath());
        file.reset(false);
        file.writeTap("A", QPoint(1, 1));
        QVERIFY(!file.save());
        compareMaps(file.read(), ParsedKeyMap());
        // Restored before the temporary folder is destroyed, which would otherwise leave the
        // process in a folder that is gone.
        QVERIFY(QDir::setCurrent(before));
        QVERIFY(QDir(current.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        // Searches the whole root, not just the shared folder, and includes hidden names.
        QDirIterator it(m_root->path(), {"*.cfg"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!it.hasNext(), qPrintable(it.next()));
    }

    void hostilePackageNameGivesNoFile_data() {
        QTest::addColumn<QString>("package");
        QTest::newRow("empty") << "";
        // Joined to folder() this would resolve to evil.cfg directly under the root, which the
        // search at the end of the test covers.
        QTest::newRow("parent folder") << "../../evil";
        QTest::newRow("slash") << "com/evil";
        QTest::newRow("double dot") << "com..evil";
        // Would give a hidden file, which is why the search asks for QDir::Hidden.
        QTest::newRow("leading dot") << ".hidden";
        QTest::newRow("blank") << "com.evil game";
    }
    void hostilePackageNameGivesNoFile() {
        QFETCH(QString, package);
        KeyMapCfgFile file(package);
        QVERIFY(!file.exists());
        // For a refused name the path stays empty even after exists(), and the later calls must
        // cope with that: save() fails and read() gives an empty map.
        QVERIFY(file.filePath().isEmpty());
        file.reset(false);
        file.writeTap("A", QPoint(1, 1));
        QVERIFY(!file.save());
        compareMaps(file.read(), ParsedKeyMap());
        QDirIterator it(m_root->path(), {"*.cfg"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!it.hasNext(), qPrintable(it.next()));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_KeyMapCfgFile)
#include "tst_KeyMapCfgFile.moc"
