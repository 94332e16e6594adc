// The QR-code balloon: the symbol libqrencode makes of the text's UTF-8 bytes, and how the
// balloon and the scaled code are painted.
#include "MorvQRCodeWidget.h"

#include <QImage>
#include <QtTest>

#include <qrencode.h>

namespace {
bool dark(const QImage &image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// A finder pattern with its corner module at (x0, y0): dark ring, light ring, dark 3 x 3.
bool isFinder(const QImage &image, int x0, int y0) {
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const int ring = qMin(qMin(x, y), qMin(6 - x, 6 - y));
            if (dark(image, x0 + x, y0 + y) != (ring != 1))
                return false;
        }
    return true;
}

QString url(int bytes) {
    const QString head = QStringLiteral("http://k.cn/");
    return head + QString(bytes - head.size(), QLatin1Char('a'));
}
} // namespace

class tst_MorvQRCodeWidget : public QObject {
    Q_OBJECT
private slots:
    // Version 1 holds 14 bytes at level M; the size follows the UTF-8 bytes, not the
    // characters.
    void symbolSize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modules");
        QTest::newRow("14 bytes") << url(14) << 21;
        QTest::newRow("15 bytes") << url(15) << 25;
        QTest::newRow("4 CJK + 2 ASCII = 14 bytes") << QStringLiteral("游戏下载ab") << 21;
        QTest::newRow("5 CJK = 15 bytes") << QStringLiteral("王者荣耀版") << 25;
        QTest::newRow("download address")
            << QStringLiteral("http://127.0.0.1:18080/files/apk/com.kestrix.racing_1_2.apk") << 33;
    }
    void symbolSize() {
        QFETCH(QString, text);
        QFETCH(int, modules);
        MorvQRCodeWidget widget(text, QSize(68, 68), nullptr);
        QVERIFY(widget.image());
        const QImage &image = *widget.image();
        QCOMPARE(image.format(), QImage::Format_Mono);
        QCOMPARE(image.size(), QSize(modules, modules));
        // Finder patterns in three corners, none in the fourth; no quiet zone around them.
        QVERIFY(isFinder(image, 0, 0));
        QVERIFY(isFinder(image, modules - 7, 0));
        QVERIFY(isFinder(image, 0, modules - 7));
        QVERIFY(!isFinder(image, modules - 7, modules - 7));
        // The timing patterns alternate between the finders.
        for (int i = 8; i < modules - 8; ++i) {
            QCOMPARE(dark(image, i, 6), i % 2 == 0);
            QCOMPARE(dark(image, 6, i), i % 2 == 0);
        }
    }

    // Module for module what libqrencode gives for the text's UTF-8 bytes.
    void modulesFromLibrary() {
        const QString text = QStringLiteral("http://127.0.0.1:18080/游戏/下载?id=7&c=1");
        MorvQRCodeWidget widget(text, QSize(68, 68), nullptr);
        QVERIFY(widget.image());
        const QByteArray bytes = text.toUtf8();
        QRcode *symbol = QRcode_encodeData(bytes.size(), reinterpret_cast<const unsigned char *>(bytes.constData()), 1,
                                           QR_ECLEVEL_M);
        QVERIFY(symbol);
        const int width = symbol->width;
        QCOMPARE(widget.image()->width(), width);
        int mismatches = 0;
        for (int y = 0; y < width; ++y)
            for (int x = 0; x < width; ++x)
                mismatches += dark(*widget.image(), x, y) != bool(symbol->data[y * width + x] & 1);
        QRcode_free(symbol);
        QCOMPARE(mismatches, 0);
    }

    void noSymbol_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("beyond version 40") << url(3000);
    }
    void noSymbol() {
        QFETCH(QString, text);
        MorvQRCodeWidget widget(text, QSize(68, 68), nullptr);
        QVERIFY(!widget.image());
        QCOMPARE(widget.codeSize(), QSize(68, 68));
    }

    // The list item's balloon: 95 x 107, body 85 x 107, pointer to (95, 53), code at (8, 19).
    void painting_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("code") << QStringLiteral("http://127.0.0.1:18080/files/apk/com.kestrix.racing_1_2.apk");
        QTest::newRow("empty balloon") << QString();
    }
    void painting() {
        QFETCH(QString, text);
        QWidget item;
        MorvQRCodeWidget widget(text, QSize(68, 68), &item);
        QCOMPARE(widget.parentWidget(), &item);
        QVERIFY(!widget.isWindow());
        widget.setGeometry(0, 3, 95, 107);
        QImage canvas(95, 107, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        widget.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRgb white = qRgba(255, 255, 255, 255);
        for (const QPoint &p : {QPoint(0, 0), QPoint(84, 0), QPoint(0, 106), QPoint(84, 106), QPoint(7, 18)})
            QCOMPARE(canvas.pixel(p), white);
        // The pointer: 10 wide at the body's edge, narrowing to the middle of the right side.
        QCOMPARE(canvas.pixel(86, 53), white);
        QCOMPARE(canvas.pixel(93, 53), white);
        QCOMPARE(canvas.pixel(86, 49), white);
        QCOMPARE(qAlpha(canvas.pixel(93, 49)), 0);
        QCOMPARE(qAlpha(canvas.pixel(90, 10)), 0);
        QCOMPARE(qAlpha(canvas.pixel(90, 100)), 0);
        const QImage *code = widget.image();
        if (!code) {
            for (int y = 0; y < 107; y += 3)
                for (int x = 0; x < 85; x += 3)
                    QCOMPARE(canvas.pixel(x, y), white);
            return;
        }
        // Each module's centre in the 68 x 68 square at (8, 19), unsmoothed.
        const int modules = code->width();
        for (int my = 0; my < modules; ++my)
            for (int mx = 0; mx < modules; ++mx) {
                const int x = 8 + (2 * mx + 1) * 68 / (2 * modules);
                const int y = 19 + (2 * my + 1) * 68 / (2 * modules);
                QCOMPARE(qGray(canvas.pixel(x, y)) < 128, dark(*code, mx, my));
            }
        QCOMPARE(canvas.pixel(8 + 68, 19), white);
        QCOMPARE(canvas.pixel(8, 19 + 68), white);
        QVERIFY(qGray(canvas.pixel(8, 19)) < 128); // the finder's corner
    }
};

QTEST_MAIN(tst_MorvQRCodeWidget)
#include "tst_MorvQRCodeWidget.moc"
