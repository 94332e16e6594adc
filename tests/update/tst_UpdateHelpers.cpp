// Paths of an update, file helpers, the registry wrapper and old-version cleanup.
#include <FileHelpers.h>
#include <OldVersionCleanup.h>
#include <RegKeyHelp.h>
#include <UpdatePaths.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates missing parent folders, so tests can build a tree simply by naming its files. An
// existing file is emptied first, and a partial write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Covers the building blocks of an update one by one: where its files lie, how they are moved and
// removed, how versions are ordered and which old folders go. The tests share only m_dir, renewed
// before each function and data row, so they can run in any order.
class TestUpdateHelpers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void paths();
    void pathsRefuseUnsafeNames_data();
    void pathsRefuseUnsafeNames();
    void fileExists();
    void moveFileTo();
    void removeFolderTreeKeepsLinkTargets();
    void compareVersions_data();
    void compareVersions();
    void removeOldVersionFolders_data();
    void removeOldVersionFolders();
    void registryKey();

private:
    // Deletes the directory of the previous case when init() replaces it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpdateHelpers::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("KX_SYSTEM_ROOT", m_dir->filePath(QStringLiteral("root")).toUtf8());
}

// Fixes the layout the update relies on: the package is downloaded into the program folder and
// later lies in a subfolder named after the version. Before SetUpdatePaths succeeds, the download
// path is empty.
void TestUpdateHelpers::paths() {
    const QString exe = m_dir->filePath(QStringLiteral("KXshouyou"));
    // The trailing slash is passed on purpose; GetExeFolder must return the path without it, or
    // the joined paths below would contain a double slash.
    UpdatePaths paths(exe + QStringLiteral("/"), m_dir->filePath(QStringLiteral("temp")));
    QVERIFY(paths.GetDownloadPath().isEmpty());
    QVERIFY(paths.SetUpdatePaths(QStringLiteral("V1.0.700"), QStringLiteral("full.7z")));
    QCOMPARE(paths.GetExeFolder(), exe);
    QCOMPARE(paths.GetPackageName(), QStringLiteral("full.7z"));
    QCOMPARE(paths.GetDownloadPath(), exe + QStringLiteral("/full.7z"));
    // The only folder here that ends with a slash, so callers append a file name directly.
    QCOMPARE(paths.GetVersionFolder(), exe + QStringLiteral("/V1.0.700/"));
    QCOMPARE(paths.GetPackagePath(), exe + QStringLiteral("/V1.0.700/full.7z"));
    QCOMPARE(paths.ParentOfExeFolder(), m_dir->path());
    QCOMPARE(paths.GetTempFolder(), m_dir->filePath(QStringLiteral("temp")));
}

// Both names become parts of paths, so separators, "..", blanks and empty names are refused. Each
// row has one bad name next to a good one, so both parameters are shown to be checked.
void TestUpdateHelpers::pathsRefuseUnsafeNames_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("package");
    QTest::newRow("empty folder") << ""
                                  << "full.7z";
    QTest::newRow("empty package") << "V1.0"
                                   << "";
    QTest::newRow("parent folder") << ".."
                                   << "full.7z";
    QTest::newRow("slash in the package") << "V1.0"
                                          << "../full.7z";
    // The C++ escape stands for one backslash: the name is a\b.7z.
    QTest::newRow("backslash") << "V1.0"
                               << "a\\b.7z";
    QTest::newRow("blank") << "V1.0"
                           << "full 7z";
}

// Valid names are set first, to show that a refused call returns false and leaves the earlier
// package name in place.
void TestUpdateHelpers::pathsRefuseUnsafeNames() {
    QFETCH(QString, folder);
    QFETCH(QString, package);
    UpdatePaths paths(m_dir->path(), m_dir->path());
    QVERIFY(paths.SetUpdatePaths(QStringLiteral("V1"), QStringLiteral("p.7z")));
    QVERIFY(!paths.SetUpdatePaths(folder, package));
    QCOMPARE(paths.GetPackageName(), QStringLiteral("p.7z"));
}

void TestUpdateHelpers::fileExists() {
    const QString file = m_dir->filePath(QStringLiteral("chrome.dll"));
    QVERIFY(writeFile(file, "x"));
    QVERIFY(FileHelpers::FileExists(file));
    // Differs from the existing file only in the capital C. The name must match in case, as on a
    // case-sensitive file system.
    QVERIFY(!FileHelpers::FileExists(m_dir->filePath(QStringLiteral("Chrome.dll"))));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("folder"))));
    // A folder exists under this name, yet the answer is false: only files count.
    QVERIFY(!FileHelpers::FileExists(m_dir->filePath(QStringLiteral("folder"))));
    QVERIFY(!FileHelpers::FileExists(m_dir->filePath(QStringLiteral("missing"))));
}

