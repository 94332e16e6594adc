// Unpacking real 7z archives over a program folder with the carried 7-Zip.
#include <Setup.h>
#include <UpdatePaths.h>
#include <win/Processes.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Missing parent folders are made first, so a test can name a file deep in a tree that does not
// exist yet. WriteOnly empties an existing file before writing. A failed mkpath needs no check of
// its own, because the open then fails and the result is false.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives "<missing>" instead of empty bytes, so a comparison tells an
// absent file from an empty one and shows it in the failure message.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Receives the end of StartSetup on whatever thread calls it and hands the result to the waiting
// test thread. The semaphore orders the two threads: ok and thread may be read only after done has
// been acquired.
class Lister : public Setup::SetupLister {
public:
    void OnSetupEnd(bool ok) override {
        // The parameter hides the field of the same name, so this-> is needed to reach the field.
        this->ok = ok;
        thread = QThread::currentThread();
        // Released last, after both fields are set; an earlier release would let the test read
        // them while they are still being written.
        done.release();
    }
    bool ok = false;
    QThread *thread = nullptr;
    QSemaphore done;
};

} // namespace

// Qt Test runs init() before each test function and again for each data row, so every case starts
// with its own empty directory and paths. The tests build an archive with the system's 7zz, unpack
// it through Setup and compare the files on disk.
class TestSetup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void unpacksOverTheProgramFolder_data();
    void unpacksOverTheProgramFolder();
    void failures_data();
    void failures();
    void startSetupReportsOnItsThread();
    void entriesStayInsideTheProgramFolder();
    void staleRunFoldersAreRemoved();
    void staleRunFolderOfARunningSevenZip();

private:
    // A 7z archive of the tree under source, built with Debian's 7zz, as the package of V1.0.700.
    bool makePackage(const QString &source, const QString &packageName);
    // Owns everything a test writes to disk. Replacing it in init() deletes the previous case's
    // directory with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UpdatePaths> m_paths;
    QString m_temp;
};

// The order matters: the other paths are derived from the new m_dir. If the QVERIFY at the end
// fails, Qt Test does not run the test function, so no test works with unset paths.
void TestSetup::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("KX_SYSTEM_ROOT", m_dir->filePath(QStringLiteral("root")).toUtf8());
    // The blanks are deliberate: a command line that splits this path at its blanks would make the
    // unpacking tests fail.
    m_temp = m_dir->filePath(QStringLiteral("temp folder with blanks"));
    m_paths = std::make_unique<UpdatePaths>(m_dir->filePath(QStringLiteral("KXshouyou")), m_temp);
    QVERIFY(m_paths->SetUpdatePaths(QStringLiteral("V1.0.700"), QStringLiteral("full.7z")));
}

// Returns false when 7zz fails, after printing its output as a warning. Callers wrap it in
// QVERIFY, since without the archive the rest of a test means nothing.
bool TestSetup::makePackage(const QString &source, const QString &packageName) {
    QDir().mkpath(m_paths->GetVersionFolder());
    // The version folder already ends with a slash, so the name is appended directly.
    const QString archive = m_paths->GetVersionFolder() + packageName;
    // 7zz runs in source and packs ".", so the entry names are relative:
    // source/xml/DefaultSetting.ini is stored as xml/DefaultSetting.ini and lands in the program
    // folder without a "source" level.
    const win::RunResult result =
        win::runAndWait(QStringLiteral("7zz"),
                        {QStringLiteral("a"), QStringLiteral("-t7z"), archive, QStringLiteral(".")}, 60000, source);
    if (result.exitCode != 0)
        qWarning("7zz: %s", result.output.constData());
    // 7-Zip also uses nonzero codes for mere warnings, such as a file it could not read; these
    // count as failure too, so a test never works with an incomplete archive.
    return result.exitCode == 0;
}

