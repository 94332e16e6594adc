// Reading package files through the library: the sample packages, aapt's view of them and of
// every other package made here, shapes Android accepts, the icon, and hostile or broken files
// that must give code 10 and write nothing, in bounded time and memory.
#include "AaptBadging.h"
#include "ApkWriter.h"
#include "ArscWriter.h"
#include "CraftedPackages.h"
#include "MorvaneTestLibrary.h"
#include "PeerWait.h"
#include "ResChunkWriter.h"
#include "UnwrittenFifo.h"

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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <sys/resource.h>

using GetInfo = int32_t(MORV_CALL *)(const char *, MorvanePackageInfo *);
using GetIcon = int32_t(MORV_CALL *)(const char *);

namespace {

// A package file a test made, and whether it is meant to break one of the reader's limits.
struct MadePackage {
    // Serves as the test row's name and in failure messages; for the two manifests near the size
    // limit it is also the expected package name and label.
    QString name;
    QString path;
    // Set where aapt may read a package that the library refuses by a limit of its own, so
    // agreesWithAapt accepts the refusal.
    bool overLimit = false;
};

// Caps the process's data while it lives, so that a reader that allocates without bound fails
// the test with bad_alloc instead of taking the machine's memory.
class MemoryCeiling {
public:
    // Saves the present limits first, since the destructor puts back exactly these. Only the soft
    // limit is lowered: a process without privileges can raise it again as far as the hard limit,
    // but could not undo a lowered hard limit.
    explicit MemoryCeiling(rlim_t bytes) {
        getrlimit(RLIMIT_DATA, &m_old);
#if !defined(__SANITIZE_ADDRESS__)
        // Builds with the address sanitizer keep their old limit, because its bookkeeping maps far
        // more memory than the tests would allow.
        rlimit capped = m_old;
        // A soft limit above the hard one makes setrlimit fail, so the smaller of the two is used:
        // a request for 2 GiB under a hard limit of 1 GiB gives 1 GiB.
        capped.rlim_cur = qMin(bytes, m_old.rlim_max);
        setrlimit(RLIMIT_DATA, &capped);
#endif
    }
    ~MemoryCeiling() {
        // Runs on early returns from a failed QCOMPARE too, so one failing row does not leave
        // later tests under the ceiling.
        setrlimit(RLIMIT_DATA, &m_old);
    }

private:
    rlimit m_old{};
};

// Overwrites two bytes in little-endian order: 0x0777 is stored as 77 07. The array comes by
// value, so the caller's manifest stays intact for the next variant. The offset and the byte after
// it must lie inside the array.
QByteArray withU16(QByteArray bytes, int offset, quint16 value) {
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char(value >> 8);
    return bytes;
}

// Sets the outer chunk's size to the data's.
QByteArray withOuterSize(QByteArray bytes) {
    // The size field is bytes 4 to 7 of a chunk header. Four bytes replace four, so the length
    // just measured still holds afterwards.
    QByteArray size;
    ResChunk::put32(size, quint32(bytes.size()));
    return bytes.replace(4, 4, size);
}

// Inserts a whole chunk at offset and grows the outer chunk around it.
QByteArray withChunkAt(const QByteArray &bytes, int offset, const QByteArray &chunk) {
    QByteArray out = bytes;
    // The insertion comes first, so that the size written by withOuterSize already counts the new
    // chunk. Every offset at or after the insertion point moves; offsets measured on the original
    // remain valid only for the original.
    return withOuterSize(out.insert(offset, chunk));
}

// Reads the little-endian size at bytes 4 to 7 of the chunk that starts at offset. The casts to
// uchar matter where char is signed: a byte such as 0x90 would otherwise widen to a negative
// number and set all the higher bits.
quint32 chunkSizeAt(const QByteArray &bytes, int offset) {
    return quint32(uchar(bytes[offset + 4])) | quint32(uchar(bytes[offset + 5])) << 8 |
           quint32(uchar(bytes[offset + 6])) << 16 | quint32(uchar(bytes[offset + 7])) << 24;
}

// The package naming rule and the field widths of the record: what the reader refuses even
// where aapt reads the package.
bool breaksTheRecord(const AaptBadging &aapt) {
    // Dot-separated, non-empty runs of ASCII letters, digits and underscores. An empty name,
    // "a..b" and "../../../escape" all fail it.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$"));
    // The sizes are UTF-8 bytes, not characters, and leave room for a terminator: a package name
    // of 71 bytes passes and one of 72 does not; for the activity the same border lies at 63 and
    // 64.
    return !rule.match(aapt.package).hasMatch() || aapt.package.toUtf8().size() >= 72 ||
           aapt.activity.toUtf8().size() >= 64;
}

} // namespace

// QtTest runs the slots in the order they are declared, and that order matters here. initTestCase
// makes every package, iconIsWrittenToTheIconFolder expects its icon to be the only one, and
// damagedManifestsNeverCrash allows no more than that one, so zipCommentsOfAnyLengthAreRead, which
// writes another icon, has to come later.
class TestMorvaneApk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void samplesAreRealPackages_data();
    void samplesAreRealPackages();
    void packageInfoOfSamples_data();
    void packageInfoOfSamples();
    void iconIsWrittenToTheIconFolder();
    void shapesAndroidAcceptsAreRead_data();
    void shapesAndroidAcceptsAreRead();
    void unreadableFilesGiveCode10_data();
    void unreadableFilesGiveCode10();
    void damagedManifestsNeverCrash();
    void fifoIsRefusedWithoutWaitingForAWriter();
    void longNamesAreCutOrRefused();
    void craftedPackagesReadInBoundedTimeAndMemory_data();
    void craftedPackagesReadInBoundedTimeAndMemory();
    void configurationsReadOnlyAsFarAsTheyReach_data();
    void configurationsReadOnlyAsFarAsTheyReach();
    void zipCommentsOfAnyLengthAreRead_data();
    void zipCommentsOfAnyLengthAreRead();
    void agreesWithAapt();

