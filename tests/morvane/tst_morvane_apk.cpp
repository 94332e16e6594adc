// Reading package files through the library: the sample packages, aapt's view of them, the
// icon, and hostile or broken files that must give code 10 and write nothing.
#include "ApkWriter.h"
#include "MorvaneTestLibrary.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

using GetInfo = int32_t(MORV_CALL *)(const char *, MorvanePackageInfo *);
using GetIcon = int32_t(MORV_CALL *)(const char *);

class TestMorvaneApk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void samplesAreRealPackages_data();
    void samplesAreRealPackages();
    void packageInfoOfSamples_data();
    void packageInfoOfSamples();
    void iconIsWrittenToTheIconFolder();
    void unreadableFilesGiveCode10_data();
    void unreadableFilesGiveCode10();
    void damagedManifestsNeverCrash();
    void longNamesAreCutOrRefused();

private:
    QString samplesDir() const { return MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/apks"); }
    QString writeZip(const QString &name, const ZipEntries &entries);
    QJsonArray samples() const;
    int info(const QString &path, MorvanePackageInfo *out) { return m_getInfo(QFile::encodeName(path).constData(), out); }
    int icon(const QString &path) { return m_getIcon(QFile::encodeName(path).constData()); }
    QStringList filesUnder(const QString &dir) const;

    QTemporaryDir m_root;
    QString m_iconDir;
    GetInfo m_getInfo = nullptr;
    GetIcon m_getIcon = nullptr;
};

QJsonArray TestMorvaneApk::samples() const
{
    QFile f(samplesDir() + QStringLiteral("/apks.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).array();
}

QString TestMorvaneApk::writeZip(const QString &name, const ZipEntries &entries)
{
    const QString path = m_root.filePath(QStringLiteral("input/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(ApkWriter::zip(entries));
    return path;
}

QStringList TestMorvaneApk::filesUnder(const QString &dir) const
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

void TestMorvaneApk::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("KX_SYSTEM_ROOT", m_root.filePath(QStringLiteral("system")).toUtf8());
    m_iconDir = m_root.filePath(QStringLiteral("program/icon"));
    qputenv("KX_MORV_ICON_DIR", m_iconDir.toUtf8());
    MorvaneTestLibrary &lib = MorvaneTestLibrary::instance();
    QVERIFY2(lib.load(), qPrintable(lib.error()));
    m_getInfo = lib.fn<GetInfo>("Morv_getPackageInfo");
    m_getIcon = lib.fn<GetIcon>("Morv_getPackageIcon");
    QVERIFY(m_getInfo && m_getIcon);
    QVERIFY2(samples().size() >= 5, "the build writes the sample catalogue");
}

void TestMorvaneApk::samplesAreRealPackages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("label");
    for (const QJsonValue &v : samples()) {
        const QJsonObject o = v.toObject();
        QTest::newRow(qPrintable(o.value("file").toString()))
            << o.value("file").toString() << o.value("package").toString() << o.value("label").toString();
    }
}

// Android's own packaging tool must read the samples the way the library does.
void TestMorvaneApk::samplesAreRealPackages()
{
    QFETCH(QString, file);
    QFETCH(QString, package);
    QFETCH(QString, label);
    QProcess aapt;
    aapt.start(QStringLiteral("aapt"), {QStringLiteral("dump"), QStringLiteral("badging"), samplesDir() + '/' + file});
    QVERIFY(aapt.waitForFinished(30000));
    const QString out = QString::fromUtf8(aapt.readAllStandardOutput());
    QCOMPARE(aapt.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("package: name='%1'").arg(package)), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("application-label:'%1'").arg(label)), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("launchable-activity: name='%1.MainActivity'").arg(package)), qPrintable(out));
}

void TestMorvaneApk::packageInfoOfSamples_data()
{
    QTest::addColumn<QJsonObject>("sample");
    for (const QJsonValue &v : samples())
        QTest::newRow(qPrintable(v.toObject().value("file").toString())) << v.toObject();
}

void TestMorvaneApk::packageInfoOfSamples()
{
    QFETCH(QJsonObject, sample);
    MorvanePackageInfo out;
    std::memset(&out, 0x7f, sizeof out);
    QCOMPARE(info(samplesDir() + '/' + sample.value("file").toString(), &out), 0);
    QCOMPARE(QString::fromUtf8(out.packageName), sample.value("package").toString());
    QCOMPARE(QString::fromUtf8(out.versionCode), QString::number(sample.value("versionCode").toInt()));
    QCOMPARE(QString::fromUtf8(out.versionName), sample.value("versionName").toString());
    // The launcher, not the settings activity declared before it.
    QCOMPARE(QString::fromUtf8(out.launchActivity), sample.value("activity").toString());
    QCOMPARE(QString::fromUtf8(out.label), sample.value("label").toString());
    // Every field ends inside itself.
    QCOMPARE(out.label[sizeof out.label - 1], '\0');
    QCOMPARE(out.launchActivity[sizeof out.launchActivity - 1], '\0');
}

void TestMorvaneApk::iconIsWrittenToTheIconFolder()
{
    const QJsonObject sample = samples().first().toObject();
    const QString package = sample.value("package").toString();
    QCOMPARE(icon(samplesDir() + '/' + sample.value("file").toString()), 0);
    const QImage image(m_iconDir + '/' + package);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(144, 144));  // the sharpest density the package carries
    QCOMPARE(filesUnder(m_iconDir), QStringList{m_iconDir + '/' + package});
}

