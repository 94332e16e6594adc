// Update's command line, run flags and the notice record PathInfo.
#include <JsonFile.h>
#include <MD5.h>
#include <ModeMagner.h>
#include <UpdatePaths.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Each test and data row gets its own working folder, and the notice record is the file PathInfo
// directly in it. The record is read when a ModeMagner is constructed, so tests that check what
// was stored build a second object on the same folder.
class TestModeMagner : public QObject {
    Q_OBJECT
private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void updateTypeFlags();
    void localPackage();
    void noticeVersions();
    void pathInfoBytes();
    void invalidTextInPathInfo_data();
    void invalidTextInPathInfo();
    void pathInfoKeepsOtherKeys();
    void unreadablePathInfoIsKeptAside_data();
    void unreadablePathInfoIsKeptAside();
    void unwritablePathInfoKeepsChangeInMemory();
    void linkAtPathInfoIsReplaced();
    void unfinishedSavesGoAtStart();

private:
    QByteArray readPathInfo() const;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestModeMagner::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("KX_SYSTEM_ROOT", m_dir->filePath(QStringLiteral("root")).toUtf8());
}

// A missing file reads as an empty array, so a comparison with expected bytes fails instead of
// crashing.
QByteArray TestModeMagner::readPathInfo() const {
    QFile file(m_dir->filePath(QStringLiteral("PathInfo")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestModeMagner::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("versionInfo");
    QTest::addColumn<QString>("udid");
    QTest::addColumn<bool>("nothingToDo");
    const QString exe = QStringLiteral("/opt/kx/KX_Update.exe");
    // Menu mode sets 0x02 and first-run mode 0x01. With one of them and a version there is
    // something to do; the UDID is optional.
    QTest::newRow("menu mode") << QStringList{exe, "-MeunOpenRun", "-VersionInfo:1.0.691", "-UDID:TOPXUR"} << 0x02u
                               << "1.0.691"
                               << "TOPXUR" << false;
    QTest::newRow("first-run mode") << QStringList{exe, "-ChromeFirstRun", "-VersionInfo:1.0.691"} << 0x01u << "1.0.691"
                                    << "" << false;
    // Switches are compared exactly, including case. The version is still taken, but without a
    // mode it does not amount to any work.
    QTest::newRow("lower-case switch") << QStringList{exe, "-meunopenrun", "-VersionInfo:1.0.691"} << 0x00u << "1.0.691"
                                       << "" << true;
    QTest::newRow("switch with a suffix")
        << QStringList{exe, "-MeunOpenRunX", "-VersionInfo:1.0.691"} << 0x00u << "1.0.691"
        << "" << true;
    // This option matches by its prefix, whatever text follows it. Its flag 0x20 counts as work
    // even without one of the two modes.
    QTest::newRow("replace flag") << QStringList{exe, "-Replace:anything at all", "-VersionInfo:1.0.691"} << 0x20u
                                  << "1.0.691"
                                  << "" << false;
    // An empty version is treated like a missing one: the mode flag is set, yet there is nothing
    // to do.
    QTest::newRow("empty version") << QStringList{exe, "-MeunOpenRun", "-VersionInfo:"} << 0x02u << ""
                                   << "" << true;
    QTest::newRow("no version") << QStringList{exe, "-MeunOpenRun"} << 0x02u << ""
                                << "" << true;
    QTest::newRow("no arguments") << QStringList{exe} << 0x00u << ""
                                  << "" << true;
    QTest::newRow("later value wins")
        << QStringList{exe, "-MeunOpenRun", "-VersionInfo:1.0.1", "-VersionInfo:1.0.2", "-UDID:A", "-UDID:B"} << 0x02u
        << "1.0.2"
        << "B" << false;
    QTest::newRow("prefix is case-sensitive") << QStringList{exe, "-MeunOpenRun", "-versioninfo:1.0.691"} << 0x02u << ""
                                              << "" << true;
    // The modes do not exclude each other on the command line: 0x01 | 0x02 gives 0x03.
    QTest::newRow("both modes") << QStringList{exe, "-ChromeFirstRun", "-MeunOpenRun", "-VersionInfo:2"} << 0x03u << "2"
                                << "" << false;
    QTest::newRow("distance path only") << QStringList{exe, "-DistancePath:C:\\x", "-VersionInfo:2"} << 0x00u << "2"
                                        << "" << true;
}

void TestModeMagner::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(uint, flags);
    QFETCH(QString, versionInfo);
    QFETCH(QString, udid);
    QFETCH(bool, nothingToDo);
    ModeMagner mode(m_dir->path());
    mode.ParseUpdaterCommandLine(args);
    QCOMPARE(mode.flags(), flags);
    QCOMPARE(mode.GetVersionInfo(), versionInfo);
    QCOMPARE(mode.udid(), udid);
    QCOMPARE(mode.IsNothingToDo(), nothingToDo);
    // The value is kept as written, backslashes included. It is expected just for the one row that
    // passes it and must be empty otherwise.
    QCOMPARE(mode.distancePath(), args.contains("-DistancePath:C:\\x") ? QStringLiteral("C:\\x") : QString());
}

void TestModeMagner::updateTypeFlags() {
    ModeMagner mode(m_dir->path());
    // The switch is the first element here, so the parser does not skip a leading program name; it
    // simply finds no match in one.
    mode.ParseUpdaterCommandLine({QStringLiteral("-ChromeFirstRun")});
    // Type 2 with forcing off adds no flag, so the value remains that of first-run mode alone.
    mode.SetUpdateType(2);
    mode.SetForcedUpdate(false);
    QCOMPARE(mode.flags(), 0x01u);
    mode.SetUpdateType(3);
    QVERIFY(mode.IsNoticeUpdate());
    mode.SetUpdateType(1);
    QVERIFY(mode.IsForcedUpdate());
    mode.SwitchToMenuMode();
    QVERIFY(!mode.IsFirstRunMode());
    QVERIFY(mode.IsMenuMode());
    // 0x1A is 0x10 + 0x08 + 0x02. Switching to menu mode swaps 0x01 for 0x02 and leaves the notice
    // and forced flags, set by types 3 and 1, untouched.
    QCOMPARE(mode.flags(), 0x1Au);
}

void TestModeMagner::localPackage() {
    const QString exe = m_dir->filePath(QStringLiteral("KXshouyou"));
    UpdatePaths paths(exe);
    QVERIFY(paths.SetUpdatePaths(QStringLiteral("V1.0.700"), QStringLiteral("full.7z")));
    QVERIFY(QDir().mkpath(paths.GetVersionFolder()));
    const QByteArray md5 = MD5(QByteArray("package")).HexDigest();

    ModeMagner missing(m_dir->path());
    missing.CheckLocalPackage(md5, paths);
    QVERIFY(!missing.IsPackageReady());
    // The path is filled in even though no package is there, so it can be read independently of
    // IsPackageReady().
    QCOMPARE(missing.packagePath(), exe + QStringLiteral("/V1.0.700/full.7z"));

    QFile file(paths.GetPackagePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("package");
    file.close();
    // A new object is used for each case, so that a ready state from one check cannot carry over
    // into the next.
    ModeMagner upperCase(m_dir->path());
    // The digests are compared with regard to case. The same value in capitals is a mismatch, so a
    // digest has to be given in lower case, as HexDigest() produces it.
    upperCase.CheckLocalPackage(md5.toUpper(), paths);
    QVERIFY(!upperCase.IsPackageReady());
    ModeMagner ready(m_dir->path());
    ready.CheckLocalPackage(md5, paths);
    QVERIFY(ready.IsPackageReady());
    ModeMagner noDigest(m_dir->path());
    // Without a digest the package is not accepted, even though the file exists.
    noDigest.CheckLocalPackage(QByteArray(), paths);
    QVERIFY(!noDigest.IsPackageReady());
}

void TestModeMagner::noticeVersions() {
    {
        // The first object goes out of scope before the second is built. What the second one knows
        // must therefore come from the file.
        ModeMagner mode(m_dir->path());
        QVERIFY(!mode.GetNotify());
        QVERIFY(mode.IsNewNoticeVersion("1.0.70"));
        QVERIFY(mode.RecordNoticeVersion(true, "1.0.70"));
        QVERIFY(mode.RecordNoticeVersion(true, "1.0.71"));
    }
    ModeMagner mode(m_dir->path());
    QVERIFY(mode.GetNotify());
    // Versions are run together: "1.0.701" occurs where the two meet.
    QVERIFY(!mode.IsNewNoticeVersion("1.0.701"));
    // Known versions are found as a substring of the record "1.0.701.0.71". "1.0.7" counts as
    // known because it is the start of "1.0.70", while "1.0.72" does not occur.
    QVERIFY(!mode.IsNewNoticeVersion("1.0.7"));
    QVERIFY(mode.IsNewNoticeVersion("1.0.72"));
    // Clearing needs a version that is already recorded. For "1.0.72" the notice stays on, for
    // "1.0.71" it goes off; the list of versions is kept in both cases.
    mode.ClearNotifyIfKnown("1.0.72");
    QVERIFY(mode.GetNotify());
    mode.ClearNotifyIfKnown("1.0.71");
    QVERIFY(!mode.GetNotify());
    QVERIFY(readPathInfo().contains("\"Vs\" : \"1.0.701.0.71\""));
}

void TestModeMagner::pathInfoBytes() {
    ModeMagner mode(m_dir->path());
    QVERIFY(mode.RecordNoticeVersion(true, "1.0.700"));
    // The exact bytes are pinned: three spaces of indentation, a space on both sides of the colon,
    // sorted keys and a final line feed. The key is spelled "notfiy" in the file, and a corrected
    // spelling would no longer find the value in existing records.
    QCOMPARE(readPathInfo(), QByteArray("{\n   \"Vs\" : \"1.0.700\",\n   \"notfiy\" : true\n}\n"));
}

void TestModeMagner::invalidTextInPathInfo_data() {
    QTest::addColumn<QByteArray>("content");
    // E4 B8 are the first two bytes of a three-byte character. Here the text ends before the third
    // one.
    QTest::newRow("cut multi-byte character at the end") << QByteArray("{\"Vs\": \"1.0.690\xE4\xB8\"}");
    QTest::newRow("lone continuation byte") << QByteArray("{\"Vs\": \"1.0.690\x80\"}");
    // The literal is split because a hex escape takes in every hex digit that follows. Written in
    // one piece, the "1" of the version would become part of the \xAF escape.
    QTest::newRow("overlong encoding") << QByteArray("{\"Vs\": \"\xC0\xAF"
                                                     "1.0.690\"}");
    // The file itself is plain ASCII in this row. The invalid character arises when the escape is
    // decoded, so a check of the raw bytes alone would miss it.
    QTest::newRow("escaped lone surrogate") << QByteArray("{\"Vs\": \"1.0.690\\udc00\"}");
    QTest::newRow("in another key's name") << QByteArray("{\"Vs\": \"1.0.690\", \"x\xFF\": \"\xF0\x9F\"}");
}

void TestModeMagner::invalidTextInPathInfo() {
    QFETCH(QByteArray, content);
    QFile file(m_dir->filePath(QStringLiteral("PathInfo")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    {
        ModeMagner mode(m_dir->path());
        QVERIFY(mode.RecordNoticeVersion(true, "1.0.701"));
    }
    ModeMagner mode(m_dir->path());
    QVERIFY(mode.GetNotify());
    QVERIFY(!mode.IsNewNoticeVersion("1.0.701"));
    // The version from before the damage is still known. Repairing the text must not throw away
    // the readable part of the record.
    QVERIFY(!mode.IsNewNoticeVersion("1.0.690"));
    // The record is valid UTF-8 JSON and ends with the version just recorded.
    QJsonParseError error{};
    const QJsonDocument written = QJsonDocument::fromJson(readPathInfo(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(written.object().value(QStringLiteral("Vs")).toString().endsWith(QStringLiteral("1.0.701")));
    // Decoding replaces invalid sequences with a substitute character, so bytes that are not valid
    // UTF-8 would not survive the round trip unchanged.
    QCOMPARE(QString::fromUtf8(readPathInfo()).toUtf8(), readPathInfo());
}

void TestModeMagner::pathInfoKeepsOtherKeys() {
    QFile file(m_dir->filePath(QStringLiteral("PathInfo")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"Vs": "1.0.5", "other": {"kept": [1, 2]}, "notfiy": true})");
    file.close();
    ModeMagner mode(m_dir->path());
    QVERIFY(mode.GetNotify());
    // Changing one key rewrites the whole file. Keys the class does not use, nested ones included,
    // must be carried along from what was read.
    QVERIFY(mode.SetNotify(false));
    Json::Value written;
    QCOMPARE(JsonFile::read(file.fileName(), &written), JsonFile::ReadResult::Ok);
    QCOMPARE(written["notfiy"].asBool(), false);
    QCOMPARE(written["Vs"].asString(), std::string("1.0.5"));
    QCOMPARE(written["other"]["kept"][1].asInt(), 2);
}

void TestModeMagner::unreadablePathInfoIsKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"notfiy\": tr");
    // Valid JSON, but the record has to be an object, so this is handled like unreadable content.
    QTest::newRow("an array") << QByteArray("[\"1.0.5\"]");
    // The object itself is readable, but neither value has the expected type. Both count as
    // absent: no notice, and "1.0.5" is a new version.
    QTest::newRow("wrong types") << QByteArray("{\"notfiy\": \"yes\", \"Vs\": 5}");
}

void TestModeMagner::unreadablePathInfoIsKeptAside() {
    QFETCH(QByteArray, content);
    const QString path = m_dir->filePath(QStringLiteral("PathInfo"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ModeMagner mode(m_dir->path());
    QVERIFY(!mode.GetNotify());
    QVERIFY(mode.IsNewNoticeVersion("1.0.5"));
    QVERIFY(mode.RecordNoticeVersion(true, "1.0.6"));
    QVERIFY(mode.GetNotify());
    QVERIFY(!mode.IsNewNoticeVersion("1.0.6"));
    QFile aside(path + QStringLiteral(".bad"));
    // Recognizes the "wrong types" row by its start. The "not JSON" row has the same key but no
    // quote after the colon.
    const bool wellFormed = content.startsWith("{\"notfiy\": \"");
    // A well-formed object is rewritten in place; anything else is kept aside first.
    QCOMPARE(aside.exists(), !wellFormed);
    if (!wellFormed) {
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content);
    }
}

void TestModeMagner::unwritablePathInfoKeepsChangeInMemory() {
    ModeMagner mode(m_dir->filePath(QStringLiteral("no/such/folder")));
    // False says that the record could not be saved, not that the change was refused: the new
    // value already applies in this object. It is gone once the object is, since nothing reached
    // the disk.
    QVERIFY(!mode.SetNotify(true));
    QVERIFY(mode.GetNotify());
    QVERIFY(!mode.RecordNoticeVersion(true, "1.0.9"));
    QVERIFY(!mode.IsNewNoticeVersion("1.0.9"));
}

// The working folder may be the home folder: a link named PathInfo there leads to a user's own file.
void TestModeMagner::linkAtPathInfoIsReplaced() {
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("documents"))));
    const QString document = m_dir->filePath(QStringLiteral("documents/notes.json"));
    const QByteArray mine = R"({"notfiy": true, "Vs": "mine"})";
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(mine) == mine.size());
    file.close();
    const QString pathInfo = m_dir->filePath(QStringLiteral("PathInfo"));
    QVERIFY(QFile::link(document, pathInfo));

    ModeMagner mode(m_dir->path());
    QVERIFY(!mode.GetNotify()); // nothing of the document is taken for the record
    QVERIFY(mode.RecordNoticeVersion(true, "1.0.6"));
    // Saving must put a regular file in place of the link. A write that followed the link would
    // overwrite the user's document, whose content is compared below.
    QVERIFY(!QFileInfo(pathInfo).isSymLink());
    QCOMPARE(readPathInfo(), QByteArray("{\n   \"Vs\" : \"1.0.6\",\n   \"notfiy\" : true\n}\n"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), mine);
    // The link is not handled like a damaged record, so no ".bad" copy is left beside it.
    QVERIFY(!QFileInfo::exists(pathInfo + QStringLiteral(".bad")));
}

void TestModeMagner::unfinishedSavesGoAtStart() {
    // A leftover save is recognized by its complete name: the fixed prefix followed by six
    // characters. "notes" has five, and "Ab12Cd.old" goes on after the sixth, so both of those
    // files must stay.
    const QStringList own{QStringLiteral(".PathInfo.kxsave-Ab12Cd")};
    // QSaveFile's form and names close to the writer's own are somebody's files.
    const QStringList others{QStringLiteral("PathInfo.Ab12Cd"), QStringLiteral("PathInfo.backup"),
                             QStringLiteral(".PathInfo.kxsave-notes"), QStringLiteral(".PathInfo.kxsave-Ab12Cd.old")};
    for (const QString &name : own + others) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{") == 1);
    }
    // Constructing the object does the cleanup; no further call is needed. All the files exist
    // before this point, so a file missing afterwards was removed here.
    ModeMagner mode(m_dir->path());
    for (const QString &name : own)
        QVERIFY2(!QFileInfo::exists(m_dir->filePath(name)), qPrintable(name));
    for (const QString &name : others)
        QVERIFY2(QFileInfo::exists(m_dir->filePath(name)), qPrintable(name));
}

QTEST_GUILESS_MAIN(TestModeMagner)
#include "tst_ModeMagner.moc"
