// The edition's building blocks on their own: the key-map reader, bounded text fields, the
// shared state under concurrent writers and with numbers out of range, and the operation
// queue's order.
#include "EditionState.h"
#include "KeyMapReader.h"
#include "OperationQueue.h"
#include "PackageInfoRecord.h"
#include "TestWait.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

// Checks four building blocks without a display or a running VM. The key-map, text-copy and number
// tests take their rows from a matching _data function, which QtTest runs first. The state tests
// share nothing with each other: each makes its own temporary directory, and data passes between
// handles only through the state.json in it. The queue test collects what the queue's callback
// reports and compares order, codes and thread once the queue is gone.
class TestMorvaneCore : public QObject {
    Q_OBJECT
private slots:
    void keyMapLines_data();
    void keyMapLines();
    void keyMapSkipsHeaderAndShootingFlag();
    void copyTextCutsAtCharacters_data();
    void copyTextCutsAtCharacters();
    void stateSurvivesConcurrentWriters();
    void damagedStateIsKeptAside();
    void numbersOutOfRangeReadAsInvalid_data();
    void numbersOutOfRangeReadAsInvalid();
    void queueRunsByDueTimeAndCancelsOnce();
};

void TestMorvaneCore::keyMapLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QPoint>("position");
    // Each row gives one line of a map and the binding it must become. An empty key or direction
    // and a position of (-1, -1) mean the line carries no such value.
    QTest::newRow("tap") << QByteArray("J = Tap (75,55)") << int(KeyBinding::Tap) << "J"
                         << "" << QPoint(75, 55);
    QTest::newRow("tap lower case") << QByteArray("k = tap (10,20)") << int(KeyBinding::Tap) << "k"
                                    << "" << QPoint(10, 20);
    QTest::newRow("pad") << QByteArray("A = SwipeHold Left (30,70,6)") << int(KeyBinding::SwipeHold) << "A"
                         << "Left" << QPoint(30, 70);
    QTest::newRow("swipe") << QByteArray("Q = Swipe Down") << int(KeyBinding::Swipe) << "Q"
                           << "Down" << QPoint(-1, -1);
    // A tilt's direction comes from the signs in its first pair of numbers: (0,-10), with a
    // negative second number, reads as Left, and (10,0), with a positive first one, as Up. The
    // pair is not a screen point, so the position stays (-1, -1).
    QTest::newRow("tilt left") << QByteArray("Z = Tilt Absolute (0,-10) Return") << int(KeyBinding::Tilt) << "Z"
                               << "Left" << QPoint(-1, -1);
    QTest::newRow("tilt up") << QByteArray("X = Tilt Absolute (10,0) Return") << int(KeyBinding::Tilt) << "X"
                             << "Up" << QPoint(-1, -1);
    // Bound to mouse input rather than a key, the same Tap form changes its kind: MouseMove gives
    // AimCross and LeftClick gives Fire, both with an empty key.
    QTest::newRow("aim") << QByteArray("MouseMove =  Tap (60,50)") << int(KeyBinding::AimCross) << ""
                         << "" << QPoint(60, 50);
    QTest::newRow("fire") << QByteArray("LeftClick =  Tap (85,75)") << int(KeyBinding::Fire) << ""
                          << "" << QPoint(85, 75);
    QTest::newRow("spaces in key") << QByteArray("Space  = Tap ( 90 , 45 )") << int(KeyBinding::Tap) << "Space"
                                   << "" << QPoint(90, 45);
}

void TestMorvaneCore::keyMapLines() {
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(QString, direction);
    QFETCH(QPoint, position);
    // The header ends in CRLF and the tested line in a bare LF, so both line endings must work
    // within one map.
    const KeyMap map = KeyMapReader::parse("[Keys]\r\n" + line + "\n");
    QCOMPARE(map.bindings.size(), 1);
    const KeyBinding b = map.bindings.first();
    QCOMPARE(int(b.kind), kind);
    QCOMPARE(b.key, key);
    QCOMPARE(b.direction, direction);
    QCOMPARE(b.position, position);
}