private:
    QString samplesDir() const { return MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/apks"); }
    QString writeZip(const QString &name, const ZipEntries &entries);
    void makeShapes();
    void makeHostile();
    void makeDamaged();
    void makeLongNames();
    void makeCrafted();
    void makeShortHeaders();
    void makeCommented();
    QJsonArray samples() const;
    // The encoded path is a temporary that lives until the end of the full expression, so its
    // pointer is valid throughout the call. The tests expect 0 for a package that was read and 10
    // for one that was refused.
    int info(const QString &path, MorvanePackageInfo *out) {
        return m_getInfo(QFile::encodeName(path).constData(), out);
    }
    // Adds a third answer to those of info: 11, expected when the package is readable but has no
    // bitmap behind its icon.
    int icon(const QString &path) { return m_getIcon(QFile::encodeName(path).constData()); }
    QStringList filesUnder(const QString &dir) const;

    // Holds the made packages, the system root and the icon folder together, so one listing of
    // this folder shows whatever a call has written into any of them. It is removed with the test
    // object.
    QTemporaryDir m_root;
    QString m_iconDir;
    // Filled by makeShapes and kept, because shapesAndroidAcceptsAreRead compares every shape with
    // these same values.
    SampleApp m_shapeApp;
    QVector<MadePackage> m_shapes;
    QVector<MadePackage> m_hostile;
    QVector<MadePackage> m_damaged;
    // Used by position: the long label first, the long package name second.
    QVector<MadePackage> m_longNames;
    // The data function picks entries by position, 0 to 7, so a new package belongs at the end or
    // the indices there must change too.
    QVector<MadePackage> m_crafted;
    // Runs parallel to the row names and labels in its data function; all three must keep the same
    // order.
    QVector<MadePackage> m_shortHeaders;
    QVector<MadePackage> m_commented;
    GetInfo m_getInfo = nullptr;
    GetIcon m_getIcon = nullptr;
};

// A catalogue that cannot be opened or parsed gives an empty array rather than a failure here; the
// size check in initTestCase then reports it.
QJsonArray TestMorvaneApk::samples() const {
    QFile f(samplesDir() + QStringLiteral("/apks.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).array();
}

// Returns the path of the written package under the input folder. Names must be unique across all
// the makers, since a second package of the same name would overwrite the first while both rows
// still point at it.
QString TestMorvaneApk::writeZip(const QString &name, const ZipEntries &entries) {
    const QString path = m_root.filePath(QStringLiteral("input/") + name);
    // Opening a file for writing does not create its folder, and the first call finds none.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(ApkWriter::zip(entries));
    return path;
}

QStringList TestMorvaneApk::filesUnder(const QString &dir) const {
    QStringList out;
    // Hidden files are listed too, so a leftover dot-file is noticed. A folder that does not exist
    // gives an empty list.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    // The iterator promises no order, and the callers compare whole lists.
    out.sort();
    return out;
}

void TestMorvaneApk::initTestCase() {
    QVERIFY(m_root.isValid());
    // Both variables are set before the library is loaded, so it sees the temporary folders
    // however early it reads them.
    qputenv("KX_SYSTEM_ROOT", m_root.filePath(QStringLiteral("system")).toUtf8());
    m_iconDir = m_root.filePath(QStringLiteral("program/icon"));
    qputenv("KX_MORV_ICON_DIR", m_iconDir.toUtf8());
    MorvaneTestLibrary &lib = MorvaneTestLibrary::instance();
    QVERIFY2(lib.load(), qPrintable(lib.error()));
    m_getInfo = lib.fn<GetInfo>("Morv_getPackageInfo");
    m_getIcon = lib.fn<GetIcon>("Morv_getPackageIcon");
    QVERIFY(m_getInfo && m_getIcon);
    QVERIFY2(samples().size() >= 5, "the build writes the sample catalogue");
    // The makers come after the catalogue check because makeHostile cuts up the first sample. A
    // QVERIFY that fails inside a maker returns from that maker alone, but it still marks
    // initTestCase as failed, and QtTest then runs none of the tests.
    makeShapes();
    makeHostile();
    makeDamaged();
    makeLongNames();
    makeCrafted();
    makeShortHeaders();
    makeCommented();
}

void TestMorvaneApk::samplesAreRealPackages_data() {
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
void TestMorvaneApk::samplesAreRealPackages() {
    QFETCH(QString, file);
    QFETCH(QString, package);
    QFETCH(QString, label);
    QProcess aapt;
    // The arguments go as a list, without a shell, so spaces in the path need no quoting. If aapt
    // cannot be started, the wait below returns false and the test fails there.
    aapt.start(QStringLiteral("aapt"), {QStringLiteral("dump"), QStringLiteral("badging"), samplesDir() + '/' + file});
    QVERIFY(aapt.waitForFinished(30000));
    const QString out = QString::fromUtf8(aapt.readAllStandardOutput());
    QCOMPARE(aapt.exitCode(), 0);
    // The closing quote is part of the searched text, so a longer name that merely begins with the
    // expected one does not pass.
    QVERIFY2(out.contains(QStringLiteral("package: name='%1'").arg(package)), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("application-label:'%1'").arg(label)), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("launchable-activity: name='%1.MainActivity'").arg(package)), qPrintable(out));
}

void TestMorvaneApk::packageInfoOfSamples_data() {
    QTest::addColumn<QJsonObject>("sample");
    for (const QJsonValue &v : samples())
        QTest::newRow(qPrintable(v.toObject().value("file").toString())) << v.toObject();
}

void TestMorvaneApk::packageInfoOfSamples() {
    QFETCH(QJsonObject, sample);
    MorvanePackageInfo out;
    // Fills the record with non-zero bytes, so a field the library left unwritten or without a
    // terminator cannot pass for a clean one thanks to zeros that happened to be there.
    std::memset(&out, 0x7f, sizeof out);
    QCOMPARE(info(samplesDir() + '/' + sample.value("file").toString(), &out), 0);
    QCOMPARE(QString::fromUtf8(out.packageName), sample.value("package").toString());
    // The record holds the version code as decimal text while the catalogue holds a number, so the
    // number is turned into text for the comparison.
    QCOMPARE(QString::fromUtf8(out.versionCode), QString::number(sample.value("versionCode").toInt()));
    QCOMPARE(QString::fromUtf8(out.versionName), sample.value("versionName").toString());
    // The launcher, not the settings activity declared before it.
    QCOMPARE(QString::fromUtf8(out.launchActivity), sample.value("activity").toString());
    QCOMPARE(QString::fromUtf8(out.label), sample.value("label").toString());
    // Every field ends inside itself.
    QCOMPARE(out.label[sizeof out.label - 1], '\0');
    // After the 0x7f fill, a zero in the last byte can only have been put there by the library.
    QCOMPARE(out.launchActivity[sizeof out.launchActivity - 1], '\0');
}

void TestMorvaneApk::iconIsWrittenToTheIconFolder() {
    const QJsonObject sample = samples().first().toObject();
    const QString package = sample.value("package").toString();
    QCOMPARE(icon(samplesDir() + '/' + sample.value("file").toString()), 0);
    // The icon file is named after the package alone, without a suffix, so QImage has to recognise
    // the format from the contents.
    const QImage image(m_iconDir + '/' + package);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(144, 144)); // the sharpest density the package carries
    // Comparing the whole list also catches temporary files left beside the icon. It holds only
    // while no other test has written an icon before.
    QCOMPARE(filesUnder(m_iconDir), QStringList{m_iconDir + '/' + package});
}

