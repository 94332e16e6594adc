// Applying an accepted settings record: the Run value, the settings file, the quit
// confirmation, the emulator's frame buffer, and a switch of the download engine with the
// real download manager and engine library against the local service.
#include "DownloadListFile.h"
#include "DownloadManager.h"
#include "EmulatorPaths.h"
#include "MorvApkInfo.h"
#include "MorvSettingsApply.h"
#include "NetWorkDelegate.h"
#include "SampleSettings.h"
#include "TestEnvironment.h"
#include "TestWait.h"
#include "XLDLImpl.h"

#include <win/Registry.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// A path below the current user's hive. The tests plant values here and read them back through
// runValue, so it has to name the same key that apply writes.
const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// The two literals are joined at compile time, so KX_PROGRAM_DIR has to be a macro that expands to
// a string literal.
const QString kEnginePath = QStringLiteral(KX_PROGRAM_DIR "/libxldl.so");

// The download manager's owner; the hall's callbacks are not under test here.
class QuietOwner : public NetWorkDelegate {
public:
    QuietOwner(const QString &downloadDir, const QString &dataDir) : m_downloadDir(downloadDir), m_dataDir(dataDir) {}
    void taskFinished(int) override {}
    void reservedTaskHook(int) override {}
    void taskProgress(int, quint32, quint32) override {}
    bool taskError(int, const QString &, int) override { return false; }
    QString downloadDir() override { return m_downloadDir; }
    QString dataDir() override { return m_dataDir; }

private:
    QString m_downloadDir;
    QString m_dataDir;
};

// Reads from the 32-bit registry view. An absent value comes back as nullopt and not as 0, which
// lets frameBuffer tell a value that was not written from one written as zero.
std::optional<quint32> frameValue(const char *name) {
    win::Registry registry;
    const auto value =
        registry.value(win::Hive::LocalMachine, EmulatorRegistry::frameBufferKey(), QLatin1String(name), win::View32);
    if (!value)
        return std::nullopt;
    return value->toDWord();
}

// An absent value and an empty one both give an empty string. autostart relies on this: with the
// setting off it compares with QString() to see that the value is gone.
QString runValue(const QString &name) {
    win::Registry registry;
    const auto value = registry.value(win::Hive::CurrentUser, kRunKey, name);
    return value ? value->toString() : QString();
}
} // namespace

// The tests edit a copy of a live record, hand both to MorvSettingsApply::apply and then look at
// what it left behind: the registry through runValue and frameValue, the settings file through a
// newly loaded UserSettings, the download tasks through the manager's list file. Tests without
// downloads go through the private apply helper; the two download tests call the real function
// directly because they have to fill in Downloads.
class tst_MorvSettingsApply : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    // A path inside m_work that init does not create. savesRecord depends on the folder being
    // absent at first; the download tests create it themselves before they start a task.
    QString m_dataDir;

    // Passes an empty Downloads, so no manager, game or installer task takes part. live is a
    // mutable reference because apply brings it up to date; edited is left as it was accepted.
    MorvSettingsApply::Outcome apply(UserSettings &live, const UserSettings &edited) {
        return MorvSettingsApply::apply(live, edited, m_dataDir, {});
    }