void TestMorvaneCore::keyMapSkipsHeaderAndShootingFlag() {
    const KeyMap map = KeyMapReader::parse("# ALWAYS_SEND_UNMAPPED_KEY\r\n# ENABLE_SHOOTING_MODE\r\n\r\n[Origin]\r\n"
                                           "Author = tapper\r\nOrigin = 5.0\r\n\r\n[Keys]\r\n"
                                           "ShootSensitivity =  LowHighThreshold (50,150,30)\nK = Tap (50\n"
                                           "L = Tap (1,2)\n");
    // The flag is set from a line starting with #, so such lines cannot simply be dropped as
    // comments.
    QVERIFY(map.shootingMode);
    QCOMPARE(map.bindings.size(), 1); // the author line, the sensitivity and the broken tap are skipped
    QCOMPARE(map.bindings.first().key, QStringLiteral("L"));
    // A file that cannot be opened gives an empty map.
    QVERIFY(KeyMapReader::read(QStringLiteral("/nonexistent/x.cfg")).bindings.isEmpty());
}

void TestMorvaneCore::copyTextCutsAtCharacters_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("whole");
    QTest::newRow("fits") << QByteArray("abc") << 4 << QByteArray("abc") << true;
    QTest::newRow("ascii cut") << QByteArray("abcdef") << 4 << QByteArray("abc") << false;
    // Each of these characters takes three bytes in UTF-8. Capacity 5 leaves four for text after
    // the terminating zero, which would split the second character, so only the first is kept.
    QTest::newRow("inside a character") << QString::fromUtf8("游戏").toUtf8() << 5 << QString::fromUtf8("游").toUtf8()
                                        << false;
    // Two characters of three bytes plus the terminating zero fill the 7 bytes exactly.
    QTest::newRow("exact characters") << QString::fromUtf8("游戏").toUtf8() << 7 << QString::fromUtf8("游戏").toUtf8()
                                      << true;
    // The only byte goes to the terminating zero, so the result is empty and reported as cut.
    QTest::newRow("one byte") << QByteArray("x") << 1 << QByteArray() << false;
}

void TestMorvaneCore::copyTextCutsAtCharacters() {
    QFETCH(QByteArray, text);
    QFETCH(int, capacity);
    QFETCH(QByteArray, expected);
    QFETCH(bool, whole);
    // The four extra # bytes lie past the stated capacity and must come back untouched, which
    // shows that nothing is written beyond it.
    QByteArray buffer(capacity + 4, '#');
    QCOMPARE(PackageInfoRecord::copyText(buffer.data(), capacity, text), whole);
    QCOMPARE(QByteArray(buffer.constData()), expected);
    QCOMPARE(buffer.mid(capacity), QByteArray(4, '#'));
}

void TestMorvaneCore::stateSurvivesConcurrentWriters() {
    QTemporaryDir dir;
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        // The writer's number is captured by value, since the loop goes on changing t while the
        // threads run.
        writers.emplace_back([&dir, t] {
            EditionState state(dir.path()); // each writer its own handle, as separate processes have
            for (int i = 0; i < 40; ++i)
                state.update([&](EditionStateData &d) {
                    // Every key is unique (p0.n0 to p5.n39), so 6 writers times 40 updates must
                    // leave 240 packages; an update that overwrote another's would leave fewer.
                    d.packages.insert(QStringLiteral("p%1.n%2").arg(t).arg(i), InstalledPackage());
                    // Depends on the value read before it, so a lost update also shows here. From
                    // the default 35000 the sum reaches 35240, well below the wrap at 65536.
                    d.volume = (d.volume + 1) % 65536;
                });
        });
    }
    for (std::thread &w : writers)
        w.join();
    const EditionStateData d = EditionState(dir.path()).read();
    QCOMPARE(d.packages.size(), 240);
    QCOMPARE(d.volume, 35000 + 240);
}

