// RFC 1321 digests of texts and files, and the running digest's continuation.
#include <MD5.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The class is checked against published digests, against Qt's own implementation for sizes around
// the block limits, and for the state it keeps between calls. MD5OfFile() has to agree with the
// digest of the same bytes in memory.
class TestMD5 : public QObject {
    Q_OBJECT
private slots:
    void rfcSuite_data();
    void rfcSuite();
    void files_data();
    void files();
    void digestContinuesTheMessage();
    void unreadableFileGivesEmptyText();
};

void TestMD5::rfcSuite_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("alphanumeric") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                  << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    // Eighty bytes fill one block of 64 and leave 16, so this text runs through more than one
    // block before the padding.
    QTest::newRow("digits") << QByteArray("1234567890").repeated(8) << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void TestMD5::rfcSuite() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, digest);
    QCOMPARE(MD5(text).HexDigest(), digest);
    // The same bytes fed one at a time.
    MD5 bytewise;
    for (const char c : text)
        bytewise.AddData(&c, 1);
    QCOMPARE(bytewise.HexDigest(), digest);
}

void TestMD5::files_data() {
    QTest::addColumn<int>("size");
    // Padding needs one byte plus 8 for the length: 55 + 1 + 8 = 64 just fits one block, while 56
    // bytes already need a second. The sizes 63 and 64 lie at the block limit itself.
    for (const int size : {0, 1, 55, 56, 63, 64, 1023, 1024, 1025, 4096, 100000})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestMD5::files() {
    QFETCH(int, size);
    QTemporaryDir dir;
    QByteArray bytes(size, Qt::Uninitialized);
    // The first term repeats its low byte every 256 bytes; the shifted index changes that. Index 0
    // gives 7 and index 256 gives 6, so swapped blocks would alter the digest.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) ^ (i >> 8));
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out buffered bytes. Without it MD5OfFile() could read a shorter file through
    // its own handle.
    file.close();
    const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    QCOMPARE(MD5OfFile(path), expected);
    QCOMPARE(MD5(bytes).HexDigest(), expected);
}

// Reading the digest must leave the running state as it was: asking twice gives the same text, and
// adding "bc" afterwards yields the digest of "abc".
void TestMD5::digestContinuesTheMessage() {
    MD5 md5(QByteArray("a"));
    QCOMPARE(md5.HexDigest(), QByteArray("0cc175b9c0f1b6a831c399e269772661"));
    QCOMPARE(md5.HexDigest(), QByteArray("0cc175b9c0f1b6a831c399e269772661"));
    md5.AddData("bc", 2);
    QCOMPARE(md5.HexDigest(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}

void TestMD5::unreadableFileGivesEmptyText() {
    QTemporaryDir dir;
    QVERIFY(MD5OfFile(dir.filePath(QStringLiteral("missing"))).isEmpty());
    // A folder counts as unreadable as well. The empty result stays distinct from that of an empty
    // file, which has a proper digest.
    QVERIFY(MD5OfFile(dir.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestMD5)
#include "tst_MD5.moc"
