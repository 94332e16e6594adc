// DefaultSetting.ini and the autostart Run value.
#include "TestEnvironment.h"
#include "UserSettings.h"

#include <win/Registry.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

namespace {
// Tests use this key under CurrentUser, where setAutostart() keeps its value next to those of
// other programs.
const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// The WindowWidth value here, under LocalMachine, decides the default resolution when there is no
// settings file.
const QString kFrameBufferKey = QStringLiteral("SOFTWARE\\Vemuro_582_dt\\Guests\\Android\\FrameBuffer\\0");

// Tells whether a file was rewritten in place or replaced by another of the same name, which its
// bytes alone cannot show. It gives 0 when stat fails, so a caller must rule out 0 before
// comparing two results.
ino_t inodeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

// Tests UserSettings against real files and registry values below a test root. Most tests write or
// save a file, then load it into a second UserSettings, so that what is compared came from the
// disk and not from the object that was saved.
class tst_UserSettings : public QObject {
    Q_OBJECT
private:
    // Made anew for each test and data row, so no settings file carries over. The path helpers
    // below read it, so they work only between init() and cleanup().
    std::unique_ptr<TestSystemRoot> m_root;
    QString dataDir() const { return m_root->path() + QStringLiteral("/program/xml"); }
    QString programDir() const { return m_root->path() + QStringLiteral("/program"); }
    QString iniPath() const { return dataDir() + QStringLiteral("/DefaultSetting.ini"); }
    // Creates the folder when needed and replaces old content. The file closes when the helper
    // returns, so the bytes are on hand for the load or save that follows.
    void writeIni(const QByteArray &text) {
        QDir().mkpath(dataDir());
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private slots:
    void init() { m_root = std::make_unique<TestSystemRoot>(); }
    void cleanup() { m_root.reset(); }

    // Only 1440 and 1920 have a resolution number of their own, 1 and 2. Width 960, an unlisted
    // width such as 1280 and a missing value all give 0.
    void noFileGivesDefaults_data() {
        QTest::addColumn<int>("windowWidth"); // -1: no value
        QTest::addColumn<int>("resolution");
        QTest::newRow("no frame buffer value") << -1 << 0;
        QTest::newRow("960") << 960 << 0;
        QTest::newRow("1440") << 1440 << 1;
        QTest::newRow("1920") << 1920 << 2;
        QTest::newRow("1280") << 1280 << 0;
    }
    void noFileGivesDefaults() {
        QFETCH(int, windowWidth);
        QFETCH(int, resolution);
        // For -1 nothing is written, so the load meets a missing value and not one holding a
        // strange number.
        if (windowWidth >= 0)
            QVERIFY(win::Registry().setDWord(win::Hive::LocalMachine, kFrameBufferKey, "WindowWidth", windowWidth));
        UserSettings s;
        s.load(dataDir(), programDir());
        QCOMPARE(s.bosskey, 49u);
        QCOMPARE(s.isAutoStart, false);
        QCOMPARE(s.minWhenClosed, true);
        QCOMPARE(s.hideWhenGameStartUp, true);
        QCOMPARE(s.installationPackagePath, programDir() + "/EmuDownloadedFiles");
        QCOMPARE(s.holdType, 2u);
        QCOMPARE(s.useXunlei, true);
        QCOMPARE(s.quitConfirm, true);
        QCOMPARE(s.resolution, resolution);
        // Loading only reads: the defaults exist in memory until someone saves them.
        QVERIFY(!QFile::exists(iniPath()));
    }

    // A file that exists but lacks keys is not treated like a missing file. The absent keys take
    // the values of a fresh UserSettings, so the installation path is empty here instead of the
    // EmuDownloadedFiles folder.
    void headerOnlyGivesZeroValues() {
        writeIni("[settings]\n");
        UserSettings s;
        s.load(dataDir(), programDir());
        QCOMPARE(s, UserSettings());
        QVERIFY(s.installationPackagePath.isEmpty());
    }

    // Each value differs from the one a fresh UserSettings holds, or the row would pass without
    // the key being read. Resolution 7 lies outside the defaults 0 to 2, so the number must be
    // taken as it stands.
    void eachKeyIsRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("bosskey") << "bosskey"
                                 << "77";
        QTest::newRow("isAutoStart") << "isAutoStart"
                                     << "true";
        QTest::newRow("minWhenClosed") << "minWhenClosed"
                                       << "true";
        QTest::newRow("hideWhenGameStartUp") << "hideWhenGameStartUp"
                                             << "true";
        QTest::newRow("installationPackagePath") << "installationPackagePath"
                                                 << "/games/下载";
        QTest::newRow("holdType") << "holdType"
                                  << "5";
        QTest::newRow("quitConfirm") << "quitConfirm"
                                     << "true";
        QTest::newRow("useXunlei") << "useXunlei"
                                   << "true";
        QTest::newRow("resolution") << "resolution"
                                    << "7";
    }
    // Writes a single key and compares the whole record, which also catches a key that is read
    // into the wrong field or changes a second one.
    void eachKeyIsRead() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QDir().mkpath(dataDir());
        {
            // The inner block matters: QSettings writes its changes out when it is destroyed, so
            // the file is complete before the load.
            QSettings ini(iniPath(), QSettings::IniFormat);
            ini.setValue("/settings/" + key, value);
        }
        UserSettings s;
        s.load(dataDir(), programDir());
        UserSettings expected;
        // Makes the same change to the expected record by hand, one setter per key. A new data row
        // needs an entry here too, because a missing key yields an empty function, and calling
        // that throws.
        const QHash<QString, std::function<void()>> set = {
            {"bosskey", [&] { expected.bosskey = 77; }},
            {"isAutoStart", [&] { expected.isAutoStart = true; }},
            {"minWhenClosed", [&] { expected.minWhenClosed = true; }},
            {"hideWhenGameStartUp", [&] { expected.hideWhenGameStartUp = true; }},
            {"installationPackagePath", [&] { expected.installationPackagePath = value; }},
            {"holdType", [&] { expected.holdType = 5; }},
            {"quitConfirm", [&] { expected.quitConfirm = true; }},
            {"useXunlei", [&] { expected.useXunlei = true; }},
            {"resolution", [&] { expected.resolution = 7; }},
        };
        set[key]();
        QCOMPARE(s, expected);
    }