// The target already exists and is longer than the source. QFile::rename refuses an existing
// target, so MoveFileTo has to replace it, and afterwards only "new" may be left in it.
void TestUpdateHelpers::moveFileTo() {
    const QString from = m_dir->filePath(QStringLiteral("full.7z"));
    const QString to = m_dir->filePath(QStringLiteral("V1.0.700/full.7z"));
    QVERIFY(writeFile(from, "new"));
    QVERIFY(writeFile(to, "older and longer"));
    QVERIFY(FileHelpers::MoveFileTo(from, to));
    QVERIFY(!QFile::exists(from));
    QFile moved(to);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), QByteArray("new"));
    // The source is gone after the first move, so a repeated call reports failure.
    QVERIFY(!FileHelpers::MoveFileTo(from, to));
}

// Two cases with links: one deep inside the removed tree, and one that is itself the path to
// remove. Each time the link goes and the folder behind it keeps its file.
void TestUpdateHelpers::removeFolderTreeKeepsLinkTargets() {
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside + QStringLiteral("/precious.txt"), "keep"));
    const QString tree = m_dir->filePath(QStringLiteral("1.0.600.0"));
    QVERIFY(writeFile(tree + QStringLiteral("/sub/chrome.dll"), "x"));
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/sub/link-to-outside")));
    QVERIFY(QFile::link(outside, m_dir->filePath(QStringLiteral("link-folder"))));

    QVERIFY(FileHelpers::RemoveFolderTree(tree));
    QVERIFY(!QFileInfo::exists(tree));
    QVERIFY(FileHelpers::RemoveFolderTree(m_dir->filePath(QStringLiteral("link-folder"))));
    // isSymLink looks at the link itself, so it would notice one that stayed behind even if its
    // target were gone.
    QVERIFY(!QFileInfo(m_dir->filePath(QStringLiteral("link-folder"))).isSymLink());
    QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));
}

void TestUpdateHelpers::compareVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal") << "1.0.700.0"
                           << "1.0.700.0" << 0;
    QTest::newRow("numbers, not texts") << "1.0.10.0"
                                        << "1.0.9.0" << 1;
    QTest::newRow("longer number") << "1.0.691.0"
                                   << "1.0.1000.0" << -1;
    // Zeros in front do not count, so comparing the number of digits is right only after they are
    // stripped: 0700 equals 700.
    QTest::newRow("leading zeros") << "1.0.0700.0"
                                   << "1.0.700.0" << 0;
    QTest::newRow("missing component is 0") << "1.0.700"
                                            << "1.0.700.0" << 0;
    QTest::newRow("missing component is less") << "1.0.700"
                                               << "1.0.700.1" << -1;
    QTest::newRow("first component decides") << "2.0.0.0"
                                             << "1.9.999.999" << 1;
    // 21 digits do not fit a 64-bit integer, and the two values differ only in the last digit,
    // which a double would lose as well.
    QTest::newRow("huge numbers") << "1.0.123456789012345678901.0"
                                  << "1.0.123456789012345678900.0" << 1;
}

// Results must be exactly -1, 0 or 1, not just have the right sign. Swapping the arguments must
// flip the sign, so each row tests both directions.
void TestUpdateHelpers::compareVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(CompareVersions(a, b), order);
    QCOMPARE(CompareVersions(b, a), -order);
}

