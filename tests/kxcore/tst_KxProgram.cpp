// KX.exe as a whole: the single-instance guard and the quit path, against libMorvane.so.
#include "TestEnvironment.h"
#include "TestWait.h"

#include <win/Registry.h>
#include <win/WindowDirectory.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <memory>

namespace {
// Together with SC_CLOSE this is the message Windows sends when a window is closed from its system
// menu; the quit test uses it to close the hall.
constexpr quint32 WM_SYSCOMMAND = 0x0112;
constexpr quint64 SC_CLOSE = 0xF060;
// waitForHall() finds the window by this exact title.
const QString kTitle = QStringLiteral("Kestrix助手");
// Limit of a wait for KX to come up, answer or end; each wait ends once it has.
constexpr int kProgramWaitMs = 60000;
} // namespace

// Runs the real program as a child process in a directory tree made for each row. The tests steer
// the library through control.ini, start KX, reach its window through WindowDirectory, and
// afterwards read what happened from exit codes, the log and the trace file. Control file and
// emulator have to be in place before startKx().
class tst_KxProgram : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestSystemRoot> m_root;
    // Each started process is entered here, so cleanup() can end it even when a test stops
    // halfway.
    QList<QProcess *> m_processes;

    QString programDir() const { return m_root->path() + QStringLiteral("/program"); }
    QString tracePath() const { return m_root->path() + QStringLiteral("/trace.jsonl"); }

    // Opening for writing empties the file, so a later call replaces what init() wrote. The NetFx
    // section is appended to every version.
    void writeControl(const QByteArray &text) {
        QFile file(m_root->path() + QStringLiteral("/control.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text + "\n[Morv_NetFxInstalled]\nresult=0\n");
    }
    // Makes the library report an installed emulator.
    void installEmulator() {
        // The folder keeps its closing slash, since the file name is appended to it and the same
        // text goes into the registry.
        const QString dir = m_root->path() + QStringLiteral("/edition/");
        QVERIFY(QDir().mkpath(dir));
        QFile player(dir + QStringLiteral("VemuroPlayer.exe"));
        QVERIFY(player.open(QIODevice::WriteOnly));
        player.write("#!/bin/sh\n");
        player.close();
        // A new file is not executable by itself, so the owner's right to run it is added.
        QVERIFY(player.setPermissions(player.permissions() | QFileDevice::ExeOwner));
        QVERIFY(win::Registry().setString(win::Hive::LocalMachine, "SOFTWARE\\Vemuro_582_dt", "InstallDir", dir));
    }
    // Returns without waiting for the program to come up. The child inherits the environment plus
    // the two library paths, and the offscreen platform lets it run without a display.
    QProcess *startKx(const QStringList &args = {}) {
        auto *process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KX_MORV_CONTROL", m_root->path() + "/control.ini");
        env.insert("KX_MORV_TRACE", tracePath());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(programDir() + "/KX.exe", args);
        m_processes << process;
        return process;
    }
    // The hall's window once it is registered and shown; 0 when it never is.
    static win::WindowHandle waitForHall() {
        QDeadlineTimer deadline(kProgramWaitMs);
        while (!deadline.hasExpired()) {
            const win::WindowHandle handle = win::WindowDirectory::findByTitle(kTitle);
            // A window can be registered before it is shown, so finding the title is not enough.
            if (handle && win::WindowDirectory::entry(handle)->visible)
                return handle;
            QTest::qWait(50);
        }
        return 0;
    }
    // Each line of the trace is one JSON object. Without a file the list is empty, and the empty
    // piece after the last line break is skipped.
    QList<QJsonObject> trace() const {
        QList<QJsonObject> lines;
        QFile file(tracePath());
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines << QJsonDocument::fromJson(line).object();
        return lines;
    }

private slots:
    void init() {
        m_root = std::make_unique<TestSystemRoot>();
        QVERIFY(QDir().mkpath(programDir()));
        // The system reports a linked program under its target's path, so KX.exe is copied to make
        // programDir() its own folder; the log is looked for there. The library can be a link.
        QVERIFY(QFile::copy(KX_PROGRAM_DIR "/KX.exe", programDir() + "/KX.exe"));
        QVERIFY(QFile::link(KX_PROGRAM_DIR "/libMorvane.so", programDir() + "/libMorvane.so"));
        writeControl(QByteArray());
    }
    void cleanup() {
        // The programs are ended before m_root is released, as they work inside its directory.
        for (QProcess *p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        m_processes.clear();
        m_root.reset();
    }

    void secondInstanceExitsAndTheFirstComesForward_data() {
        QTest::addColumn<QStringList>("firstArgs");
        QTest::newRow("plain start") << QStringList();
        QTest::newRow("restarted by the updater") << QStringList{"--callbyupdate"};
    }
    void secondInstanceExitsAndTheFirstComesForward() {
        QFETCH(QStringList, firstArgs);
        QProcess *first = startKx(firstArgs);
        // The second start waits for the first window, or the two programs would race to be first.
        const win::WindowHandle hall = waitForHall();
        QVERIFY(hall);
        // Taken before the second start, so a larger stamp later shows that the window was brought
        // forward since.
        const qint64 stampBefore = win::WindowDirectory::entry(hall)->zStamp;

        QProcess *second = startKx();
        QVERIFY(second->waitForFinished(kProgramWaitMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        // The second program has ended and must leave no window registered under its process id.
        QCOMPARE(win::WindowDirectory::windowsOfProcess(second->processId()).size(), 0);
        WAIT_VERIFY(win::WindowDirectory::entry(hall)->zStamp > stampBefore, kProgramWaitMs);
        QVERIFY(win::WindowDirectory::entry(hall)->visible);

        // Opened without text mode, so the carriage return in the expected line is compared as
        // written.
        QFile log(programDir() + "/Ludora.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("] Debug: [pellam]: loadlibrary Morvane ok! \r\n"));
    }

    void quitEndsTheProgram_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<bool>("shutdownReported");
        QTest::newRow("no emulator: at once") << false << QByteArray() << false;
        QTest::newRow("emulator: after ShutdownVmDone")
            << true << QByteArray("[Morv_ShutdownVm]\ndelay=1500\n") << true;
        // The trace must lack the report here, yet the program has to end within kProgramWaitMs,
        // so quitting cannot depend on the report alone.
        QTest::newRow("emulator: report never comes")
            << true << QByteArray("[Morv_ShutdownVm]\ndelay=600000\n") << false;
    }
    void quitEndsTheProgram() {
        QFETCH(bool, installed);
        QFETCH(QByteArray, control);
        QFETCH(bool, shutdownReported);
        if (installed)
            installEmulator();
        writeControl(control);
        QProcess *kx = startKx();
        const win::WindowHandle hall = waitForHall();
        QVERIFY(hall);
        const win::SendResult sent = win::WindowDirectory::send(hall, WM_SYSCOMMAND, SC_CLOSE, 0, 10000);
        QVERIFY(sent.delivered);
        QVERIFY(kx->waitForFinished(kProgramWaitMs));
        QCOMPARE(kx->exitStatus(), QProcess::NormalExit);
        QCOMPARE(kx->exitCode(), 0);

        bool shutdownCalled = false;
        bool shutdownDone = false;
        // Read after the process has ended, when no more lines can come. Event type 4 counts as
        // the shutdown report.
        for (const QJsonObject &line : trace()) {
            shutdownCalled |= line["kind"] == "call" && line["name"] == "Morv_ShutdownVm";
            shutdownDone |= line["kind"] == "event" && line["type"].toInt() == 4;
        }
        // Without an emulator the shutdown function must not be called at all; with one it must
        // be, whether or not the report arrives.
        QCOMPARE(shutdownCalled, installed);
        QCOMPARE(shutdownDone, shutdownReported);
    }
};

// The windows belong to the child processes, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(tst_KxProgram)
#include "tst_KxProgram.moc"
