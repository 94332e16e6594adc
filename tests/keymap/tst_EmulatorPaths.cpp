// The emulator's registry values and the player's folders.
#include "EmulatorPaths.h"

#include <win/Registry.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Writes registry values with win::Registry and checks what the path and frame functions make of
// them, then checks that the folder functions create what they return. The environment is pointed
// at temporary folders first, and the registry tree is deleted after each test, so tests start
// from missing values.
class tst_EmulatorPaths : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QTemporaryDir m_home;

    // Writes to the 32-bit registry view and returns whether the write worked, so callers can wrap
    // it in QVERIFY.
    static bool setFrameValue(const QString &name, quint32 value) {
        return win::Registry().setDWord(win::Hive::LocalMachine, EmulatorRegistry::frameBufferKey(), name, value,
                                        win::View32);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid() && m_home.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toLocal8Bit());
        qputenv("HOME", m_home.path().toLocal8Bit());
        // XDG_CONFIG_HOME takes precedence over HOME/.config, so a value inherited from the
        // session would still lead to the real user's settings.
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toLocal8Bit());
    }
    void cleanup() { win::Registry().deleteTree(win::Hive::LocalMachine, QStringLiteral("SOFTWARE\\Vemuro_582_dt")); }

    void frameSizeDefaultsWithoutKey() { QCOMPARE(emulatorFrameSize(), QSize(960, 600)); }

    // Width and height fall back independently: with just the width written, the height stays at
    // its default of 600.
    void frameSizeFollowsRegistry() {
        QVERIFY(setFrameValue("WindowWidth", 1440));
        QCOMPARE(emulatorFrameSize(), QSize(1440, 600));
        QVERIFY(setFrameValue("WindowHeight", 900));
        QCOMPARE(emulatorFrameSize(), QSize(1440, 900));
    }

    // A value that exists with the wrong type reads as 0; the default of 960 is for a missing one.
    void frameValueThatIsNoNumberReadsZero() {
        QVERIFY(win::Registry().setString(win::Hive::LocalMachine, EmulatorRegistry::frameBufferKey(), "WindowWidth",
                                          "wide"));
        QCOMPARE(emulatorFrameSize(), QSize(0, 600));
    }

    void depthDefaultsToZero() {
        QCOMPARE(emulatorFrameDepth(), 0);
        QVERIFY(setFrameValue("Depth", 32));
        QCOMPARE(emulatorFrameDepth(), 32);
    }

    void keyMapFolder_data() {
        QTest::addColumn<QString>("path"); // "<none>": no value
        QTest::addColumn<QString>("folder");
        QTest::newRow("no value") << "<none>"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("windows path") << "C:\\Data\\InputMapper"
                                      << "C:/Data/InputMapper/UserFiles/";
        // The suffix /UserFiles/ is added without looking at the end of the path, so a trailing
        // backslash leaves a double slash.
        QTest::newRow("trailing backslash") << "C:\\Data\\InputMapper\\"
                                            << "C:/Data/InputMapper//UserFiles/";
        QTest::newRow("already slashes") << "/srv/shared"
                                         << "/srv/shared/UserFiles/";
    }
    void keyMapFolder() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        if (path != "<none>")
            QVERIFY(win::Registry().setString(win::Hive::LocalMachine, EmulatorRegistry::sharedFolderKey(), "Path",
                                              path, win::View32));
        // The leading :: picks the function under test; the bare name would mean this slot.
        QCOMPARE(::keyMapFolder(), folder);
    }

    void appDirIsTheProgramFolder() {
        QCOMPARE(appDirPath(), QCoreApplication::applicationDirPath());
        QVERIFY(!appDirPath().endsWith('/'));
    }

    void playerDataDirIsCreatedAgain() {
        const QString expected = QCoreApplication::applicationDirPath() + "/PlayerData/";
        // Removes a folder left by an earlier run, which would otherwise hide a call that creates
        // nothing. The second removal below checks that a later call creates it again and does not
        // rely on the first.
        QDir(expected).removeRecursively();
        QCOMPARE(playerDataDir(), expected);
        QVERIFY(QDir(expected).exists());
        QVERIFY(QDir(expected).removeRecursively());
        QCOMPARE(playerDataDir(), expected);
        QVERIFY(QDir(expected).exists());
    }

    void captureDirIsUnderPictures_data() {
        QTest::addColumn<bool>("picturesExists");
        QTest::newRow("Pictures there") << true;
        // Here the parent folder is missing too, so captureDir() has to create both levels.
        QTest::newRow("no Pictures folder yet") << false;
    }
    void captureDirIsUnderPictures() {
        QFETCH(bool, picturesExists);
        const QString pictures = m_home.path() + "/Pictures";
        const QString expected = pictures + "/KXCapture/";
        // The home folder is shared by all rows, so Pictures from the previous row must go first.
        QDir(pictures).removeRecursively();
        if (picturesExists)
            QVERIFY(QDir().mkpath(pictures));
        QCOMPARE(captureDir(), expected);
        QVERIFY(QDir(expected).exists());
        QVERIFY(QDir(expected).removeRecursively());
        QCOMPARE(captureDir(), expected);
        QVERIFY(QDir(expected).exists());
    }
};

// No widgets are used, so a QCoreApplication is enough; applicationDirPath() needs one to exist.
QTEST_GUILESS_MAIN(tst_EmulatorPaths)
#include "tst_EmulatorPaths.moc"