// Manifests in shapes that Android's parser accepts although the sample writer never makes them.
void TestMorvaneApk::makeShapes() {
    // Every shape is derived from this one application, so one set of expected values serves all
    // of them.
    m_shapeApp.packageName = QStringLiteral("com.example.shapes");
    m_shapeApp.label = QStringLiteral("形状");
    m_shapeApp.versionCode = 3;
    m_shapeApp.versionName = QStringLiteral("3.1");
    const QByteArray manifest = ApkWriter::manifest(m_shapeApp);
    SampleApp utf8 = m_shapeApp;
    utf8.utf8Manifest = true;
    // After the outer header: the string pool, the resource map, then the first node.
    const int resourceMap = 8 + int(chunkSizeAt(manifest, 8));
    const int firstNode = resourceMap + int(chunkSizeAt(manifest, resourceMap));
    const int secondNode = firstNode + int(chunkSizeAt(manifest, firstNode));
    // Completes the header of an XML node: the line number, here 1, and the index of a comment,
    // where all bits set means none. The unknown nodes need it to be well formed in everything but
    // their type.
    QByteArray nodeTail;
    ResChunk::put32(nodeTail, 1);
    ResChunk::put32(nodeTail, 0xffffffff);

    // Insertions and the two kinds of trailing bytes counted inside the outer chunk correct its
    // size; the last shape leaves the size alone on purpose, so its 12 extra bytes lie outside.
    // Four trailing bytes are too few for a chunk header, while sixteen bytes of 0xab read as a
    // chunk of size 0xabababab, about 2.9 billion bytes, far beyond the end of the file.
    const QVector<QPair<QString, QByteArray>> shapes{
        {QStringLiteral("outer chunk of type 0"), withU16(manifest, 0, 0)},
        {QStringLiteral("outer chunk of an unknown type"), withU16(manifest, 0, 0x0777)},
        {QStringLiteral("unknown chunk before the string pool"),
         withChunkAt(manifest, 8, ResChunk::chunk(0x0777, {}, QByteArray(8, '\x5a')))},
        {QStringLiteral("unknown node among the elements"),
         withChunkAt(manifest, secondNode, ResChunk::chunk(0x0999, nodeTail, QByteArray(12, '\x5a')))},
        {QStringLiteral("unknown XML node among the elements"),
         withChunkAt(manifest, secondNode, ResChunk::chunk(0x0105, nodeTail, QByteArray(4, '\0')))},
        {QStringLiteral("UTF-8 string pool"), ApkWriter::manifest(utf8)},
        {QStringLiteral("bytes after the last node"), withOuterSize(manifest + QByteArray(4, '\xab'))},
        {QStringLiteral("a broken chunk after the last node"), withOuterSize(manifest + QByteArray(16, '\xab'))},
        {QStringLiteral("data beyond the outer size"), manifest + QByteArray(12, '\xab')},
    };
    for (int i = 0; i < shapes.size(); ++i) {
        // The package holds the manifest and no resource table, so the label has to come from the
        // manifest itself.
        const QString path =
            writeZip(QStringLiteral("shape-%1.apk").arg(i), {{"AndroidManifest.xml", shapes.at(i).second}});
        m_shapes.append({shapes.at(i).first, path});
    }
}

void TestMorvaneApk::shapesAndroidAcceptsAreRead_data() {
    QTest::addColumn<QString>("path");
    for (const MadePackage &p : m_shapes)
        QTest::newRow(qPrintable(p.name)) << p.path;
}

