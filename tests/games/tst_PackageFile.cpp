// Package files read through the emulator stand-in libMorvane.so, loaded as KX loads it.
#include "ApkWriter.h"
#include "MorvApkInfo.h"
#include "MorvaneApi.h"
#include "PackageFile.h"
#include "PeerWait.h"
#include "TestEnvironment.h"
#include "UnwrittenFifo.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

namespace {

const QString kSamples = QStringLiteral(KX_PROGRAM_DIR "/service-data/apks");

// A file that cannot be opened, or JSON that is not an array, gives an empty array; initTestCase
// turns that into a failure, so samplePackages_data cannot quietly end up without rows.
QJsonArray sampleList() {
    QFile f(kSamples + QStringLiteral("/apks.json"));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).array() : QJsonArray();
}

} // namespace

class PackageFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void samplePackages_data();
    void samplePackages();
    void filesThatAreNoGame_data();
    void filesThatAreNoGame();
    void withoutTheLibraryNothingIsAPackage();
    void fifoIsRefusedWithoutWaitingForAWriter();
    void devicesAndFoldersAreRefused_data();
    void devicesAndFoldersAreRefused();

private:
    TestSystemRoot m_system;
    QTemporaryDir m_dir;
};

// Qt Test runs this first and skips the other tests when it fails. The library goes into the
// shared MorvaneApi::instance(), which later tests pass on without loading it again.
void PackageFileTest::initTestCase() {
    QVERIFY2(MorvaneApi::instance().load(QStringLiteral(KX_PROGRAM_DIR "/libMorvane.so"), nullptr),
             qPrintable(MorvaneApi::instance().errorString()));
    QVERIFY(!sampleList().isEmpty());
}

void PackageFileTest::samplePackages_data() {
    QTest::addColumn<QJsonObject>("sample");
    for (const QJsonValue &v : sampleList()) {
        const QJsonObject o = v.toObject();
        QTest::newRow(qPrintable(o.value(QStringLiteral("file")).toString())) << o;
    }
}

void PackageFileTest::samplePackages() {
    QFETCH(QJsonObject, sample);
    const QString path = kSamples + QLatin1Char('/') + sample.value(QStringLiteral("file")).toString();
    // One second of slack lets an install time kept in whole seconds pass: at 12:00:05.700 the
    // bound is 12:00:04.700, and a record saying 12:00:05 is still late enough.
    const QTime before = QTime::currentTime().addSecs(-1);
    // The caller owns the record that newRecord returns; the unique_ptr deletes it even when a
    // failed check leaves the function early.
    std::unique_ptr<MorvApkInfo> game(PackageFile::newRecord(MorvaneApi::instance(), path));
    QVERIFY(game);
    QCOMPARE(game->packagename, sample.value(QStringLiteral("package")).toString());
    QCOMPARE(game->name, sample.value(QStringLiteral("label")).toString());
    QCOMPARE(game->activity, sample.value(QStringLiteral("activity")).toString());
    QCOMPARE(game->versioncode, sample.value(QStringLiteral("versionCode")).toInt());
    QCOMPARE(game->version, sample.value(QStringLiteral("versionName")).toString());
    QCOMPARE(game->localSource, path);
    QCOMPARE(qint64(game->size), QFileInfo(path).size());
    QVERIFY(game->installtime.isValid() && game->installtime >= before);
    QCOMPARE(game->serverid, 0);
    QVERIFY(game->icon.isEmpty() && game->md5.isEmpty() && game->serverSource.isEmpty());
    QCOMPARE(game->state, qint32(ApkState::Installed));

    QString package;
    // identify must report the same name and code as the full record; -1 would show up if it
    // returned true without writing the code.
    qint32 code = -1;
    QVERIFY(PackageFile::identify(MorvaneApi::instance(), path, &package, &code));
    QCOMPARE(package, game->packagename);
    QCOMPARE(code, game->versioncode);
}