// A folder goes only if it holds chrome.dll, has a numeric four-part name, is older than the new
// version and is not the installed one. Each row lists what should disappear; everything else must
// stay.
void TestUpdateHelpers::removeOldVersionFolders_data() {
    QTest::addColumn<QStringList>("withDll");    // folders beside the program folder holding chrome.dll
    QTest::addColumn<QStringList>("withoutDll"); // folders without it
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("the example") << QStringList{"1.0.600.0", "1.0.600.0a", "2.0.0.0"} << QStringList{"1.0.500.0"}
                                 << "1.0.691.0"
                                 << "1.0.700.0" << QStringList{"1.0.600.0"};
    QTest::newRow("numeric order") << QStringList{"1.0.9.0", "1.0.10.0", "1.0.11.0"} << QStringList{} << "1.0.8.0"
                                   << "1.0.10.0" << QStringList{"1.0.9.0"};
    QTest::newRow("installed and new stay")
        << QStringList{"1.0.691.0", "1.0.700.0", "1.0.1.0"} << QStringList{} << "1.0.691.0"
        << "1.0.700.0" << QStringList{"1.0.1.0"};
    // Two dots, four dots, a leading letter and an empty component: none of these names counts as
    // a version folder.
    QTest::newRow("three dots exactly") << QStringList{"1.0.600", "1.0.600.0.0", "V1.0.600.0", "1..600.0"}
                                        << QStringList{} << "1.0.691.0"
                                        << "1.0.700.0" << QStringList{};
    QTest::newRow("three-part new version") << QStringList{"1.0.690.0", "1.0.700.5"} << QStringList{} << "1.0.691"
                                            << "1.0.700" << QStringList{"1.0.690.0"};
    // Without a comparable new version nothing is removed, yet the call still returns true.
    QTest::newRow("new version not numeric") << QStringList{"1.0.600.0"} << QStringList{} << "1.0.691"
                                             << "1.0.700-beta" << QStringList{};
}

void TestUpdateHelpers::removeOldVersionFolders() {
    QFETCH(QStringList, withDll);
    QFETCH(QStringList, withoutDll);
    QFETCH(QString, installed);
    QFETCH(QString, newVersion);
    QFETCH(QStringList, removed);
    const QString parent = m_dir->filePath(QStringLiteral("install"));
    UpdatePaths paths(parent + QStringLiteral("/KXshouyou"));
    // The program folder lies among the version folders that are searched, so its survival is
    // checked too.
    QVERIFY(QDir().mkpath(paths.GetExeFolder()));
    for (const QString &name : withDll)
        QVERIFY(writeFile(parent + QLatin1Char('/') + name + QStringLiteral("/chrome.dll"), "dll"));
    for (const QString &name : withoutDll)
        QVERIFY(QDir().mkpath(parent + QLatin1Char('/') + name));

    // True is expected even in rows where no folder goes; it does not mean that something was
    // removed.
    QVERIFY(RemoveOldVersionFolders(paths, installed, newVersion));
    QStringList expected = QStringList{"KXshouyou"} + withDll + withoutDll;
    for (const QString &name : removed)
        expected.removeAll(name);
    // Sorted because the directory listing comes back in name order and the lists are compared
    // element by element.
    expected.sort();
    QCOMPARE(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);
    // An empty version on either side is refused with false.
    QVERIFY(!RemoveOldVersionFolders(paths, QString(), newVersion));
    QVERIFY(!RemoveOldVersionFolders(paths, installed, QString()));
}

void TestUpdateHelpers::registryKey() {
    {
        // The key does not exist yet, so Open fails, and a write through the unopened object must
        // fail too.
        RegKeyHelp key;
        QVERIFY(!key.Open(win::Hive::LocalMachine, RegKeyHelp::ProductUninstallKey));
        QVERIFY(!key.Write("DisplayVersion", QByteArray("1.0.700", 8), win::RegType::String));
    }
    {
        // Creates the key with an older value through the wrapper's underlying class, so that the
        // next Open finds it. The scope ends this object before the key is opened.
        win::Registry registry;
        QVERIFY(registry.setString(win::Hive::LocalMachine, RegKeyHelp::ProductUninstallKey,
                                   QStringLiteral("DisplayVersion"), QStringLiteral("1.0.691")));
    }
    RegKeyHelp key;
    QVERIFY(key.Open(win::Hive::LocalMachine, RegKeyHelp::ProductUninstallKey));
    // The bytes of the text with their terminating NUL, as the writer hands them over.
    QVERIFY(key.Write("DisplayVersion", QByteArray("1.0.700", 8), win::RegType::String));
    // Reads through a separate object, so the result comes from the registry and not from anything
    // key holds.
    win::Registry registry;
    const std::optional<win::RegValue> value =
        registry.value(win::Hive::LocalMachine, RegKeyHelp::ProductUninstallKey, QStringLiteral("DisplayVersion"));
    QVERIFY(value.has_value());
    QCOMPARE(value->type, win::RegType::String);
    // Eight bytes were written, but the text has seven characters: the terminating NUL must not
    // become part of the string.
    QCOMPARE(value->toString(), QStringLiteral("1.0.700"));
}

QTEST_GUILESS_MAIN(TestUpdateHelpers)
#include "tst_UpdateHelpers.moc"