void TestMorvaneApk::shapesAndroidAcceptsAreRead() {
    QFETCH(QString, path);
    MorvanePackageInfo out;
    // The record is left uninitialised: a return of 0 promises that every field compared below was
    // filled.
    QCOMPARE(info(path, &out), 0);
    QCOMPARE(QString::fromUtf8(out.packageName), m_shapeApp.packageName);
    QCOMPARE(QByteArray(out.versionCode), QByteArray("3"));
    QCOMPARE(QString::fromUtf8(out.versionName), m_shapeApp.versionName);
    QCOMPARE(QString::fromUtf8(out.launchActivity), m_shapeApp.packageName + QStringLiteral(".MainActivity"));
    QCOMPARE(QString::fromUtf8(out.label), m_shapeApp.label);
}

void TestMorvaneApk::makeHostile() {
    SampleApp app;
    app.packageName = QStringLiteral("com.example.hostile");
    app.label = QStringLiteral("Hostile");
    QImage png(8, 8, QImage::Format_ARGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    // Readable by itself, and reused below so that in most of these packages one added defect is
    // the only reason to refuse the file.
    const QByteArray manifest = ApkWriter::manifest(app);

    QFile text(m_root.filePath(QStringLiteral("input/readme.apk")));
    QDir().mkpath(m_root.filePath(QStringLiteral("input")));
    text.open(QIODevice::WriteOnly);
    text.write("This is not a package.\n");
    text.close();
    m_hostile.append({QStringLiteral("text file"), text.fileName()});
    // This path must stay unused by every other maker, or the row would open a real file.
    m_hostile.append({QStringLiteral("missing file"), m_root.filePath(QStringLiteral("input/none.apk"))});
    m_hostile.append({QStringLiteral("folder"), m_root.filePath(QStringLiteral("input"))});

    QFile sample(samplesDir() + '/' + samples().first().toObject().value("file").toString());
    sample.open(QIODevice::ReadOnly);
    const QByteArray whole = sample.readAll();
    // A zip without a comment ends in a 22-byte end record, so cutting 30 bytes takes that record
    // and the last 8 bytes before it. The other cuts leave half of the file and its first 100
    // bytes.
    for (int cut : {whole.size() / 2, whole.size() - 30, 100}) {
        const QString path = m_root.filePath(QStringLiteral("input/truncated-%1.apk").arg(cut));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(whole.left(cut));
        m_hostile.append({QStringLiteral("truncated at %1").arg(cut), path});
    }
    // The manifest in this package and in the next two is intact; the name of the other entry
    // alone has to cause the refusal, whether that entry stands before or after the manifest.
    m_hostile.append(
        {QStringLiteral("zip-slip entry"),
         writeZip("slip.apk", {{"AndroidManifest.xml", manifest}, {"../../../../tmp/evil.png", pngBytes}})});
    m_hostile.append({QStringLiteral("absolute entry"),
                      writeZip("abs.apk", {{"/etc/evil", pngBytes}, {"AndroidManifest.xml", manifest}})});
    m_hostile.append({QStringLiteral("backslash entry"),
                      writeZip("bs.apk", {{"AndroidManifest.xml", manifest}, {"..\\..\\evil", pngBytes}})});
    // The 3 MiB of zeros lie beyond the outer chunk's size, which makeShapes shows to be
    // acceptable in itself, so only the size of the entry, above the 2 MiB that makeCrafted stays
    // within, is left as a reason to refuse it.
    m_hostile.append({QStringLiteral("huge manifest"),
                      writeZip("huge.apk", {{"AndroidManifest.xml", manifest + QByteArray(3 << 20, '\0')}}), true});
    // Marked as over the limit because a tool that settles for one of the two entries can still
    // read the package.
    m_hostile.append({QStringLiteral("two manifests"),
                      writeZip("twice.apk", {{"AndroidManifest.xml", manifest}, {"AndroidManifest.xml", manifest}}),
                      true});
    m_hostile.append(
        {QStringLiteral("no manifest"), writeZip("nomanifest.apk", {{"classes.dex", QByteArray("dex\n035")}})});
    m_hostile.append({QStringLiteral("text manifest"),
                      writeZip("textmanifest.apk", {{"AndroidManifest.xml", "<manifest package=\"a.b\"/>"}})});
    // As a chunk header these bytes claim type 0x0202 and a size of 0x02020202, about 33.7 million
    // bytes, in an entry of 64.
    m_hostile.append(
        {QStringLiteral("damaged resource table"),
         writeZip("badtable.apk", {{"AndroidManifest.xml", manifest}, {"resources.arsc", QByteArray(64, '\x02')}})});
    // A table read as a stream is still read to its end, and then through the zip entry's end.
    const QByteArray table = ApkWriter::resourceTable(app);
    // The table's own size field still counts the four bytes that were cut off.
    m_hostile.append({QStringLiteral("resource table missing its last bytes"),
                      writeZip("shorttable.apk",
                               {{"AndroidManifest.xml", manifest}, {"resources.arsc", table.left(table.size() - 4)}})});
    QFile badSum(m_root.filePath(QStringLiteral("input/badsum.apk")));
    badSum.open(QIODevice::WriteOnly);
    // The zeros follow the table inside the same zip entry, so the wrong checksum comes to light
    // only after another 1048576 bytes. A reader that stopped where the table says it ends would
    // accept the package.
    badSum.write(CraftedPackages::withWrongChecksum(
        ApkWriter::zip({{"AndroidManifest.xml", manifest}, {"resources.arsc", table + QByteArray(1 << 20, '\0')}}),
        QStringLiteral("resources.arsc")));
    badSum.close();
    m_hostile.append(
        {QStringLiteral("resource table whose zip checksum fails a MiB past its end"), badSum.fileName(), true});
    // The package also carries a table and an icon, so nothing but its name stands in the way of
    // writing an icon file outside the icon folder. It needs no over-limit mark, since
    // breaksTheRecord already rejects such a name.
    SampleApp traversal = app;
    traversal.packageName = QStringLiteral("../../../escape");
    m_hostile.append({QStringLiteral("package name with a path"),
                      writeZip("traversal.apk", {{"AndroidManifest.xml", ApkWriter::manifest(traversal)},
                                                 {"resources.arsc", ApkWriter::resourceTable(traversal)},
                                                 {"res/drawable-hdpi-v4/icon.png", pngBytes}})});
    m_hostile.append(
        {QStringLiteral("overlapping strings beyond the budget"),
         writeZip("overlap.apk", {{"AndroidManifest.xml", CraftedPackages::overlappingStringsManifest(
                                                              QStringLiteral("com.example.overlap"), 32767)}}),
         true});
}

void TestMorvaneApk::unreadableFilesGiveCode10_data() {
    QTest::addColumn<QString>("path");
    for (const MadePackage &p : m_hostile)
        QTest::newRow(qPrintable(p.name)) << p.path;
}

void TestMorvaneApk::unreadableFilesGiveCode10() {
    QFETCH(QString, path);
    // Lists the whole temporary root, not just the icon folder, so a file written under the system
    // or input folder counts as well.
    const QStringList before = filesUnder(m_root.path());
    MorvanePackageInfo out;
    {
        // The cast comes before the shift because 2 << 30 does not fit in a 32-bit int. The inner
        // scope lifts the 2 GiB ceiling before the folders are listed again.
        MemoryCeiling ceiling(rlim_t(2) << 30);
        QCOMPARE(info(path, &out), 10);
        QCOMPARE(icon(path), 10);
    }
    QCOMPARE(filesUnder(m_root.path()), before);
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody does
// here. The FIFO stays out of m_hostile because the files there are read without a deadline and
// are also handed to aapt.
void TestMorvaneApk::fifoIsRefusedWithoutWaitingForAWriter() {
    const UnwrittenFifo fifo(m_root.filePath(QStringLiteral("input/fifo.apk")));
    QVERIFY(fifo.isMade());
    // Both codes start at 0, which is not the expected answer, so a call that never happened
    // cannot pass.
    int infoCode = 0;
    int iconCode = 0;
    QVERIFY2(fifo.returnsWithin(
                 [&] {
                     MorvanePackageInfo out;
                     infoCode = info(fifo.path(), &out);
                     iconCode = icon(fifo.path());
                 },
                 kPeerWaitMs),
             "the stand-in waited for a writer of a FIFO");
    QCOMPARE(infoCode, 10);
    QCOMPARE(iconCode, 10);
}

// Cuts and flipped bytes anywhere in the manifest and table.
void TestMorvaneApk::makeDamaged() {
    SampleApp app;
    app.packageName = QStringLiteral("com.example.fuzz");
    app.label = QStringLiteral("模糊测试");
    app.labelAsResource = true;
    const QByteArray manifest = ApkWriter::manifest(app);
    const QByteArray table = ApkWriter::resourceTable(app);
    // The fixed seed makes the same 300 packages on every run, so a failure named "damaged 217"
    // can be repeated. Adding or removing a draw changes every package after it.
    QRandomGenerator random(20240601);
    for (int i = 0; i < 300; ++i) {
        QByteArray m = manifest;
        QByteArray t = table;
        // The first 100 packages keep a whole table and lose the manifest's tail. The new length
        // runs from 0 to one less than the full size, so at least one byte goes and the manifest
        // may end up empty.
        if (i < 100) {
            m.truncate(int(random.bounded(m.size())));
        } else {
            // A reference, so the writes reach the copy that goes into the package. Of the
            // remaining 200, odd numbers damage the manifest and even ones the table: 101 the
            // manifest, 102 the table.
            QByteArray &target = i % 2 ? m : t;
            // Four draws may hit the same byte twice or write the value already there, so some of
            // these packages are damaged less than four times.
            for (int flips = 0; flips < 4; ++flips)
                target[int(random.bounded(target.size()))] = char(random.bounded(256));
        }
        const QString path =
            writeZip(QStringLiteral("fuzz-%1.apk").arg(i), {{"AndroidManifest.xml", m}, {"resources.arsc", t}});
        m_damaged.append({QStringLiteral("damaged %1").arg(i), path});
    }
}

// A clean answer every time.
void TestMorvaneApk::damagedManifestsNeverCrash() {
    // Counts the packages that were read, since the checks on the record's fields would mean
    // nothing if every package were refused.
    int readable = 0;
    for (const MadePackage &p : m_damaged) {
        MorvanePackageInfo out;
        const int r = info(p.path, &out);
        QVERIFY2(r == 0 || r == 10, qPrintable(QStringLiteral("%1: %2").arg(p.name).arg(r)));
        if (r == 0) {
            ++readable;
            // memchr looks no further than the field itself, where strlen would run on into the
            // next one if the terminator were absent.
            QVERIFY(std::memchr(out.packageName, 0, sizeof out.packageName));
            QVERIFY(std::memchr(out.label, 0, sizeof out.label));
        }
        QVERIFY(icon(p.path) != 0); // no icon in these packages
    }
    // The one file allowed is the icon of the first sample, written earlier; run on its own, this
    // test finds none.
    QVERIFY(filesUnder(m_iconDir).size() <= 1);
    QVERIFY2(readable > 0, "some flips leave the manifest readable");
}

void TestMorvaneApk::makeLongNames() {
    SampleApp app;
    app.packageName = QStringLiteral("com.example.long");
    // Each of these characters takes 3 bytes in UTF-8, so the label needs a cut that does not
    // split one.
    app.label = QString(100, QChar(0x6e38)); // 300 UTF-8 bytes
    m_longNames.append(
        {QStringLiteral("long label"), writeZip("label.apk", {{"AndroidManifest.xml", ApkWriter::manifest(app)}})});
    // 84 bytes, where the record has room for 71. A shortened package name would name another
    // package, so it has to be refused rather than cut.
    app.packageName = QStringLiteral("com.") + QString(80, 'x');
    m_longNames.append({QStringLiteral("long package name"),
                        writeZip("name.apk", {{"AndroidManifest.xml", ApkWriter::manifest(app)}})});
}

// Names that do not fit their field are refused; a long label is cut at a character boundary.
void TestMorvaneApk::longNamesAreCutOrRefused() {
    MorvanePackageInfo out;
    QCOMPARE(info(m_longNames.at(0).path, &out), 0);
    // 63 characters are 189 bytes; a 64th would bring the label to 192 and no longer fit together
    // with the terminator.
    QCOMPARE(QString::fromUtf8(out.label), QString(63, QChar(0x6e38)));
    QCOMPARE(info(m_longNames.at(1).path, &out), 10);
}

// Strings shared by many pool offsets, and resources referring to each other or in a chain.
void TestMorvaneApk::makeCrafted() {
    using namespace CraftedPackages;
    // Decoding the string anew for each offset would yield 60000 times 32767, about 1.97 billion
    // characters, or some 3.7 GiB in UTF-16, which is above the test's 2 GiB ceiling.
    m_crafted.append(
        {QStringLiteral("one long string behind many offsets"),
         writeZip("shared.apk", {{"AndroidManifest.xml",
                                  sharedStringManifest(QStringLiteral("com.example.shared"), 60000, 32767)}})});

    SampleApp app;
    app.packageName = QStringLiteral("com.example.cycle");
    app.label = QStringLiteral("unused");
    // Makes the manifest refer to the label by resource id. The setting stays on for every later
    // package in this function, which changes only the package name.
    app.labelAsResource = true;
    const quint32 label = ArscContent::appNameId;
    const quint32 icon = ArscContent::iconId;
    // Every configuration: label <-> label + 1, icon <-> icon + 1.
    QVector<ResourceConfiguration> cycle;
    // In each configuration the first value belongs to the base id and the second to the id after
    // it, so both labels point at each other and so do both icons. Following them without a bound
    // never ends, and trying all 160 densities at every step multiplies the work each time.
    for (quint16 d = 1; d <= 160; ++d) {
        cycle.append({2, d, {{AndroidRes::Reference, label + 1}, {AndroidRes::Reference, label}}});
        cycle.append({1, d, {{AndroidRes::Reference, icon + 1}, {AndroidRes::Reference, icon}}});
    }
    m_crafted.append({QStringLiteral("resources referring to each other"),
                      writeZip("cycle.apk", {{"AndroidManifest.xml", ApkWriter::manifest(app)},
                                             {"resources.arsc", resourceTable({}, cycle)}})});

    app.packageName = QStringLiteral("com.example.chain");
    // In the default configuration the label leads to label + 1, then to label + 2, then to string
    // 0. At density 240 it leads to label + 1 and then to string 1. The test expects string 0, so
    // the default has to be preferred along the whole chain.
    const QVector<ResourceConfiguration> chain{
        {2, 0, {{AndroidRes::Reference, label + 1}, {AndroidRes::Reference, label + 2}, {AndroidRes::String, 0}}},
        {2, 240, {{AndroidRes::Reference, label + 1}, {AndroidRes::String, 1}}},
    };
    m_crafted.append(
        {QStringLiteral("label through a chain of references"),
         writeZip("chain.apk", {{"AndroidManifest.xml", ApkWriter::manifest(app)},
                                {"resources.arsc",
                                 resourceTable({QStringLiteral("链式名称"), QStringLiteral("高密度名称")}, chain)}})});

    // The default configuration's label refers to a value that only the configuration before it
    // holds, which the table's reader has passed by the time it meets the reference.
    app.packageName = QStringLiteral("com.example.backward");
    // The default label refers to label + 1, which exists only at density 240 and holds string 0.
    // The expected answer is therefore string 0, not string 1, which is the label's own value at
    // density 240.
    const QVector<ResourceConfiguration> backward{
        {2, 240, {{AndroidRes::String, 1}, {AndroidRes::String, 0}}},
        {2, 0, {{AndroidRes::Reference, label + 1}}},
    };
    m_crafted.append(
        {QStringLiteral("label referring back to an earlier configuration"),
         writeZip("backward.apk",
                  {{"AndroidManifest.xml", ApkWriter::manifest(app)},
                   {"resources.arsc",
                    resourceTable({QStringLiteral("回指名称"), QStringLiteral("高密度名称")}, backward)}})});

    // The label in as many configurations as the table's limit holds, each referring to a value
    // that has as many, none of them of the label's density nor the default one: every
    // reference has to pick the closest of all the target's values. Once with whole
    // configurations, once with type chunks of 20-byte headers, which hold none.
    const auto fanned = [&](const QString &package, quint16 headerSize, quint32 configSize, int fan) {
        // Compares badly with a plain search: 299000 references each looking through 299000 values
        // is about 89 billion steps, so the target's closest value must not be looked for afresh
        // every time.
        QVector<ResourceConfiguration> configurations;
        configurations.reserve(2 * fan);
        // All the references come before all the values, so none can be resolved at the moment it
        // is read. Densities 120 and 480 keep the two groups from matching exactly.
        for (int i = 0; i < fan; ++i)
            configurations.append({2, 120, {{AndroidRes::Reference, icon}}, headerSize, configSize});
        for (int i = 0; i < fan; ++i)
            configurations.append({1, 480, {{AndroidRes::String, 0}}, headerSize, configSize});
        const QByteArray table = resourceTable({QStringLiteral("扇出名称")}, configurations);
        // Guards the size of the test itself: with fewer configurations it would pass without
        // reaching the limit, and with more the table would be refused for its size. With 36-byte
        // headers each chunk takes 56 bytes, so 598000 of them make 33488000 bytes, just below
        // 33554432.
        QVERIFY2(table.size() > 31 << 20 && table.size() <= 32 << 20, "just inside the table's limit");
        app.packageName = package;
        m_crafted.append(
            {package, writeZip(package + QStringLiteral(".apk"),
                               {{"AndroidManifest.xml", ApkWriter::manifest(app)}, {"resources.arsc", table}})});
    };
    // The shorter headers make room for more configurations in the same 32 MiB: a chunk shrinks
    // from 56 to 40 bytes, so 838000 fit instead of 598000.
    fanned(QStringLiteral("com.example.fanout"), 36, 16, 299000);
    fanned(QStringLiteral("com.example.fanout.short"), 20, 0, 419000);

    // Manifests close to their size limit whose every string is decoded: many short ones, or
    // fewer long ones. Their strings must fit what a manifest may decode.
    const auto distinct = [&](const QString &package, int count, int length) {
        const QByteArray manifest = distinctStringsManifest(package, count, length);
        // Between 1.75 MiB and 2 MiB: large enough to strain the reader, yet not refused for its
        // size.
        QVERIFY2(manifest.size() > 7 << 18 && manifest.size() <= 2 << 20, "close to the manifest's limit");
        // The package name is stored as the row's name because the data function takes the
        // expected package and label from it.
        m_crafted.append({package, writeZip(package + QStringLiteral(".apk"), {{"AndroidManifest.xml", manifest}})});
    };
    distinct(QStringLiteral("com.example.many.short.strings"), 55000, 4);
    distinct(QStringLiteral("com.example.long.strings"), 950, 1000);
}

void TestMorvaneApk::craftedPackagesReadInBoundedTimeAndMemory_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("label");
    QTest::newRow("one long string behind many offsets")
        << m_crafted.at(0).path << QStringLiteral("com.example.shared") << QStringLiteral("com.example.shared");
    // Neither resolves to text: the label falls back to the package name.
    QTest::newRow("resources referring to each other")
        << m_crafted.at(1).path << QStringLiteral("com.example.cycle") << QStringLiteral("com.example.cycle");
    QTest::newRow("label through a chain of references")
        << m_crafted.at(2).path << QStringLiteral("com.example.chain") << QStringLiteral("链式名称");
    QTest::newRow("label referring back to a value only an earlier configuration holds")
        << m_crafted.at(3).path << QStringLiteral("com.example.backward") << QStringLiteral("回指名称");
    QTest::newRow("label referring to a value, both fanned over many configurations")
        << m_crafted.at(4).path << QStringLiteral("com.example.fanout") << QStringLiteral("扇出名称");
    QTest::newRow("the same in type chunks whose headers hold no configuration")
        << m_crafted.at(5).path << QStringLiteral("com.example.fanout.short") << QStringLiteral("扇出名称");
    // The two manifests made last; their label is expected to equal the package name.
    for (int i : {6, 7}) {
        const QString package = m_crafted.at(i).name;
        QTest::newRow(qPrintable(QStringLiteral("manifest near its limit: ") + package))
            << m_crafted.at(i).path << package << package;
    }
}

void TestMorvaneApk::craftedPackagesReadInBoundedTimeAndMemory() {
    QFETCH(QString, path);
    QFETCH(QString, package);
    QFETCH(QString, label);
    // Covers both calls below and is lifted when the test returns. No time is measured here: a
    // reader that takes far too long runs into QtTest's own limit for a test function.
    MemoryCeiling ceiling(rlim_t(2) << 30);
    MorvanePackageInfo out;
    QCOMPARE(info(path, &out), 0);
    QCOMPARE(QString::fromUtf8(out.packageName), package);
    QCOMPARE(QString::fromUtf8(out.label), label);
    QCOMPARE(icon(path), 11); // no bitmap behind the icon
}

// Type chunks whose header holds less of the configuration than the density: the label of a
// configuration whose density lies beyond its header or beyond its own size is the default
// one, chosen before the high-density label that comes first.
void TestMorvaneApk::makeShortHeaders() {
    using namespace CraftedPackages;
    // Pairs of header size and the size the configuration claims. The configuration starts at byte
    // 20 of the header and its density is bytes 14 and 15 of it, so 36 and 16 are the smallest
    // sizes that reach it. The first pair leaves no configuration, the second claims 64 bytes but
    // has 8, and the third has 16 but claims 12.
    const QVector<QPair<quint16, quint32>> headers{{20, 0}, {28, 64}, {36, 12}, {36, 16}};
    SampleApp app;
    app.label = QStringLiteral("unused");
    app.labelAsResource = true;
    for (const auto &header : headers) {
        app.packageName = QStringLiteral("com.example.header%1.config%2").arg(header.first).arg(header.second);
        // Both configurations are written with density 240. Where the second one's density cannot
        // be reached, it counts as the default and its string 0 wins; where it can, the two are
        // equal and the first one's string 1 stays.
        const QVector<ResourceConfiguration> configurations{
            {2, 240, {{AndroidRes::String, 1}}},
            {2, 240, {{AndroidRes::String, 0}}, header.first, header.second},
        };
        const QByteArray table =
            resourceTable({QStringLiteral("默认名称"), QStringLiteral("高密度名称")}, configurations);
        const QString path = writeZip(app.packageName + QStringLiteral(".apk"),
                                      {{"AndroidManifest.xml", ApkWriter::manifest(app)}, {"resources.arsc", table}});
        m_shortHeaders.append({app.packageName, path});
    }
}

void TestMorvaneApk::configurationsReadOnlyAsFarAsTheyReach_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("label");
    // In the order of the header pairs in makeShortHeaders: only the fourth configuration reaches
    // its density, so only there does the high-density label win.
    const QStringList labels{QStringLiteral("默认名称"), QStringLiteral("默认名称"), QStringLiteral("默认名称"),
                             QStringLiteral("高密度名称")};
    const char *rows[] = {"header without a configuration", "configuration cut by the header",
                          "configuration ending before the density", "configuration holding the density"};
    for (int i = 0; i < m_shortHeaders.size(); ++i)
        QTest::newRow(rows[i]) << m_shortHeaders.at(i).path << labels.at(i);
}