void TestSetup::unpacksOverTheProgramFolder_data() {
    QTest::addColumn<bool>("existingFiles");
    QTest::newRow("fresh folder") << false;
    QTest::newRow("over existing files") << true;
}

// Checks that unpacking merges into the program folder: files in the archive replace their
// namesakes, new subfolders are made, and files the archive does not know stay.
void TestSetup::unpacksOverTheProgramFolder() {
    QFETCH(bool, existingFiles);
    const QString source = m_dir->filePath(QStringLiteral("source"));
    QVERIFY(writeFile(source + QStringLiteral("/KX.exe"), "new KX"));
    QVERIFY(writeFile(source + QStringLiteral("/xml/DefaultSetting.ini"), "[new]"));
    QVERIFY(writeFile(source + QStringLiteral("/1.0.700.0/chrome.dll"), "dll"));
    QVERIFY(makePackage(source, QStringLiteral("full.7z")));

    const QString program = m_paths->GetExeFolder();
    if (existingFiles) {
        // The old text is longer on purpose. Overwriting in place without truncating would leave
        // "new KX, a longer text than the new one", which the comparison below would catch.
        QVERIFY(writeFile(program + QStringLiteral("/KX.exe"), "old KX, a longer text than the new one"));
        QVERIFY(writeFile(program + QStringLiteral("/xml/DefaultSetting.ini"), "[old]"));
        // Not part of the archive, so it survives only if the program folder is not emptied or
        // swapped as a whole.
        QVERIFY(writeFile(program + QStringLiteral("/Ludora.log"), "kept"));
    }
    Setup setup(*m_paths);
    QVERIFY2(setup.UnpackPackage(), qPrintable(setup.lastError()));
    QCOMPARE(readFile(program + QStringLiteral("/KX.exe")), QByteArray("new KX"));
    QCOMPARE(readFile(program + QStringLiteral("/xml/DefaultSetting.ini")), QByteArray("[new]"));
    QCOMPARE(readFile(program + QStringLiteral("/1.0.700.0/chrome.dll")), QByteArray("dll"));
    if (existingFiles)
        QCOMPARE(readFile(program + QStringLiteral("/Ludora.log")), QByteArray("kept"));
    // The package stays in its version folder; the run's private folder is gone.
    QVERIFY(QFile::exists(m_paths->GetPackagePath()));
    // Hidden entries are listed as well, so a leftover with a leading dot would also fail the
    // test. A temporary folder that does not exist gives the same empty list.
    QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // A second run works the same.
    QVERIFY2(setup.UnpackPackage(), qPrintable(setup.lastError()));
    // In the "fresh folder" row it is this second run that meets existing files, so overwriting
    // without a question is covered there too.
    QCOMPARE(readFile(program + QStringLiteral("/KX.exe")), QByteArray("new KX"));
}