    // Checks the file itself as well as the round trip, since a key misspelt the same way in save
    // and load would still load back correctly.
    void saveWritesAllKeysAndLoadsBack() {
        UserSettings s;
        s.bosskey = 50;
        s.isAutoStart = true;
        s.minWhenClosed = false;
        s.hideWhenGameStartUp = true;
        s.installationPackagePath = QStringLiteral("/home/用户/游戏 下载");
        s.holdType = 3;
        s.useXunlei = false;
        s.quitConfirm = true;
        s.resolution = 7;
        QString error;
        QVERIFY2(s.save(dataDir(), &error), qPrintable(error));

        QSettings ini(iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.childGroups(), QStringList{"settings"});
        ini.beginGroup("settings");
        QStringList keys = ini.childKeys();
        // Sorted so that the comparison does not depend on the order in which QSettings lists the
        // keys.
        keys.sort();
        QCOMPARE(keys, (QStringList{"bosskey", "hideWhenGameStartUp", "holdType", "installationPackagePath",
                                    "isAutoStart", "minWhenClosed", "quitConfirm", "resolution", "useXunlei"}));
        QFile raw(iniPath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray text = raw.readAll();
        QVERIFY2(!text.contains("用户"), "non-ASCII text is escaped in the file");
        QVERIFY(text.contains("resolution=7"));

        UserSettings back;
        back.load(dataDir(), programDir());
        QCOMPARE(back, s);
    }

    // Save creates the xml folder itself. The load before it must not, or the success would prove
    // nothing.
    void saveCreatesTheDataFolderAndReportsFailure() {
        UserSettings s;
        s.load(dataDir(), programDir());
        QVERIFY(!QDir(dataDir()).exists());
        QVERIFY(QDir().mkpath(programDir()));
        QVERIFY(s.save(dataDir()));
        QVERIFY(QFile::exists(iniPath()));

        // A plain file stands where a folder is needed, so "a-file/xml" cannot be created by
        // anyone, whatever their rights.
        const QString blocked = m_root->path() + "/a-file";
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString error;
        QVERIFY(!s.save(blocked + "/xml", &error));
        QVERIFY(!error.isEmpty());
    }

    // The save edits its copy beside the file: a temporary folder that cannot be written does not
    // stop it, and what a killed save left there goes.
    void saveNeedsNoTemporaryFolder_data() {
        // Both values are unusable as a temporary folder: the first names a plain file, the second
        // a path that does not exist.
        QTest::addColumn<QString>("tmpdir"); // below the test's root
        QTest::newRow("a file") << QStringLiteral("/a-file");
        QTest::newRow("a missing folder") << QStringLiteral("/missing/tmp");
    }
    void saveNeedsNoTemporaryFolder() {
        QFETCH(QString, tmpdir);
        QFile file(m_root->path() + "/a-file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        writeIni("[settings]\nbosskey=49\n[other]\nkept=1\n");
        // Stands for the working folder of an earlier save that was killed. It has a subfolder, so
        // removing it takes a recursive delete.
        const QString leftover = dataDir() + "/.DefaultSetting.ini.kxedit-AbC123";
        QVERIFY(QDir().mkpath(leftover + "/check"));
        // Unset and empty are different states, and qgetenv gives an empty array for both, so
        // whether the variable existed is remembered separately.
        const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_root->path() + tmpdir));
        UserSettings s;
        s.bosskey = 53;
        QString error;
        // The result is kept and checked only after TMPDIR is restored. A failing QVERIFY returns
        // at once and would leave the bad folder set for the tests that follow.
        const bool saved = s.save(dataDir(), &error);
        if (hadTmpdir)
            qputenv("TMPDIR", oldTmpdir);
        else
            qunsetenv("TMPDIR");
        QVERIFY2(saved, qPrintable(error));
        UserSettings loaded;
        loaded.load(dataDir(), programDir());
        QCOMPARE(loaded, s);
        // The group that UserSettings does not know must survive, so a save edits the existing
        // file and does not start from an empty one.
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("other/kept").toInt(), 1);
        // Lists hidden entries and folders too: the leftover, the lock file and the save's own
        // copy must all be gone.
        QCOMPARE(QDir(dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"DefaultSetting.ini"});
    }

    // The programs' default locale is Chinese for what they show; the file stays the same.
    void savedFileIsTheSameInAnyDefaultLocale() {
        // The number is long enough to show digit grouping: written through a locale it could
        // become "1,234,567", which would not read back as 1234567. The comma in the path has to
        // come through unchanged as well.
        UserSettings s;
        s.load(dataDir(), programDir());
        s.bosskey = 1234567;
        s.resolution = 2;
        s.installationPackagePath = QStringLiteral("/home/用户/下载 1,5");
        // A default-constructed QLocale is the current default, so this holds what has to be put
        // back afterwards.
        const QLocale before;
        QVERIFY(s.save(dataDir()));
        QFile plain(iniPath());
        QVERIFY(plain.open(QIODevice::ReadOnly));
        const QByteArray expected = plain.readAll();
        plain.close();
        // The second save must also start without a file; otherwise it would edit the first one's
        // result and the two runs would not be alike.
        QVERIFY(QFile::remove(iniPath()));
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        const bool saved = s.save(dataDir());
        // Restored before the result is checked, so a failed save does not leave the Chinese
        // default to later tests.
        QLocale::setDefault(before);
        QVERIFY(saved);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), expected);
    }

    // A hand-edited file with a line QSettings cannot read: the save writes the file whole, and says so.
    void malformedOldLineStillSaves_data() {
        // The first row has a line without an equals sign, the second a group header that is never
        // closed. Both end in a sound group whose key has to survive the save.
        QTest::addColumn<QByteArray>("old");
        QTest::newRow("line without value") << QByteArray("[settings]\nbosskey=49\njust some words\n[other]\nkept=1\n");
        QTest::newRow("open group") << QByteArray("[settings\nbosskey=49\n[other]\nkept=1\n");
    }
    void malformedOldLineStillSaves() {
        QFETCH(QByteArray, old);
        writeIni(old);
        // Not loaded first: a load in the same process lets QSettings keep the parsed file.
        UserSettings s;
        s.bosskey = 51;
        s.installationPackagePath = QStringLiteral("/home/用户/下载");
        QString error;
        QVERIFY2(s.save(dataDir(), &error), qPrintable(error));
        UserSettings loaded;
        loaded.load(dataDir(), programDir());
        QCOMPARE(loaded, s);
        // The bad line costs only itself: the group after it keeps its value.
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("other/kept").toInt(), 1);
        QCOMPARE(QDir(dataDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"DefaultSetting.ini"});
    }

    // A file the user made read-only stays as it is (same file, same bytes), and the save says it failed.
    void readOnlyFileIsKeptAndTheSaveFails() {
        const QByteArray old("[settings]\nminWhenClosed=true\nquitConfirm=true\n");
        writeIni(old);
        // Only the file loses its write permission; the folder stays writable. Replacing the file
        // by a rename would therefore still work, which is why the inode is compared and not just
        // the bytes.
        QVERIFY(QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const ino_t inode = inodeOf(iniPath());
        QVERIFY(inode != 0);
        UserSettings s;
        s.load(dataDir(), programDir());
        // Changed so that a save that went through after all would show in the file's bytes.
        s.minWhenClosed = false;
        QString error;
        QVERIFY(!s.save(dataDir(), &error));
        QVERIFY(error.contains(iniPath()));
        QFile raw(iniPath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.readAll(), old);
        QCOMPARE(inodeOf(iniPath()), inode);
        QCOMPARE(QDir(dataDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"DefaultSetting.ini"});
        // The failed save must leave the stored choice in force: the file still says true although
        // the object in memory says false.
        UserSettings loaded;
        loaded.load(dataDir(), programDir());
        QVERIFY(loaded.minWhenClosed);
    }

    // A link a user made at the file is followed, as before; the save's own files go beside its target.
    void linkAtTheFileIsFollowed() {
        // The real file lies in another folder and the data folder holds only a link to it, so
        // load and save both have to go through the link.
        QVERIFY(QDir().mkpath(dataDir()));
        const QString elsewhere = m_root->path() + "/kept";
        QVERIFY(QDir().mkpath(elsewhere));
        QFile target(elsewhere + "/DefaultSetting.ini");
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("[settings]\nbosskey=49\n") > 0);
        target.close();
        QVERIFY(QFile::link(target.fileName(), iniPath()));
        UserSettings s;
        s.load(dataDir(), programDir());
        QCOMPARE(s.bosskey, 49u);
        s.bosskey = 52;
        QVERIFY(s.save(dataDir()));
        // Renaming a new file over the link would turn it into a plain file and leave the target
        // at 49. The link must remain and the target must hold 52.
        QVERIFY(QFileInfo(iniPath()).isSymLink());
        QCOMPARE(QSettings(target.fileName(), QSettings::IniFormat).value("settings/bosskey").toUInt(), 52u);
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{"DefaultSetting.ini"});
    }

    void lockLeftByAKilledSaveIsTakenOver() {
        // A save killed right after creating its lock file leaves it empty, with no owner.
        QDir().mkpath(dataDir());
        QFile lock(iniPath() + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        UserSettings s;
        s.load(dataDir(), programDir());
        s.bosskey = 50;
        bool saved = false;
        // Runs on its own thread so that the test can put a limit on it: a save stuck on the lock
        // would otherwise only block the test.
        QThread *saver = QThread::create([&] { saved = s.save(dataDir()); });
        saver->start();
        // Qt alone waits half a minute before it calls such a lock stale.
        const bool inTime = saver->wait(15000);
        // Waits without a limit even after a timeout, because the thread uses s and saved by
        // reference and both vanish when the test returns. The checks follow only after this, when
        // saved is no longer being written.
        saver->wait();
        delete saver;
        QVERIFY(inTime);
        QVERIFY(saved);
        UserSettings loaded;
        loaded.load(dataDir(), programDir());
        QCOMPARE(loaded.bosskey, 50u);
        QVERIFY(!QFile::exists(iniPath() + ".lock"));
    }

    // Turning autostart on twice or off twice must succeed each time, so callers can set the state
    // without asking for the present one.
    void autostartWritesAndRemovesTheRunValue() {
        win::Registry reg;
        // A neighbour in the same key, which has to outlive the removal below: only the program's
        // own value may go, not the key.
        QVERIFY(reg.setString(win::Hive::CurrentUser, kRunKey, "Other", "C:\\other.exe"));
        QVERIFY(UserSettings::setAutostart(true));
        QVERIFY(UserSettings::setAutostart(true));
        // The uninstaller deletes this name, whatever the test executable is called.
        const QString name = QStringLiteral("KX");
        QCOMPARE(UserSettings::autostartValueName(), name);
        const auto value = reg.value(win::Hive::CurrentUser, kRunKey, name);
        QVERIFY(value.has_value());
        QCOMPARE(value->type, win::RegType::String);
        // Qt gives the path with forward slashes, while the Run value must hold it with
        // backslashes.
        const QString expected = QCoreApplication::applicationFilePath().replace('/', '\\');
        QCOMPARE(value->toString(), expected);
        QVERIFY(!expected.contains('/'));

        QVERIFY(UserSettings::setAutostart(false));
        QVERIFY(!reg.value(win::Hive::CurrentUser, kRunKey, name).has_value());
        QCOMPARE(reg.stringValue(win::Hive::CurrentUser, kRunKey, "Other"), QStringLiteral("C:\\other.exe"));
        QVERIFY(UserSettings::setAutostart(false));
    }

    // The flag in the file and the Run value are separate: loading true sets the field, and the
    // registry changes only through setAutostart().
    void loadingNeverTouchesTheRunValue() {
        writeIni("[settings]\nisAutoStart=true\n");
        UserSettings s;
        s.load(dataDir(), programDir());
        QVERIFY(s.isAutoStart);
        QVERIFY(!win::Registry().value(win::Hive::CurrentUser, kRunKey, UserSettings::autostartValueName()));
    }
};

// No widgets are needed, but an application object is: the autostart test asks it for the
// executable's path.
QTEST_GUILESS_MAIN(tst_UserSettings)
#include "tst_UserSettings.moc"