void TestMorvaneCore::damagedStateIsKeptAside() {
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("state.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{\"netFx\": tr");
    broken.close();
    EditionState state(dir.path());
    // The cut-off JSON reads as defaults, and the update after it must still succeed.
    QCOMPARE(state.read().volume, 35000);
    QVERIFY(state.update([](EditionStateData &d) { d.netFx = true; }));
    QVERIFY(state.read().netFx);
    QFile kept(dir.filePath(QStringLiteral("state.json.bad")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"netFx\": tr"));
}

void TestMorvaneCore::numbersOutOfRangeReadAsInvalid_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::newRow("too large for any integer") << QByteArray("1e300");
    // This is 2 to the power of 64, which would wrap to 0 in an unsigned 64-bit integer. The
    // volume check tells that apart from the default, 35000.
    QTest::newRow("just past 64 bits") << QByteArray("18446744073709551616");
    QTest::newRow("negative") << QByteArray("-5");
    QTest::newRow("fraction") << QByteArray("12.5");
    QTest::newRow("text") << QByteArray("\"12\"");
}

// A number a field cannot hold reads as that field's default, never as a wrapped value.
void TestMorvaneCore::numbersOutOfRangeReadAsInvalid() {
    QFETCH(QByteArray, number);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("state.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The same number goes into four fields at once. The package and its label must survive, so a
    // bad number costs only its own field.
    file.write("{\"frontendPid\": " + number + ", \"volume\": " + number +
               ", \"packages\": {\"com.example.a\": {\"versionCode\": " + number + ", \"orientation\": " + number +
               ", \"label\": \"A\"}}}");
    file.close();
    const EditionStateData d = EditionState(dir.path()).read();
    QCOMPARE(d.frontendPid, 0);
    QCOMPARE(d.volume, 35000);
    QCOMPARE(d.packages.size(), 1);
    QCOMPARE(d.packages.first().label, QStringLiteral("A"));
    QCOMPARE(d.packages.first().versionCode, 0u);
    QCOMPARE(d.packages.first().orientation, -1);
}

void TestMorvaneCore::queueRunsByDueTimeAndCancelsOnce() {
    QMutex mutex;
    QStringList order;
    QList<int> codes;
    std::thread::id worker;
    {
        // The callback runs on the queue's thread, hence the mutex. The lists it fills are
        // declared outside this block so that they outlive the queue.
        OperationQueue queue([&](int, int code, char *, const QString &entry) {
            QMutexLocker lock(&mutex);
            order << entry;
            codes << code;
            worker = std::this_thread::get_id();
        });
        auto op = [](int code) { return [code] { return Completion::of(code); }; };
        // Posted first but due last. It is marked as bound to the VM, so the cancel operation, due
        // at 100, ends it long before 5000: it reports -5 instead of its own 0, and exactly once.
        queue.post(QStringLiteral("late"), 1, nullptr, 5000, true, op(0));
        queue.post(QStringLiteral("first"), 1, nullptr, 0, false, op(0));
        // Also bound to the VM, but it has already run when the cancellation comes, so it keeps
        // its code 0. Having the same delay as the one before, it follows in posting order.
        queue.post(QStringLiteral("second"), 1, nullptr, 0, true, op(0));
        // Cancels from inside a running operation, so cancelVmBound must not wait for the
        // operation that calls it. The cancelled entry is reported before this one's own
        // completion, which puts "late" ahead of "cancel".
        queue.post(QStringLiteral("cancel"), 4, nullptr, 100, false, [&queue] {
            queue.cancelVmBound(-5);
            return Completion::of(0);
        });
        WAIT_COMPARE(order.size(), 4, 5000);
    }
    QCOMPARE(order, (QStringList{"first", "second", "late", "cancel"}));
    QCOMPARE(codes, (QList<int>{0, 0, -5, 0}));
    QVERIFY(worker != std::this_thread::get_id());
}

QTEST_GUILESS_MAIN(TestMorvaneCore)
#include "tst_morvane_core.moc"