void TestSetup::failures_data() {
    QTest::addColumn<QByteArray>("package"); // empty: no package at all
    QTest::newRow("not an archive") << QByteArray("<html>this is an error page, not a 7z archive</html>");
    // The length must be given: the seventh byte is zero, and without the 8 the array would end
    // after six bytes.
    QTest::newRow("truncated archive") << QByteArray("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    QTest::newRow("missing package") << QByteArray();
    // Only a marker: failures() recognises this text and builds a real encrypted archive instead
    // of writing the word to the file.
    QTest::newRow("encrypted archive") << QByteArray("encrypted");
}

// Each row puts a different unusable package in place, or none, then expects the same result:
// false, an error text, an untouched program file and no leftovers in the temporary folder.
void TestSetup::failures() {
    QFETCH(QByteArray, package);
    if (package == "encrypted") {
        // 7-Zip would ask for the password; with nobody to answer, the unpacking fails.
        const QString source = m_dir->filePath(QStringLiteral("source"));
        QVERIFY(writeFile(source + QStringLiteral("/KX.exe"), "new KX"));
        QDir().mkpath(m_paths->GetVersionFolder());
        // -mhe=on encrypts the archive's headers as well, so without the password not even the
        // file names can be listed. The type follows from the .7z ending of the package path.
        const win::RunResult made =
            win::runAndWait(QStringLiteral("7zz"),
                            {QStringLiteral("a"), QStringLiteral("-psecret"), QStringLiteral("-mhe=on"),
                             m_paths->GetPackagePath(), QStringLiteral(".")},
                            60000, source);
        QCOMPARE(made.exitCode, 0);
    } else if (!package.isEmpty()) {
        QVERIFY(writeFile(m_paths->GetPackagePath(), package));
    }
    // Written before the run so that a failed unpacking can be seen to leave the installed file
    // alone. In the encrypted row the archive holds "new KX" under this name, so any extraction
    // would show.
    QVERIFY(writeFile(m_paths->GetExeFolder() + QStringLiteral("/KX.exe"), "old KX"));
    Setup setup(*m_paths);
    QVERIFY(!setup.UnpackPackage());
    QVERIFY(!setup.lastError().isEmpty());
    QCOMPARE(readFile(m_paths->GetExeFolder() + QStringLiteral("/KX.exe")), QByteArray("old KX"));
    QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestSetup::startSetupReportsOnItsThread() {
    const QString source = m_dir->filePath(QStringLiteral("source"));
    QVERIFY(writeFile(source + QStringLiteral("/KX.exe"), "new KX"));
    QVERIFY(makePackage(source, QStringLiteral("full.7z")));
    Setup setup(*m_paths);
    Lister lister;
    setup.StartSetup(&lister);
    // The test thread blocks here and runs no event loop, so the report has to be called directly
    // from the working thread; one queued to this thread would never arrive and the wait would
    // time out.
    QVERIFY(lister.done.tryAcquire(1, 60000));
    QVERIFY(lister.ok);
    // The pointers are only compared, never followed, because the reporting thread may already
    // have ended.
    QVERIFY(lister.thread && lister.thread != QThread::currentThread());
    QCOMPARE(readFile(m_paths->GetExeFolder() + QStringLiteral("/KX.exe")), QByteArray("new KX"));
}

// An archive entry named "../escape.txt" is written inside the program folder, not beside it.
void TestSetup::entriesStayInsideTheProgramFolder() {
    const QString source = m_dir->filePath(QStringLiteral("source"));
    // Lies beside source, so "../escape.txt" names it from there. The program folder is also
    // directly under m_dir, so an entry that climbed out of it would land on this very path.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("escape.txt")), "outside"));
    QDir().mkpath(source);
    QDir().mkpath(m_paths->GetVersionFolder());
    // -spf keeps the path as given; without it 7zz would drop the "../" and the archive would not
    // test anything.
    const win::RunResult made = win::runAndWait(QStringLiteral("7zz"),
                                                {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-spf"),
                                                 m_paths->GetPackagePath(), QStringLiteral("../escape.txt")},
                                                60000, source);
    QCOMPARE(made.exitCode, 0);
    // The original has to go before unpacking, otherwise the last check could not tell it from an
    // escaped copy.
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("escape.txt"))));
    Setup setup(*m_paths);
    QVERIFY2(setup.UnpackPackage(), qPrintable(setup.lastError()));
    QCOMPARE(readFile(m_paths->GetExeFolder() + QStringLiteral("/escape.txt")), QByteArray("outside"));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("escape.txt"))));
}