void PackageFileTest::filesThatAreNoGame_data() {
    QTest::addColumn<QByteArray>("content"); // empty: the file is missing
    QTest::addColumn<QString>("packageName");

    // With both columns empty, filesThatAreNoGame writes nothing at this path.
    QTest::newRow("missing file") << QByteArray() << QString();
    QTest::newRow("text file") << QByteArray("just some text, not a zip") << QString();
    // The length is given because the bytes hold NULs: without it QByteArray would stop after five
    // of the eight, at the first NUL.
    QTest::newRow("zip cut short") << QByteArray("PK\x03\x04\x14\0\0\0", 8) << QString();
    // A real package whose name could not name a file of its own.
    QTest::newRow("package name with a dash") << QByteArray() << "com.bad-name.game";
    QTest::newRow("package name with two dots") << QByteArray() << "com..game";
}

void PackageFileTest::filesThatAreNoGame() {
    QFETCH(QByteArray, content);
    QFETCH(QString, packageName);
    // The row's tag names the file, so no row finds one left by another, and "missing file" stays
    // missing.
    const QString path = m_dir.filePath(QStringLiteral("%1.apk").arg(QTest::currentDataTag()));
    if (!packageName.isEmpty()) {
        SampleApp app;
        app.packageName = packageName;
        app.label = QStringLiteral("坏名字");
        QString error;
        QVERIFY2(ApkWriter::write(app, path, &error), qPrintable(error));
    } else if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QVERIFY(!PackageFile::newRecord(MorvaneApi::instance(), path));
    // For the two odd package names just newRecord's refusal is asserted. In the other rows, a
    // code still at -1 shows that a refusal leaves it alone.
    if (packageName.isEmpty()) {
        QString package;
        qint32 code = -1;
        QVERIFY(!PackageFile::identify(MorvaneApi::instance(), path, &package, &code));
        QCOMPARE(code, -1);
    }
}

void PackageFileTest::withoutTheLibraryNothingIsAPackage() {
    // load() is never called on this object, while the path is a sample that samplePackages reads,
    // so the refusal comes from the absent library and not from the file.
    const MorvaneApi missing;
    const QString path =
        kSamples + QLatin1Char('/') + sampleList().at(0).toObject().value(QStringLiteral("file")).toString();
    QVERIFY(!PackageFile::newRecord(missing, path));
    QString package;
    qint32 code = -1;
    QVERIFY(!PackageFile::identify(missing, path, &package, &code));
}

void PackageFileTest::fifoIsRefusedWithoutWaitingForAWriter() {
    const UnwrittenFifo fifo(m_dir.filePath(QStringLiteral("fifo.apk")));
    QVERIFY(fifo.isMade());
    // Both start as true, so the checks at the end pass only if the lambda ran and both calls
    // refused the FIFO.
    bool added = true;
    bool identified = true;
    // Opening a FIFO to read normally blocks until a writer opens it, and none does here; the time
    // limit turns such a wait into a failure.
    QVERIFY2(fifo.returnsWithin(
                 [&] {
                     std::unique_ptr<MorvApkInfo> game(PackageFile::newRecord(MorvaneApi::instance(), fifo.path()));
                     added = bool(game);
                     QString package;
                     qint32 code = -1;
                     identified = PackageFile::identify(MorvaneApi::instance(), fifo.path(), &package, &code);
                 },
                 kPeerWaitMs),
             "the package check of a FIFO waited for a writer");
    QVERIFY(!added);
    QVERIFY(!identified);
}

void PackageFileTest::devicesAndFoldersAreRefused_data() {
    QTest::addColumn<QString>("path");
    // /dev/zero never reports an end, so code that read it to the end like a file would not
    // return.
    QTest::newRow("character device") << QStringLiteral("/dev/zero");
    QTest::newRow("folder") << QStringLiteral(KX_PROGRAM_DIR "/service-data/apks");
}

void PackageFileTest::devicesAndFoldersAreRefused() {
    QFETCH(QString, path);
    QVERIFY(!std::unique_ptr<MorvApkInfo>(PackageFile::newRecord(MorvaneApi::instance(), path)));
}

QTEST_GUILESS_MAIN(PackageFileTest)
#include "tst_PackageFile.moc"