private slots:
    // Qt Test calls init before every test function and again for every data row. The rows need
    // that fresh start: "width already 1440" expects no GuestWidth, although the row before it has
    // just had one written.
    void init() {
        m_root = std::make_unique<TestSystemRoot>();
        m_work = std::make_unique<QTemporaryDir>();
        m_dataDir = m_work->filePath(QStringLiteral("xml"));
    }

    // Written or removed on every accepted run, changed or not; other programs' values stay.
    void autostart_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("on");
        QTest::newRow("switched on") << false << true;
        QTest::newRow("on again") << true << true;
        QTest::newRow("switched off") << true << false;
        QTest::newRow("off, nothing to remove") << false << false;
    }
    void autostart() {
        QFETCH(bool, present);
        QFETCH(bool, on);
        win::Registry registry;
        QVERIFY(registry.setString(win::Hive::CurrentUser, kRunKey, QStringLiteral("Other"), QStringLiteral("C:\\o")));
        // The planted data differs from autostartValueData. In the row "on again" both records
        // already say true, yet the stale path must be replaced, so comparing live with edited is
        // not enough to decide whether to write.
        if (present)
            QVERIFY(registry.setString(win::Hive::CurrentUser, kRunKey, UserSettings::autostartValueName(),
                                       QStringLiteral("C:\\stale.exe")));
        UserSettings live = sampleSettings();
        live.isAutoStart = present;
        UserSettings edited = live;
        edited.isAutoStart = on;
        apply(live, edited);
        QCOMPARE(runValue(UserSettings::autostartValueName()), on ? UserSettings::autostartValueData() : QString());
        QCOMPARE(runValue(QStringLiteral("Other")), QStringLiteral("C:\\o"));
        QCOMPARE(live.isAutoStart, on);
    }

    // Accepting without a change still writes the file (creating its folder); it reads back
    // as the record, the Chinese download folder included.
    void savesRecord() {
        UserSettings live = sampleSettings();
        const UserSettings edited = live;
        apply(live, edited);
        QVERIFY(QFileInfo::exists(m_dataDir + QStringLiteral("/DefaultSetting.ini")));
        // Loading into a new record means the equality below has to come from the file and not
        // from values left in memory.
        UserSettings loaded;
        loaded.load(m_dataDir, m_work->path());
        QCOMPARE(loaded, edited);
        QCOMPARE(live, edited);
    }

    // quitConfirm only survives while closing hides the window. In the first row the user accepts
    // quitConfirm = true together with minWhenClosed = false, and the result is false; in the
    // other two rows the accepted value passes through unchanged.
    void quitConfirm_data() {
        QTest::addColumn<bool>("minWhenClosed");
        QTest::addColumn<bool>("quitConfirm");
        QTest::addColumn<bool>("kept");
        QTest::newRow("closing quits: no more asking") << false << true << false;
        QTest::newRow("closing hides: asking kept") << true << true << true;
        QTest::newRow("closing hides: not asking kept") << true << false << false;
    }
    void quitConfirm() {
        QFETCH(bool, minWhenClosed);
        QFETCH(bool, quitConfirm);
        QFETCH(bool, kept);
        UserSettings live = sampleSettings();
        UserSettings edited = live;
        edited.minWhenClosed = minWhenClosed;
        edited.quitConfirm = quitConfirm;
        apply(live, edited);
        QCOMPARE(live.quitConfirm, kept);
        QCOMPARE(live.minWhenClosed, minWhenClosed);
        UserSettings loaded;
        loaded.load(m_dataDir, m_work->path());
        // The file has to hold the corrected value as well as the live record, so the correction
        // must come before the save.
        QCOMPARE(loaded.quitConfirm, kept);
    }

    // Written only when WindowWidth differs from the chosen width; the other three values
    // follow it. Values outside 0 to 2 leave the key alone.
    void frameBuffer_data() {
        QTest::addColumn<qint32>("resolution");
        QTest::addColumn<int>("width");  // -1: no value yet
        QTest::addColumn<int>("height"); // -1: no value yet
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("guest"); // invalid: not written
        // The sample record already has resolution 0, so live and edited agree here and the key is
        // written all the same: the comparison is with the registry, not with the previous record.
        QTest::newRow("960 on an empty key") << 0 << -1 << -1 << QSize(960, 600) << QSize(960, 600);
        QTest::newRow("1440 over 960") << 1 << 960 << 600 << QSize(1440, 900) << QSize(1440, 900);
        QTest::newRow("1920 over 1440") << 2 << 1440 << 900 << QSize(1920, 1200) << QSize(1920, 1200);
        QTest::newRow("960 over 1920") << 0 << 1920 << 1200 << QSize(960, 600) << QSize(960, 600);
        // The height of 700 does not belong to 1440 x 900, but the matching width alone decides
        // that nothing is written, so 700 stays.
        QTest::newRow("width already 1440") << 1 << 1440 << 700 << QSize(1440, 700) << QSize();
        QTest::newRow("unknown resolution") << 7 << 1440 << 900 << QSize(1440, 900) << QSize();
    }
    void frameBuffer() {
        QFETCH(qint32, resolution);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, window);
        QFETCH(QSize, guest);
        win::Registry registry;
        const QString key = EmulatorRegistry::frameBufferKey();
        if (width >= 0)
            QVERIFY(registry.setDWord(win::Hive::LocalMachine, key, QStringLiteral("WindowWidth"), width));
        if (height >= 0)
            QVERIFY(registry.setDWord(win::Hive::LocalMachine, key, QStringLiteral("WindowHeight"), height));
        UserSettings live = sampleSettings();
        UserSettings edited = live;
        edited.resolution = resolution;
        apply(live, edited);
        QCOMPARE(frameValue("WindowWidth"), std::optional<quint32>(window.width()));
        QCOMPARE(frameValue("WindowHeight"), std::optional<quint32>(window.height()));
        if (guest.isValid()) {
            QCOMPARE(frameValue("GuestWidth"), std::optional<quint32>(guest.width()));
            QCOMPARE(frameValue("GuestHeight"), std::optional<quint32>(guest.height()));
        } else {
            // The setup plants the two window values but no guest values, so finding a guest value
            // here would mean that apply had written to the key.
            QVERIFY(!frameValue("GuestWidth"));
            QVERIFY(!frameValue("GuestHeight"));
        }
    }

    // From the engine to the own downloader while two games download, one is paused and the
    // emulator installer downloads: every task is dropped, the two games and the installer
    // start again over HTTP, the paused game's task is gone.
    void engineSwitch() {
        LocalService service;
        QVERIFY(service.start());
        QVERIFY(QFileInfo::exists(kEnginePath));
        const QString downloadDir = m_work->filePath(QStringLiteral("EmuDownloadedFiles"));
        const QString cacheDir = m_work->filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(downloadDir));
        QVERIFY(QDir().mkpath(cacheDir));
        QVERIFY(QDir().mkpath(m_dataDir));
        const QString base = QStringLiteral("http://%1/").arg(service.host());
        // Slow answers keep every transfer under way while the switch happens.
        for (const QString &name : QStringList{"a.apk", "b.apk", "c.apk", "emu/MorvCore.exe"}) {
            // Creates the emu folder for the installer; for the three packages this is filesRoot
            // itself, where mkpath succeeds on an existing folder.
            QVERIFY(QDir().mkpath(QFileInfo(service.filesRoot() + "/" + name).absolutePath()));
            QFile file(service.filesRoot() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'k'));
            file.close();
            QVERIFY(service.setFault("/" + name, LocalService::Fault{0, -1, 3000, false, 0}));
        }

        // Declared before the manager, which keeps a pointer to it, so that it is destroyed after
        // the manager.
        QuietOwner owner(downloadDir, m_dataDir);
        DownloadManager manager(&owner, new XLDLImpl(kEnginePath));
        UserSettings live = sampleSettings();
        // The live record has to start on the engine; otherwise setting useXunlei to false below
        // would be no switch.
        live.useXunlei = true;

        QList<MorvApkInfo *> games;
        // The served file is named after the last part of the package: "com.kx.a" gives base +
        // "a.apk". The games list holds the objects until qDeleteAll at the end.
        const auto addGame = [&](const QString &package, qint32 state) {
            auto *game = new MorvApkInfo;
            game->packagename = package;
            game->serverSource = base + package.section('.', -1) + ".apk";
            game->state = state;
            games << game;
            return game;
        };
        // Games that must be left alone stand between the two that are downloading, so the restart
        // has to pick by state and still keep list order: a, then b.
        MorvApkInfo *a = addGame("com.kx.a", ApkState::Downloading);
        MorvApkInfo *installed = addGame("com.kx.i", ApkState::Installed);
        MorvApkInfo *c = addGame("com.kx.c", ApkState::DownloadPaused);
        MorvApkInfo *b = addGame("com.kx.b", ApkState::Downloading);
        QStringList restarted;
        // Reads live.useXunlei at the moment of the call, not when the lambda is made. During the
        // switch, apply must therefore have updated live before it calls this, or the new tasks
        // would start on the old engine and fail the record.engine check below.
        const auto startGameDownload = [&](MorvApkInfo *game) {
            restarted << game->packagename;
            game->dlidapk =
                manager.start(QUrl(game->serverSource), game->packagename + ".apk", downloadDir, live.useXunlei);
        };
        for (MorvApkInfo *game : {a, b, c})
            startGameDownload(game);
        manager.stop(c->dlidapk, false, false);
        // Forgets the three starts of the setup, so that the list afterwards holds just the
        // restarts made by apply.
        restarted.clear();
        const int emuTask = manager.start(QUrl(base + "emu/MorvCore.exe"), "MorvCore_2.1.0", cacheDir, true);
        QVERIFY(emuTask > 0);
        // The ids are copied now because restarting a and b overwrites their dlidapk.
        const QVector<int> oldIds{a->dlidapk, b->dlidapk, c->dlidapk, emuTask};

        // QSignalSpy can be neither copied nor moved, hence the pointers. The spies are in the
        // order of games, and the loop after the switch pairs them by index.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (MorvApkInfo *game : games)
            spies.push_back(std::make_unique<QSignalSpy>(game, &MorvApkInfo::UpdateDownloadProgress));

        MorvSettingsApply::Downloads downloads;
        downloads.manager = &manager;
        downloads.emuTaskId = emuTask;
        downloads.emuUrl = base + "emu/MorvCore.exe";
        downloads.emuVersion = QStringLiteral("2.1.0");
        downloads.cacheDir = cacheDir;
        downloads.games = games;
        downloads.startGameDownload = startGameDownload;
        UserSettings edited = live;
        edited.useXunlei = false;
        const MorvSettingsApply::Outcome outcome = MorvSettingsApply::apply(live, edited, m_dataDir, downloads);

        QVERIFY(outcome.engineSwitched);
        QVERIFY(outcome.emuRestarted);
        QVERIFY(!oldIds.contains(outcome.emuTaskId));
        QCOMPARE(restarted, (QStringList{"com.kx.a", "com.kx.b"}));
        for (size_t i = 0; i < spies.size(); ++i) {
            const bool downloading = games.at(int(i))->state == ApkState::Downloading;
            // A restarted game announces its progress once, with 0 and 100 as the second and third
            // arguments, which takes the display back to the start. The installed and the paused
            // game announce nothing.
            QCOMPARE(spies[i]->count(), downloading ? 1 : 0);
            if (downloading) {
                QCOMPARE(spies[i]->at(0).at(1).toUInt(), 0u);
                QCOMPARE(spies[i]->at(0).at(2).toUInt(), 100u);
            }
        }
        QCOMPARE(installed->state, qint32(ApkState::Installed));
        QCOMPARE(c->state, qint32(ApkState::DownloadPaused));

        // The task list now holds exactly the three new HTTP tasks, once it is written.
        const auto taskNames = [this] {
            // The file is read anew on each call. Sorting makes the comparison independent of
            // record order; capitals sort before small letters, so MorvCore_2.1.0 comes first.
            QStringList names;
            for (const DownloadRecord &record : DownloadListFile(m_dataDir + "/download.xml").load().records)
                names << record.fileName;
            names.sort();
            return names;
        };
        WAIT_COMPARE(taskNames(), (QStringList{"MorvCore_2.1.0", "com.kx.a.apk", "com.kx.b.apk"}), 5000);
        const auto list = DownloadListFile(m_dataDir + "/download.xml").load();
        QMap<QString, DownloadRecord> tasks;
        for (const DownloadRecord &record : list.records) {
            QVERIFY(!oldIds.contains(record.id));
            QCOMPARE(record.engine, 0);
            tasks.insert(record.fileName, record);
        }
        QCOMPARE(tasks.keys(), (QStringList{"MorvCore_2.1.0", "com.kx.a.apk", "com.kx.b.apk"}));
        QCOMPARE(tasks.value("MorvCore_2.1.0").id, outcome.emuTaskId);
        // Compared as QDir and not as text, so a different spelling of the same folder, such as a
        // trailing slash, does not matter.
        QCOMPARE(QDir(tasks.value("MorvCore_2.1.0").dir), QDir(cacheDir));
        QCOMPARE(tasks.value("com.kx.a.apk").id, a->dlidapk);

        // Stops the manager while the service and the owner still exist, since the slowed
        // transfers may still be under way.
        manager.shutdown();
        qDeleteAll(games);
        service.clearFaults();
    }

    // The same engine: no task is touched and the installer keeps its id.
    void sameEngineLeavesDownloads() {
        QVERIFY(QDir().mkpath(m_dataDir));
        QuietOwner owner(m_work->path(), m_dataDir);
        DownloadManager manager(&owner, new XLDLImpl(kEnginePath));
        // The file need not arrive; the test just needs a task with a valid id to find again after
        // apply.
        const int task = manager.start(QUrl("http://127.0.0.1:9/absent.apk"), "absent.apk", m_work->path(), false);
        QVERIFY(task > 0);
        MorvApkInfo game;
        // A game in this state would be restarted by an engine switch, so the zero counts below
        // show that no switch took place.
        game.state = ApkState::Downloading;
        QSignalSpy progress(&game, &MorvApkInfo::UpdateDownloadProgress);
        MorvSettingsApply::Downloads downloads;
        downloads.manager = &manager;
        downloads.emuTaskId = task;
        downloads.games = {&game};
        int started = 0;
        downloads.startGameDownload = [&](MorvApkInfo *) { ++started; };
        UserSettings live = sampleSettings();
        UserSettings edited = live;
        // Touches a setting other than the engine, so that apply has a record to take over without
        // a reason to touch downloads.
        edited.hideWhenGameStartUp = false;
        const auto outcome = MorvSettingsApply::apply(live, edited, m_dataDir, downloads);
        QVERIFY(!outcome.engineSwitched);
        QVERIFY(!outcome.emuRestarted);
        QCOMPARE(outcome.emuTaskId, task);
        QCOMPARE(started, 0);
        QCOMPARE(progress.count(), 0);
        const QString listPath = m_dataDir + "/download.xml";
        WAIT_COMPARE(DownloadListFile(listPath).load().records.size(), 1, 5000);
        const auto list = DownloadListFile(listPath).load();
        QCOMPARE(list.records.at(0).id, task);
        manager.shutdown();
    }
};

// A core application is enough here: the downloads need an event loop, but no widget is created.
QTEST_GUILESS_MAIN(tst_MorvSettingsApply)
#include "tst_MorvSettingsApply.moc"