// Folders that killed runs left behind go at the next unpacking; those of running programs of
// this name and anything that is not a run folder stay.
void TestSetup::staleRunFoldersAreRemoved() {
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForFinished(10000));
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(other.waitForStarted(10000));
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside + QStringLiteral("/precious.txt"), "kept"));

    // Builds the name of a run folder from a process number and a tail: 4711 and "d4E5f6" give
    // KX_Update-4711-d4E5f6 in the temporary folder.
    const auto runFolder = [&](qint64 pid, const QString &tail) {
        return m_temp + QStringLiteral("/KX_Update-%1-%2").arg(pid).arg(tail);
    };
    // The second folder carries the number of a live process, but that process is sleep and not
    // this program. A number taken over by another program must not keep a folder alive.
    const QStringList stale{runFolder(ended.processId(), QStringLiteral("a1B2c3")),
                            runFolder(other.processId(), QStringLiteral("d4E5f6"))};
    for (const QString &folder : stale) {
        QVERIFY(writeFile(folder + QStringLiteral("/7z.exe"), "7-Zip"));
        QVERIFY(writeFile(folder + QStringLiteral("/full.7z"), "a whole package"));
    }
    // Three reasons to stay: the number belongs to this running test program, the name has no
    // process number, or the name is not that of a run folder at all.
    const QStringList kept{runFolder(QCoreApplication::applicationPid(), QStringLiteral("g7H8i9")),
                           m_temp + QStringLiteral("/KX_Update-j0K1l2"), m_temp + QStringLiteral("/other")};
    for (const QString &folder : kept)
        QVERIFY(writeFile(folder + QStringLiteral("/file"), "kept"));
    // A link with the name of a run folder: neither the link nor the files behind it may be
    // removed.
    const QString link = runFolder(ended.processId(), QStringLiteral("link"));
    QVERIFY(QFile::link(outside, link));

    const QString source = m_dir->filePath(QStringLiteral("source"));
    QVERIFY(writeFile(source + QStringLiteral("/KX.exe"), "new KX"));
    QVERIFY(makePackage(source, QStringLiteral("full.7z")));
    Setup setup(*m_paths);
    QVERIFY2(setup.UnpackPackage(), qPrintable(setup.lastError()));
    // Ended only after the unpacking, because its number has to belong to a live process while the
    // folders are examined.
    other.kill();
    other.waitForFinished(10000);

    for (const QString &folder : stale)
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    for (const QString &folder : kept)
        QCOMPARE(readFile(folder + QStringLiteral("/file")), QByteArray("kept"));
    // Asks about the link itself; QFile::exists would follow it and report on the target.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(outside + QStringLiteral("/precious.txt")), QByteArray("kept"));
}

// A run killed while unpacking leaves its 7-Zip running from its folder: it is ended before
// the folder goes.
void TestSetup::staleRunFolderOfARunningSevenZip() {
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForFinished(10000));
    const QString folder = m_temp + QStringLiteral("/KX_Update-%1-m3N4o5").arg(ended.processId());
    QVERIFY(QDir().mkpath(folder));
    const QString sevenZip = folder + QStringLiteral("/7z.exe");
    // sleep stands in for 7-Zip: a long-lived process whose executable lies in the run folder.
    // QFile::copy also copies the permissions, so the copy can be started.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), sevenZip));
    QVERIFY(writeFile(folder + QStringLiteral("/full.7z"), "a whole package"));
    QProcess unpacking;
    unpacking.start(sevenZip, {QStringLiteral("300")});
    QVERIFY(unpacking.waitForStarted(10000));
    // Another program's process from the temporary folder is none of its business.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), m_temp + QStringLiteral("/tool")));
    QProcess other;
    other.start(m_temp + QStringLiteral("/tool"), {QStringLiteral("300")});
    QVERIFY(other.waitForStarted(10000));

    // Only one run folder is present; m_temp also holds the plain file "tool", which must not be
    // counted or touched.
    QCOMPARE(Setup::RemoveStaleRunFolders(m_temp), 1);
    QVERIFY(!QFileInfo::exists(folder));
    // The process would sleep for 300 seconds, so finishing within this 10-second wait shows that
    // the cleanup ended it.
    QVERIFY(unpacking.waitForFinished(10000));
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(10000);
}

// A QCoreApplication without a GUI is enough, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSetup)
#include "tst_Setup.moc"
