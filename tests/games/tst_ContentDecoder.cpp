// The body of a reply read whole, its content encoding undone step by step under a cap.
#include "ContentDecoder.h"

#include <QtTest>
#include <zlib.h>

namespace {

// The cap is 1 << 20 = 1048576 decoded bytes, and it is inclusive: atCap holds exactly that many
// and is taken, pastCap holds 1048577 and is refused.
constexpr qint64 kCap = 1 << 20;

// bytes compressed with zlib's window bits: 16 + 15 gzip, 15 zlib, -15 raw deflate.
QByteArray compressed(const QByteArray &bytes, int windowBits) {
    // The zeroed stream leaves zalloc, zfree and opaque null, which makes zlib use its own
    // allocator.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, since the bound depends on its settings. With
    // that much room a single deflate call with Z_FINISH can write the whole stream, so no loop is
    // needed.
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd gives up the stream, and the buffer shrinks from the
    // bound to the bytes really written.
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray gzip(const QByteArray &bytes) {
    return compressed(bytes, 16 + MAX_WBITS);
}

QByteArray answer() {
    return QByteArrayLiteral("{\"success\":true,\"data\":{\"QQqun\":\"612345678\"}}");
}

} // namespace

// Each row gives an encoding, the bytes on the wire and a piece size. bodies() feeds the pieces to
// a fresh decoder and compares what it reports at the end. A row's body is compared only when
// complete is true, so the empty body of the other rows is never looked at.
class ContentDecoderTest : public QObject {
    Q_OBJECT

private slots:
    void bodies_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("pieceSize"); // as the body arrives
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("exceeded");
        QTest::addColumn<QByteArray>("body");

        const QByteArray atCap(int(kCap), ' ');
        const QByteArray pastCap(int(kCap) + 1, ' ');
        // 64 << 20 is 67108864 spaces, 64 times the cap, and the row feeds the compressed form in
        // one piece. The cap therefore has to stop the output inside a single feed call, not
        // between calls.
        const QByteArray bomb = gzip(QByteArray(64 << 20, ' '));
        QTest::newRow("plain") << QByteArray() << answer() << 7 << true << true << false << answer();
        QTest::newRow("identity") << QByteArray("identity") << answer() << 100 << true << true << false << answer();
        QTest::newRow("plain at the cap") << QByteArray() << atCap << 4096 << true << true << false << atCap;
        QTest::newRow("plain past the cap")
            << QByteArray() << pastCap << 4096 << false << false << true << QByteArray();
        QTest::newRow("gzip") << QByteArray("gzip") << gzip(answer()) << 5 << true << true << false << answer();
        QTest::newRow("GZIP, one byte at a time")
            << QByteArray(" GZIP ") << gzip(answer()) << 1 << true << true << false << answer();
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << gzip(answer()) << 64 << true << true << false << answer();
        QTest::newRow("deflate, zlib") << QByteArray("deflate") << compressed(answer(), MAX_WBITS) << 64 << true << true
                                       << false << answer();
        // Raw deflate has no header, yet it arrives under the same encoding name as the zlib form
        // above. The decoder has to tell the two apart from the data.
        QTest::newRow("deflate, raw") << QByteArray("deflate") << compressed(answer(), -MAX_WBITS) << 64 << true << true
                                      << false << answer();
        QTest::newRow("gzip at the cap") << QByteArray("gzip") << gzip(atCap) << 512 << true << true << false << atCap;
        QTest::newRow("gzip past the cap")
            << QByteArray("gzip") << gzip(pastCap) << 512 << false << false << true << QByteArray();
        QTest::newRow("gzip bomb in one piece")
            << QByteArray("gzip") << bomb << bomb.size() << false << false << true << QByteArray();
        // Twenty bytes cover the 10-byte gzip header and only the start of the data. Nothing in
        // them is wrong, so they are taken, and only complete() shows that the end is missing.
        QTest::newRow("gzip cut short") << QByteArray("gzip") << gzip(answer()).left(20) << 64 << true << false << false
                                        << QByteArray();
        QTest::newRow("gzip that is none")
            << QByteArray("gzip") << answer() << 64 << false << false << false << QByteArray();
        // Not undone: held as it came, and then no JSON.
        QTest::newRow("other encoding") << QByteArray("br") << gzip(answer()) << 64 << true << true << false
                                        << gzip(answer());
    }
    void bodies() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, wire);
        QFETCH(int, pieceSize);
        QFETCH(bool, taken);
        QFETCH(bool, complete);
        QFETCH(bool, exceeded);
        QFETCH(QByteArray, body);
        ContentDecoder decoder(encoding, kCap);
        bool allTaken = true;
        // The loop stops at the first refused piece, and mid() shortens the last one. For the
        // plain row the 45 bytes go in as six pieces of 7 and one of 3.
        for (int at = 0; at < wire.size() && allTaken; at += pieceSize)
            allTaken = decoder.feed(wire.mid(at, pieceSize));
        QCOMPARE(allTaken, taken);
        QCOMPARE(decoder.complete(), complete);
        QCOMPARE(decoder.exceeded(), exceeded);
        if (complete)
            QCOMPARE(decoder.body(), body);
        // Once refused, nothing more is taken.
        if (!taken)
            QVERIFY(!decoder.feed(QByteArray(" ")));
    }
};

QTEST_APPLESS_MAIN(ContentDecoderTest)
#include "tst_ContentDecoder.moc"