void TestMorvaneApk::configurationsReadOnlyAsFarAsTheyReach() {
    QFETCH(QString, path);
    QFETCH(QString, label);
    MorvanePackageInfo out;
    QCOMPARE(info(path, &out), 0);
    QCOMPARE(QString::fromUtf8(out.label), label);
}

// A real package with a zip comment, up to the longest the format allows.
void TestMorvaneApk::makeCommented() {
    SampleApp app;
    app.packageName = QStringLiteral("com.example.comment");
    app.label = QStringLiteral("注释");
    app.labelAsResource = true;
    // Built from the full set of entries, icon included, because the test expects the icon to be
    // written as well.
    const QByteArray zip = ApkWriter::zip(ApkWriter::entries(app));
    // A zip's end record stands before the comment, so it is found by searching back from the end
    // of the file. The comment's length is a 16-bit number, so the longest case puts the record's
    // start 22 + 65535 = 65557 bytes from the end.
    const QVector<QPair<QString, QByteArray>> comments{
        {QStringLiteral("short comment"), QByteArray(100, 'c')},
        {QStringLiteral("comment longer than 16 KiB"), QByteArray(20000, 'c')},
        {QStringLiteral("longest comment"), QByteArray(65535, 'c')},
    };
    for (int i = 0; i < comments.size(); ++i) {
        const QString path = m_root.filePath(QStringLiteral("input/comment-%1.apk").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(CraftedPackages::withZipComment(zip, comments.at(i).second));
        m_commented.append({comments.at(i).first, path});
    }
}

void TestMorvaneApk::zipCommentsOfAnyLengthAreRead_data() {
    QTest::addColumn<QString>("path");
    for (const MadePackage &p : m_commented)
        QTest::newRow(qPrintable(p.name)) << p.path;
}

void TestMorvaneApk::zipCommentsOfAnyLengthAreRead() {
    QFETCH(QString, path);
    MorvanePackageInfo out;
    QCOMPARE(info(path, &out), 0);
    QCOMPARE(QByteArray(out.packageName), QByteArray("com.example.comment"));
    QCOMPARE(QString::fromUtf8(out.label), QStringLiteral("注释"));
    // All three rows share one package name, so each writes the same icon file again and has to
    // cope with one already being there.
    QCOMPARE(icon(path), 0);
    QVERIFY(!QImage(m_iconDir + QStringLiteral("/com.example.comment")).isNull());
}

// Where Android's packaging tool reads a package made here, the library reads the same
// package name, version and launchable activity, unless one of its own limits refuses it.
void TestMorvaneApk::agreesWithAapt() {
    // Gathers the packages of every maker, readable or not; aapt's answers decide below which of
    // them are compared.
    QVector<MadePackage> all;
    for (const QJsonValue &v : samples())
        all.append({v.toObject().value("file").toString(), samplesDir() + '/' + v.toObject().value("file").toString()});
    all << m_shapes << m_hostile << m_damaged << m_longNames << m_crafted << m_shortHeaders << m_commented;
    QStringList paths;
    for (const MadePackage &p : all)
        paths << p.path;
    // The answers are matched to the packages by position, so the two lists must keep the same
    // order and length.
    const QVector<AaptBadging> badging = AaptBadging::of(paths);
    int compared = 0;
    for (int i = 0; i < all.size(); ++i) {
        const AaptBadging &aapt = badging.at(i);
        // A package aapt cannot read proves nothing here, whatever the library says about it.
        if (!aapt.read)
            continue;
        const QString what = all.at(i).name + QStringLiteral(":\n") + aapt.output;
        MorvanePackageInfo out;
        if (info(all.at(i).path, &out) != 0) {
            // A refusal needs a reason: either the package was made to exceed a limit, or its
            // names do not fit the record.
            QVERIFY2(all.at(i).overLimit || breaksTheRecord(aapt), qPrintable(what));
            continue;
        }
        ++compared;
        QVERIFY2(QString::fromUtf8(out.packageName) == aapt.package, qPrintable(what));
        // aapt prints no version code that is not a positive 32-bit number.
        if (aapt.versionCode.isEmpty())
            QVERIFY2(qint32(QByteArray(out.versionCode).toUInt()) <= 0, qPrintable(what));
        else
            QVERIFY2(QByteArray(out.versionCode) == aapt.versionCode.toUtf8(), qPrintable(what));
        // The record's field holds 23 bytes of the name.
        const QByteArray versionName = aapt.versionName.toUtf8();
        // A name that fits with its terminator must match exactly. A longer one is cut at a
        // character boundary, and a UTF-8 character has at most 4 bytes, so at most 3 of the 23
        // bytes stay unused and at least 20 must be filled.
        if (versionName.size() < int(sizeof out.versionName))
            QVERIFY2(QByteArray(out.versionName) == versionName, qPrintable(what));
        else
            QVERIFY2(versionName.startsWith(out.versionName) && std::strlen(out.versionName) >= 20, qPrintable(what));
        QVERIFY2(QString::fromUtf8(out.launchActivity) == aapt.activity, qPrintable(what));
    }
    // Keeps the test from passing on nothing, as it would if aapt read no package or the library
    // refused nearly all of them for permitted reasons.
    QVERIFY2(compared >= all.size() / 4, qPrintable(QStringLiteral("%1 compared").arg(compared)));
}

// The tests need no window system: QImage reads and writes files without a GUI application object.
QTEST_GUILESS_MAIN(TestMorvaneApk)
#include "tst_morvane_apk.moc"