void TestMorvaneApk::unreadableFilesGiveCode10_data()
{
    QTest::addColumn<QString>("path");
    SampleApp app;
    app.packageName = QStringLiteral("com.example.hostile");
    app.label = QStringLiteral("Hostile");
    QImage png(8, 8, QImage::Format_ARGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    const QByteArray manifest = ApkWriter::manifest(app);

    QFile text(m_root.filePath(QStringLiteral("input/readme.apk")));
    QDir().mkpath(m_root.filePath(QStringLiteral("input")));
    text.open(QIODevice::WriteOnly);
    text.write("This is not a package.\n");
    text.close();
    QTest::newRow("text file") << text.fileName();
    QTest::newRow("missing file") << m_root.filePath(QStringLiteral("input/none.apk"));
    QTest::newRow("folder") << m_root.filePath(QStringLiteral("input"));

    QFile sample(samplesDir() + '/' + samples().first().toObject().value("file").toString());
    sample.open(QIODevice::ReadOnly);
    const QByteArray whole = sample.readAll();
    for (int cut : {whole.size() / 2, whole.size() - 30, 100}) {
        const QString path = m_root.filePath(QStringLiteral("input/truncated-%1.apk").arg(cut));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(whole.left(cut));
        QTest::newRow(qPrintable(QStringLiteral("truncated at %1").arg(cut))) << path;
    }
    QTest::newRow("zip-slip entry") << writeZip("slip.apk", {{"AndroidManifest.xml", manifest},
                                                             {"../../../../tmp/evil.png", pngBytes}});
    QTest::newRow("absolute entry") << writeZip("abs.apk", {{"/etc/evil", pngBytes}, {"AndroidManifest.xml", manifest}});
    QTest::newRow("backslash entry") << writeZip("bs.apk", {{"AndroidManifest.xml", manifest}, {"..\\..\\evil", pngBytes}});
    QTest::newRow("huge manifest") << writeZip("huge.apk", {{"AndroidManifest.xml", manifest + QByteArray(3 << 20, '\0')}});
    QTest::newRow("two manifests") << writeZip("twice.apk", {{"AndroidManifest.xml", manifest},
                                                             {"AndroidManifest.xml", manifest}});
    QTest::newRow("no manifest") << writeZip("nomanifest.apk", {{"classes.dex", QByteArray("dex\n035")}});
    QTest::newRow("text manifest") << writeZip("textmanifest.apk", {{"AndroidManifest.xml", "<manifest package=\"a.b\"/>"}});
    QTest::newRow("damaged resource table")
        << writeZip("badtable.apk", {{"AndroidManifest.xml", manifest}, {"resources.arsc", QByteArray(64, '\x02')}});
    SampleApp traversal = app;
    traversal.packageName = QStringLiteral("../../../escape");
    QTest::newRow("package name with a path")
        << writeZip("traversal.apk", {{"AndroidManifest.xml", ApkWriter::manifest(traversal)},
                                      {"resources.arsc", ApkWriter::resourceTable(traversal)},
                                      {"res/drawable-hdpi-v4/icon.png", pngBytes}});
}

void TestMorvaneApk::unreadableFilesGiveCode10()
{
    QFETCH(QString, path);
    const QStringList before = filesUnder(m_root.path());
    MorvanePackageInfo out;
    QCOMPARE(info(path, &out), 10);
    QCOMPARE(icon(path), 10);
    QCOMPARE(filesUnder(m_root.path()), before);
}

// Cuts and flipped bytes anywhere in the manifest and table: a clean answer every time.
void TestMorvaneApk::damagedManifestsNeverCrash()
{
    SampleApp app;
    app.packageName = QStringLiteral("com.example.fuzz");
    app.label = QStringLiteral("模糊测试");
    app.labelAsResource = true;
    const QByteArray manifest = ApkWriter::manifest(app);
    const QByteArray table = ApkWriter::resourceTable(app);
    QRandomGenerator random(20240601);
    int readable = 0;
    for (int i = 0; i < 300; ++i) {
        QByteArray m = manifest;
        QByteArray t = table;
        if (i < 100) {
            m.truncate(int(random.bounded(m.size())));
        } else {
            QByteArray &target = i % 2 ? m : t;
            for (int flips = 0; flips < 4; ++flips)
                target[int(random.bounded(target.size()))] = char(random.bounded(256));
        }
        const QString path = writeZip(QStringLiteral("fuzz.apk"), {{"AndroidManifest.xml", m}, {"resources.arsc", t}});
        MorvanePackageInfo out;
        const int r = info(path, &out);
        QVERIFY2(r == 0 || r == 10, qPrintable(QString::number(r)));
        if (r == 0) {
            ++readable;
            QVERIFY(std::memchr(out.packageName, 0, sizeof out.packageName));
            QVERIFY(std::memchr(out.label, 0, sizeof out.label));
        }
        QVERIFY(icon(path) != 0);  // no icon in these packages
    }
    QVERIFY(filesUnder(m_iconDir).size() <= 1);
    QVERIFY2(readable > 0, "some flips leave the manifest readable");
}

// Names that do not fit their field are refused; a long label is cut at a character boundary.
void TestMorvaneApk::longNamesAreCutOrRefused()
{
    SampleApp app;
    app.packageName = QStringLiteral("com.example.long");
    app.label = QString(100, QChar(0x6e38));  // 300 UTF-8 bytes
    const QString longLabel = writeZip("label.apk", {{"AndroidManifest.xml", ApkWriter::manifest(app)}});
    MorvanePackageInfo out;
    QCOMPARE(info(longLabel, &out), 0);
    QCOMPARE(QString::fromUtf8(out.label), QString(63, QChar(0x6e38)));

    app.packageName = QStringLiteral("com.") + QString(80, 'x');
    const QString longName = writeZip("name.apk", {{"AndroidManifest.xml", ApkWriter::manifest(app)}});
    QCOMPARE(info(longName, &out), 10);
}

QTEST_GUILESS_MAIN(TestMorvaneApk)
#include "tst_morvane_apk.moc"
