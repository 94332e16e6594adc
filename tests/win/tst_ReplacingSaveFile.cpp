/*
 * Checks a file writer that puts new content in a temporary file beside the old one and moves it
 * into place on commit. Most tests take a fresh folder from folder(), prepare files or links
 * there, save, and then compare contents, permission bits and the complete folder listing, so that
 * a leftover temporary file shows. The remaining tests concern removeUnfinished(), which clears
 * what interrupted saves left behind. For that a helper process holds a save open and is then
 * either killed or told to commit.
 */
#include "win/ReplacingSaveFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using win::ReplacingSaveFile;

class ReplacingSaveFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Numbers the folders that folder() hands out: the first is "1", the next "2", and so on.
    int m_case = 0;

    static QByteArray readAll(const QString &path) {
        QFile f(path);
        // A file that cannot be opened gives a text no test writes, so that it cannot pass for an
        // empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static bool writeFile(const QString &path, const QByteArray &content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    static mode_t modeOf(const QString &path) {
        struct stat st;
        // lstat looks at a link itself and not at its target, so a link left in place would not
        // pass with the target's mode. The mask keeps the permission bits with setuid, setgid and
        // sticky, and drops the file type. A missing file gives 0.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static bool save(const QString &path, const QByteArray &content,
                     ReplacingSaveFile::LinkAtName link = ReplacingSaveFile::LinkAtName::Replace) {
        // Each step runs only if the one before it succeeded, so true means that the file was
        // opened, written and committed.
        ReplacingSaveFile file(path, link);
        return file.open() && file.write(content) && file.commit();
    }
    // A fresh folder per case, so that "nothing else beside it" can be checked.
    QString folder() {
        const QString path = m_dir.filePath(QString::number(++m_case));
        QDir().mkpath(path);
        return path;
    }
    // Hidden entries are included because the writer's temporary names begin with a dot, and
    // System because Qt lists links to nowhere under it. Without these flags a leftover could go
    // unseen.
    static QStringList entries(const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

private slots:
    // The umask is fixed because the expected modes depend on it: a new file gets 0666 without
    // 022, which is 0644, whatever the shell that started the test had set.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        ::umask(022);
    }

    void keepsPermissionsOfTheFileItReplaces() {
        const QString dir = folder();
        const QString fresh = dir + QStringLiteral("/fresh.txt");
        QVERIFY(save(fresh, "one"));
        QCOMPARE(modeOf(fresh), mode_t(0644));

        const QString kept = dir + QStringLiteral("/kept.txt");
        QVERIFY(writeFile(kept, "old"));
        // 0640 differs from the 0644 a new file gets, so the check below can tell a kept mode from
        // a fresh one.
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0640) == 0);
        QVERIFY(save(kept, "new"));
        QCOMPARE(readAll(kept), QByteArray("new"));
        QCOMPARE(modeOf(kept), mode_t(0640));

        const QString runnable = dir + QStringLiteral("/run.sh");
        ReplacingSaveFile file(runnable);
        QVERIFY(file.open());
        // Permissions can be changed between open and commit, and the committed file carries them:
        // 0644 with the owner's execute bit 0100 gives 0744.
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        QVERIFY(file.write("#!/bin/sh\n") && file.commit());
        QCOMPARE(modeOf(runnable), mode_t(0744));
        // The full listing also proves that three saves left no temporary file behind.
        QCOMPARE(entries(dir), (QStringList{QStringLiteral("fresh.txt"), QStringLiteral("kept.txt"),
                                            QStringLiteral("run.sh")}));
    }

    // By default a link at the name is replaced by a regular file, and the file it pointed to
    // keeps both its content and its mode.
    void replacesALinkAsItself() {
        const QString dir = folder();
        const QString document = dir + QStringLiteral("/document.txt");
        QVERIFY(writeFile(document, "mine"));
        // Unlike the default 0644, so that a mode copied through the link would be noticed.
        QVERIFY(::chmod(QFile::encodeName(document).constData(), 0600) == 0);
        const QString name = dir + QStringLiteral("/settings.json");
        QVERIFY(QFile::link(document, name));
        QVERIFY(save(name, "written"));
        QVERIFY(!QFileInfo(name).isSymLink());
        QCOMPARE(readAll(name), QByteArray("written"));
        QCOMPARE(modeOf(name), mode_t(0644)); // not the target's
        QCOMPARE(readAll(document), QByteArray("mine"));
        QCOMPARE(modeOf(document), mode_t(0600));

        // A link to nowhere is replaced too, and nothing appears where it pointed.
        const QString dangling = dir + QStringLiteral("/dangling.json");
        QVERIFY(QFile::link(dir + QStringLiteral("/nowhere"), dangling));
        QVERIFY(save(dangling, "x"));
        QVERIFY(!QFileInfo(dangling).isSymLink());
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/nowhere")));
    }

    // With FollowLink the link stays and its target is replaced.
    void followsALinkWhenAsked() {
        const QString dir = folder();
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/elsewhere")));
        const QString target = dir + QStringLiteral("/elsewhere/apkdb.xml");
        QVERIFY(writeFile(target, "old"));
        const QString name = dir + QStringLiteral("/apkdb.xml");
        // The link is relative, so it must be resolved from the folder the link lies in and not
        // from the process's working directory.
        QVERIFY(QFile::link(QStringLiteral("elsewhere/apkdb.xml"), name));
        QVERIFY(save(name, "new", ReplacingSaveFile::LinkAtName::FollowLink));
        QVERIFY(QFileInfo(name).isSymLink());
        QCOMPARE(readAll(target), QByteArray("new"));
        // Looks in the target's folder, where a temporary file from this save would otherwise
        // remain.
        QCOMPARE(entries(dir + QStringLiteral("/elsewhere")), QStringList{QStringLiteral("apkdb.xml")});
    }

    void unfinishedSaveLeavesTheOldFile() {
        const QString dir = folder();
        const QString name = dir + QStringLiteral("/a.txt");
        QVERIFY(writeFile(name, "old"));
        {
            // Leaves the scope without a commit, which must discard the half-written file and
            // leave the old one as it was.
            ReplacingSaveFile file(name);
            QVERIFY(file.open());
            QVERIFY(file.write("half"));
            QCOMPARE(entries(dir).size(), 2); // the new file waits beside the old one
        }
        QCOMPARE(readAll(name), QByteArray("old"));
        QCOMPARE(entries(dir), QStringList{QStringLiteral("a.txt")});

        // The writer does not open in a folder that is missing. It gives a reason, and later calls
        // to write() and commit() fail as well, so a caller that checks only the last step still
        // learns of it.
        ReplacingSaveFile noFolder(dir + QStringLiteral("/missing/a.txt"));
        QVERIFY(!noFolder.open());
        QVERIFY(!noFolder.errorString().isEmpty());
        QVERIFY(!noFolder.write("x"));
        QVERIFY(!noFolder.commit());
    }

    // What a kill left half-way has a form of the writer's own; every other name stays.
    void removesOnlyItsOwnUnfinishedFiles() {
        const QString dir = folder();
        const QString name = dir + QStringLiteral("/apkdb.xml");
        QVERIFY(writeFile(name, "db"));
        // The writer's form is a dot, the file's name, ".kxsave-" and six ASCII letters or digits.
        const QStringList own{QStringLiteral(".apkdb.xml.kxsave-k1lLed"), QStringLiteral(".apkdb.xml.kxsave-000000")};
        // Each of these misses that form somewhere: no leading dot, another file's name, five or
        // seven characters at the end, or a space or accented letter among them.
        const QStringList others{QStringLiteral("apkdb.xml.backup"),        QStringLiteral("apkdb.xml.Copy01"),
                                 QStringLiteral(".apkdb.xml.kxsave-short"), QStringLiteral(".apkdb.xml.kxsave-toolong"),
                                 QStringLiteral(".apkdb.xml.kxsave-ab cd"), QStringLiteral(".apkdb.xml.kxsave-abcdé1"),
                                 QStringLiteral(".apkdb.xmlx.kxsave-abcdef"), QStringLiteral("apkdb.xml.kxsave-abcdef"),
                                 QStringLiteral(".other.xml.kxsave-abcdef")};
        for (const QString &file : own + others)
            QVERIFY(writeFile(dir + QLatin1Char('/') + file, "half or someone's"));
        // A link or a folder under the writer's form is nobody's unfinished save either.
        const QString document = dir + QStringLiteral("/document.txt");
        QVERIFY(writeFile(document, "mine"));
        // The ending has the right six letters, so the name alone would match. Only the kind of
        // entry tells the link, and the folder below, from an unfinished save.
        QVERIFY(QFile::link(document, dir + QStringLiteral("/.apkdb.xml.kxsave-linked")));
        QVERIFY(QDir().mkdir(dir + QStringLiteral("/.apkdb.xml.kxsave-folder")));

        // Two is the number of names in the first list; the count covers only files that were
        // really removed.
        QCOMPARE(ReplacingSaveFile::removeUnfinished(name), 2);
        QStringList left = others + QStringList{QStringLiteral("apkdb.xml"), QStringLiteral("document.txt"),
                                                QStringLiteral(".apkdb.xml.kxsave-linked"),
                                                QStringLiteral(".apkdb.xml.kxsave-folder")};
        // entries() returns its names sorted, so the expected list must be in order too before the
        // two are compared.
        left.sort();
        QCOMPARE(entries(dir), left);
        QCOMPARE(readAll(document), QByteArray("mine"));
        QCOMPARE(readAll(name), QByteArray("db"));
    }

    // Another process's save under way is none of the leftovers, and commits afterwards; a save
    // whose process was killed is one.
    void removesOnlySavesNoLiveWriterHolds_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("writer alive") << false;
        QTest::newRow("writer killed") << true;
    }
    // The same leftover file is judged by whether its writer still lives: it may be removed after
    // a kill, and must stay while the helper holds it.
    void removesOnlySavesNoLiveWriterHolds() {
        QFETCH(bool, killed);
        const QString dir = folder();
        const QString name = dir + QStringLiteral("/PathInfo");
        QVERIFY(writeFile(name, "old"));
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(KXWIN_HELPER), {QStringLiteral("save-hold"), name, QStringLiteral("new")});
        // The helper reports "open" once its save is under way. Without this wait the folder could
        // be listed before the temporary file exists.
        QVERIFY(writer.waitForReadyRead(60000));
        QCOMPARE(writer.readLine(), QByteArray("open\n"));
        QCOMPARE(entries(dir).size(), 2);
        if (killed) {
            // On Unix this is SIGKILL, which leaves the helper no chance to clean up, so its
            // temporary file stays behind.
            writer.kill();
            QVERIFY(writer.waitForFinished(60000));
        }
        QCOMPARE(ReplacingSaveFile::removeUnfinished(name), killed ? 1 : 0);
        if (!killed) {
            QCOMPARE(entries(dir).size(), 2);
            // The helper commits only now, after the cleanup has run. A cleanup that had taken its
            // file would make this commit fail.
            writer.write("commit\n");
            QVERIFY(writer.waitForFinished(60000));
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 0);
        }
        QCOMPARE(entries(dir), QStringList{QStringLiteral("PathInfo")});
        // A killed save must leave the old content, a committed one the new.
        QCOMPARE(readAll(name), killed ? QByteArray("old") : QByteArray("new"));
    }

    // When links are followed, temporary files lie beside the target, so the cleanup must look in
    // the target's folder and not in the link's.
    void removesUnfinishedFilesBesideALinksTarget() {
        const QString dir = folder();
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/real")));
        const QString target = dir + QStringLiteral("/real/DefaultSetting.ini");
        QVERIFY(writeFile(target, "[settings]\n"));
        const QString name = dir + QStringLiteral("/DefaultSetting.ini");
        QVERIFY(QFile::link(target, name));
        QVERIFY(writeFile(dir + QStringLiteral("/real/.DefaultSetting.ini.kxsave-Ab12Cd"), "half"));
        // Ends in six fitting characters but lacks the leading dot and the ".kxsave-" part, so it
        // belongs to someone else and stays.
        QVERIFY(writeFile(dir + QStringLiteral("/real/DefaultSetting.ini.Ab12Cd"), "someone's"));
        QCOMPARE(ReplacingSaveFile::removeUnfinished(name, ReplacingSaveFile::LinkAtName::FollowLink), 1);
        QCOMPARE(entries(dir + QStringLiteral("/real")),
                 (QStringList{QStringLiteral("DefaultSetting.ini"), QStringLiteral("DefaultSetting.ini.Ab12Cd")}));
    }
};

QTEST_GUILESS_MAIN(ReplacingSaveFileTest)
#include "tst_ReplacingSaveFile.moc"
