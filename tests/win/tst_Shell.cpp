#include "TestWait.h"
#include "win/Shell.h"
#include "win/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using win::ShellFolder;
using win::ShellLink;

// Needed for the ShellLink column in the data table of linkRoundTrip.
Q_DECLARE_METATYPE(ShellLink)

class ShellTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;

    static QString readAll(const QString &path) {
        QFile f(path);
        // A missing file and an empty one both give an empty string, which
        // openDocumentRunsAProgram() relies on while it waits for output.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static bool writeFile(const QString &path, const QByteArray &content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    // Mode 0644 as Qt reports it. On Unix Qt gives the current user's rights beside the owner's,
    // so both sets must be listed or the equality checks below would fail.
    static constexpr QFile::Permissions DocumentPermissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;

    // A document of the user's outside the shell folders.
    QString plantDocument(const QString &name) {
        const QString folder = m_root.path() + QStringLiteral("/documents");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".txt");
        // An empty path tells the caller that the document could not be made as wanted.
        if (!writeFile(path, "a user's own words\n") || !QFile::setPermissions(path, DocumentPermissions))
            return {};
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        // Has to come before the first call into the shell functions. The data tables that build
        // paths from shellFolder() are filled later than this, so they see the temporary root as
        // well.
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
    }

    void foldersLieUnderTheRoot() {
        const QString root = win::systemRoot();
        // Collects the folders seen so far, so that two shell folders sharing one directory are
        // found.
        QSet<QString> seen;
        for (ShellFolder f :
             {ShellFolder::Desktop, ShellFolder::CommonDesktop, ShellFolder::Programs, ShellFolder::CommonPrograms,
              ShellFolder::StartMenu, ShellFolder::AppData, ShellFolder::LocalAppData, ShellFolder::QuickLaunch,
              ShellFolder::Temp, ShellFolder::ProgramFiles}) {
            const QString dir = win::shellFolder(f);
            // The slash is part of the comparison, so that a neighbour whose name only begins like
            // the root does not count as being inside it.
            QVERIFY2(dir.startsWith(root + QLatin1Char('/')), qPrintable(dir));
            // The test makes none of these folders itself: asking for one must be enough for it to
            // exist.
            QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
            QVERIFY2(!seen.contains(dir), qPrintable(dir));
            seen.insert(dir);
        }
        // The installer builds the Quick Launch path from AppData itself.
        QCOMPARE(win::shellFolder(ShellFolder::QuickLaunch),
                 win::shellFolder(ShellFolder::AppData) + QStringLiteral("/Microsoft/Internet Explorer/Quick Launch"));
        QVERIFY(win::shellFolder(ShellFolder::Programs).startsWith(win::shellFolder(ShellFolder::StartMenu)));
    }

    void drives() {
        // A drive may be named in lower case. C is there from the start, while D appears in the
        // list only after its folder has been made.
        QVERIFY(QFileInfo(win::driveRoot(QLatin1Char('c'))).isDir());
        QCOMPARE(win::driveLetters(), QStringList{QStringLiteral("C")});
        QVERIFY(QDir().mkpath(win::systemRoot() + QStringLiteral("/drives/D")));
        // A folder whose name is more than one letter is no drive and must not show up in the
        // list.
        QVERIFY(QDir().mkpath(win::systemRoot() + QStringLiteral("/drives/notadrive")));
        QCOMPARE(win::driveLetters(), (QStringList{QStringLiteral("C"), QStringLiteral("D")}));
        QCOMPARE(win::driveRoot(QLatin1Char('d')), win::systemRoot() + QStringLiteral("/drives/D"));
        QVERIFY(win::diskFreeBytes(win::driveRoot(QLatin1Char('C'))) > 0);
        // A folder still to be made counts on the volume of its nearest existing parent.
        QCOMPARE(win::diskFreeBytes(win::driveRoot(QLatin1Char('D')) + QStringLiteral("/DPN/KXshouyou")) > 0, true);
    }

    // The rows go from a bare target to text full of characters that mean something in the file
    // format. Every field must come back exactly as it was given.
    void linkRoundTrip_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<ShellLink>("link");
        QTest::newRow("target only") << QStringLiteral("Kestrix助手.lnk")
                                     << ShellLink{QStringLiteral("/opt/KXshouyou/KX.exe"), {}, {}, {}, {}};
        QTest::newRow("every field") << QStringLiteral("卸载Kestrix助手.lnk")
                                     << ShellLink{QStringLiteral("/opt/DPN/KXshouyou/Uninstall.exe"),
                                                  QStringLiteral("-f \"a b\""), QStringLiteral("/opt/DPN/KXshouyou"),
                                                  QStringLiteral("/opt/i.ico"), QStringLiteral("卸载")};
        // Holds outer spaces, a backslash, a dollar sign, percent codes, a backtick, a tab, line
        // breaks and text that looks like a group header. Unescaped, the line breaks alone would
        // split a value, and its second half would be read as a line of its own.
        QTest::newRow("awkward text") << QStringLiteral("x.lnk")
                                      << ShellLink{QStringLiteral(" /p/a\\b $x %f`.exe "), QStringLiteral("%1 $HOME"),
                                                   QStringLiteral("/w\t d"), QStringLiteral("="),
                                                   QStringLiteral("line1\nline2 [Desktop Entry]\r\n")};
    }
    void linkRoundTrip() {
        QFETCH(QString, fileName);
        QFETCH(ShellLink, link);
        const QString path = win::shellFolder(ShellFolder::Desktop) + QLatin1Char('/') + fileName;
        QVERIFY(win::writeShellLink(path, link));
        const std::optional<ShellLink> read = win::readShellLink(path);
        QVERIFY(read);
        QCOMPARE(read->target, link.target);
        QCOMPARE(read->arguments, link.arguments);
        QCOMPARE(read->workingDir, link.workingDir);
        QCOMPARE(read->iconPath, link.iconPath);
        QCOMPARE(read->description, link.description);
        // The file must begin with the group header, with nothing before it.
        QVERIFY(readAll(path).startsWith(QStringLiteral("[Desktop Entry]\n")));
    }

    void linkIsARunnableDesktopEntry() {
        const QString path = win::shellFolder(ShellFolder::Desktop) + QStringLiteral("/Kestrix助手.lnk");
        // The target has a space and a dollar sign, both of which need care in the Exec line. The
        // description is empty, and the Name expected below is the file name without its suffix.
        QVERIFY(win::writeShellLink(
            path, {QStringLiteral("/opt/My Apps/K$X.exe"), QStringLiteral("--callbyupdate"), {}, {}, {}}));
        const QStringList lines = readAll(path).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Name=Kestrix助手")));
        // In the file this reads K\\$X with two backslashes. The quoting of Exec puts one before
        // the dollar sign, and the general escaping of strings in desktop entries doubles it. Each
        // argument is quoted separately.
        QVERIFY(lines.contains(QStringLiteral("Exec=\"/opt/My Apps/K\\\\$X.exe\" \"--callbyupdate\"")));
        // The file also needs its execute bit, not just the right text.
        QVERIFY(QFileInfo(path).isExecutable());
    }

    void linkWriteFailsAndReplaces() {
        const QString missingFolder =
            win::shellFolder(ShellFolder::Programs) + QStringLiteral("/KXshouyou/Kestrix助手.lnk");
        // The writer does not make missing folders. It fails and leaves no folder behind, so the
        // caller has to create it first.
        QVERIFY(!win::writeShellLink(missingFolder, {QStringLiteral("/a/KX.exe"), {}, {}, {}, {}}));
        QVERIFY(!QFileInfo::exists(QFileInfo(missingFolder).path()));
        QVERIFY(QDir().mkpath(QFileInfo(missingFolder).path()));
        // A link without a target is refused before anything appears at the name.
        QVERIFY(!win::writeShellLink(missingFolder, ShellLink{})); // no target
        QVERIFY(!QFileInfo::exists(missingFolder));
        QVERIFY(win::writeShellLink(missingFolder, {QStringLiteral("/a/KX.exe"), {}, {}, {}, {}}));
        // Writing to a name already in use replaces the earlier link, so the read below finds the
        // second target.
        QVERIFY(win::writeShellLink(missingFolder, {QStringLiteral("/b/KX.exe"), {}, {}, {}, {}}));
        QCOMPARE(win::readShellLink(missingFolder)->target, QStringLiteral("/b/KX.exe"));
        QCOMPARE(QDir(QFileInfo(missingFolder).path()).entryList(QDir::Files | QDir::Hidden).size(),
                 1); // no temporaries left
    }

    // Each row is a file that must not be taken for a shortcut, though some come close.
    void readRejectsOtherFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        // The length is explicit because the bytes include zeros.
        QTest::newRow("binary") << QByteArray("\x4c\x00\x00\x00\x01\x14\x02\x00\xff\xfe", 10);
        // The target key counts only inside the [Desktop Entry] group.
        QTest::newRow("other group") << QByteArray("[Other]\nX-KX-Target=/a\n");
        // A valid desktop entry of another program: Exec alone is not enough, because the target
        // is read from its own key.
        QTest::newRow("no target") << QByteArray("[Desktop Entry]\nType=Application\nExec=/a\n");
        // One malformed line spoils the whole file, even though a usable target stands before it.
        QTest::newRow("broken line") << QByteArray("[Desktop Entry]\nX-KX-Target=/a\ngarbage\n");
    }
    void readRejectsOtherFiles() {
        QFETCH(QByteArray, content);
        const QString path = win::shellFolder(ShellFolder::Temp) + QStringLiteral("/odd.lnk");
        QVERIFY(writeFile(path, content));
        QVERIFY(!win::readShellLink(path));
        QVERIFY(!win::readShellLink(path + QStringLiteral(".missing")));
    }

    // Walks one link through both lists. Pinning what is already pinned succeeds and adds nothing,
    // while unpinning what is not pinned fails.
    void pins() {
        const QString link = win::shellFolder(ShellFolder::QuickLaunch) + QStringLiteral("/Kestrix助手.lnk");
        QVERIFY(win::writeShellLink(link, {QStringLiteral("/a/KX.exe"), {}, {}, {}, {}}));
        QVERIFY(win::invokePinVerb(link, QStringLiteral("TaskbarPin")));
        // The second pin must not add a second entry; the list is compared with exactly one link
        // below.
        QVERIFY(win::invokePinVerb(link, QStringLiteral("TaskbarPin")));
        QVERIFY(win::invokePinVerb(link, QStringLiteral("StartPin")));
        QCOMPARE(win::pinnedLinks(win::PinList::Taskbar), QStringList{link});
        QCOMPARE(win::pinnedLinks(win::PinList::Start), QStringList{link});

        // Taking the link off the taskbar leaves the start list alone, so the two are kept
        // separately.
        QVERIFY(win::invokePinVerb(link, QStringLiteral("TaskbarUnPin")));
        QVERIFY(win::pinnedLinks(win::PinList::Taskbar).isEmpty());
        QCOMPARE(win::pinnedLinks(win::PinList::Start), QStringList{link});
        QVERIFY(!win::invokePinVerb(link, QStringLiteral("TaskbarUnPin")));
        QVERIFY(win::invokePinVerb(link, QStringLiteral("StartUnPin")));
        QVERIFY(win::pinnedLinks(win::PinList::Start).isEmpty());

        // An unknown verb and a link file that does not exist are both refused, and neither leaves
        // an entry in the list.
        QVERIFY(!win::invokePinVerb(link, QStringLiteral("Open")));
        QVERIFY(!win::invokePinVerb(link + QStringLiteral(".missing"), QStringLiteral("TaskbarPin")));
        QVERIFY(win::pinnedLinks(win::PinList::Taskbar).isEmpty());
    }

    // A user's document behind a link planted at a shell name: the link goes, the document stays.
    void linksAtShellNamesAreReplaced_data() {
        QTest::addColumn<QString>("linkPath");
        QTest::newRow("desktop") << win::shellFolder(ShellFolder::Desktop) + QStringLiteral("/Kestrix助手.lnk");
        QTest::newRow("start menu") << win::shellFolder(ShellFolder::Programs) +
                                           QStringLiteral("/KXshouyou/卸载Kestrix助手.lnk");
        QTest::newRow("quick launch") << win::shellFolder(ShellFolder::QuickLaunch) +
                                             QStringLiteral("/Kestrix助手.lnk");
    }
    void linksAtShellNamesAreReplaced() {
        QFETCH(QString, linkPath);
        // The row's name becomes the document's name, so each row gets a document of its own, such
        // as "start menu.txt".
        const QString document = plantDocument(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(QFileInfo(linkPath).path()));
        // Earlier tests may have left a shortcut here, and QFile::link does not replace an
        // existing file.
        QFile::remove(linkPath);
        QVERIFY(QFile::link(document, linkPath));

        QVERIFY(win::writeShellLink(linkPath, {QStringLiteral("/a/KX.exe"), {}, {}, {}, {}}));
        QVERIFY(!QFileInfo(linkPath).isSymLink());
        QCOMPARE(win::readShellLink(linkPath)->target, QStringLiteral("/a/KX.exe"));
        // The new entry is executable while the document keeps its old permissions, so the execute
        // bit was not set through the link.
        QVERIFY(QFileInfo(linkPath).isExecutable());
        QCOMPARE(readAll(document), QStringLiteral("a user's own words\n"));
        QCOMPARE(QFile::permissions(document), DocumentPermissions);
    }

    // The text files behind the pin lists get the same treatment as shortcuts: a link at the name
    // is replaced and its target is left alone.
    void pinListsAtLinksAreReplaced() {
        const QString link = win::shellFolder(ShellFolder::QuickLaunch) + QStringLiteral("/Kestrix助手.lnk");
        QVERIFY(win::writeShellLink(link, {QStringLiteral("/a/KX.exe"), {}, {}, {}, {}}));
        const QString pins = win::systemRoot() + QStringLiteral("/shell/pins");
        QVERIFY(QDir().mkpath(pins));
        // The first of each pair names the list's file and the planted document, the second is the
        // verb that makes the list be written.
        const std::pair<QString, QString> lists[] = {{QStringLiteral("Taskbar"), QStringLiteral("TaskbarPin")},
                                                     {QStringLiteral("Start"), QStringLiteral("StartPin")}};
        for (const auto &list : lists) {
            const QString name = pins + QLatin1Char('/') + list.first + QStringLiteral(".txt");
            const QString document = plantDocument(list.first);
            // A list file from an earlier test would keep the link from being planted.
            QFile::remove(name);
            QVERIFY(QFile::link(document, name));
            QVERIFY(win::invokePinVerb(link, list.second));
            QVERIFY(!QFileInfo(name).isSymLink());
            QCOMPARE(readAll(document), QStringLiteral("a user's own words\n"));
            QCOMPARE(QFile::permissions(document), DocumentPermissions);
        }
        // Exactly one entry also shows that the document's own text was not carried over into the
        // list as if it were a pin.
        QCOMPARE(win::pinnedLinks(win::PinList::Taskbar), QStringList{link});
        QCOMPARE(win::pinnedLinks(win::PinList::Start), QStringList{link});
        // Empties both lists again, since the root is shared with the tests that follow.
        QVERIFY(win::invokePinVerb(link, QStringLiteral("TaskbarUnPin")));
        QVERIFY(win::invokePinVerb(link, QStringLiteral("StartUnPin")));
    }

    // The script writes its working directory to a file beside itself, which proves both that it
    // ran and where it was started.
    void openDocumentRunsAProgram() {
        const QString program = win::shellFolder(ShellFolder::Temp) + QStringLiteral("/opener.sh");
        const QString marker = program + QStringLiteral(".ran");
        QVERIFY(writeFile(program, "#!/bin/sh\npwd > \"$0.ran\"\n"));
        // Without the owner's execute bit the script could not be run as a program.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(win::openDocument(program));
        // The program runs on its own, so its output is awaited for up to 30000 ms. The test waits
        // for content and not for the file, because the shell creates the file before pwd writes
        // to it.
        WAIT_VERIFY(!readAll(marker).isEmpty(), 30000);
        QCOMPARE(readAll(marker).trimmed(), QFileInfo(program).absolutePath()); // started in its own folder
    }
};

QTEST_GUILESS_MAIN(ShellTest)
#include "tst_Shell.moc"
