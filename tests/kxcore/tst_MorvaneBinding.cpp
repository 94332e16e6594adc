// The emulator access binding: resolving entry points, bounded buffer texts, event posting.
#include "MorvaneApi.h"
#include "MorvaneCallbackEvent.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>
#include <cstring>

namespace {
// Collects the posted emulator events.
class Receiver : public QObject {
public:
    // One record per posted event, copied out in event() because Qt deletes a posted event once it
    // is delivered. The data pointer is kept only so that tests can compare it; nothing here reads
    // through it.
    struct Seen {
        int eventType;
        int code;
        void *data;
        QString packageName;
    };
    QList<Seen> seen;

protected:
    // The type check has to come before the static_cast, since only an event of the registered
    // type is known to be a MorvaneCallbackEvent. Everything else goes on to QObject, so normal
    // event handling still works.
    bool event(QEvent *e) override {
        if (e->type() != MorvaneCallbackEvent::registeredType())
            return QObject::event(e);
        auto *m = static_cast<MorvaneCallbackEvent *>(e);
        seen.append({m->eventType, m->code, m->data, m->packageName});
        return true;
    }
};
} // namespace

// Tests MorvaneApi and the onMorvaneEvent callback without an event loop. An event posted by the
// callback waits in Qt's queue until the test calls sendPostedEvents, so each test decides when
// its Receiver sees it.
class tst_MorvaneBinding : public QObject {
    Q_OBJECT
private:
    TestSystemRoot m_root;

private slots:
    // Runs after each test and each data row, even when a check failed half way, so a receiver
    // local to one test does not stay registered for the next.
    void cleanup() { setMorvaneEventReceiver(nullptr); }

    // Covers buffers with and without a terminator. Eight 'a' in char[8] leave no room for a zero,
    // so the text must end at the array size and give 8 characters; "ab" in the same size ends at
    // its zero and gives 2. A null pointer gives an empty text even with a length of 4.
    void bufferTextStopsAtTheBufferEnd() {
        char full[8];
        std::memset(full, 'a', sizeof full);
        QCOMPARE(MorvaneApi::bufferText(full), QStringLiteral("aaaaaaaa"));
        char shortText[8] = "ab";
        QCOMPARE(MorvaneApi::bufferText(shortText), QStringLiteral("ab"));
        MorvanePackageInfo info;
        // Filling the whole struct leaves no zero in either field, so reading past packageName
        // would run into more 'x' and give more than 72 characters.
        std::memset(&info, 'x', sizeof info);
        QCOMPARE(MorvaneApi::bufferText(info.packageName).size(), 72);
        QCOMPARE(MorvaneApi::bufferText(info.label).size(), 192);
        QCOMPARE(MorvaneApi::bufferText(nullptr, 4), QString());
    }

    // After a failed load the wrapper calls must still be callable: with no entry point behind
    // them they answer false, and the reason is in errorString().
    void missingLibraryLeavesEverySlotEmpty() {
        MorvaneApi api;
        QVERIFY(!api.load(m_root.path() + "/libMorvane.so", onMorvaneEvent));
        QVERIFY(!api.isLoaded());
        QVERIFY(!api.errorString().isEmpty());
        QVERIFY(!api.Morv_ShutdownVm);
        QVERIFY(!api.emulatorInstalled());
        QVERIFY(!api.netFxInstalled());
        QVERIFY(!api.shutdownVm());
    }

    // A library lacking some entry points still loads. The absent ones stay null while the others
    // resolve, and the wrapper of an absent one answers false, so callers need no null check of
    // their own before using a wrapper.
    void missingEntryPointsCountAsNotInstalled() {
        MorvaneApi withoutInstalled;
        QVERIFY(withoutInstalled.load(PARTIAL_MORVANE, onMorvaneEvent));
        QVERIFY(withoutInstalled.Morv_ShutdownVm);
        QVERIFY(!withoutInstalled.Morv_EmulatorInstalled);
        QVERIFY(!withoutInstalled.emulatorInstalled());
        QVERIFY(!withoutInstalled.Morv_LaunchVm);

        MorvaneApi withoutShutdown;
        QVERIFY(withoutShutdown.load(PARTIAL_MORVANE_INSTALLED, onMorvaneEvent));
        QVERIFY(withoutShutdown.emulatorInstalled());
        QVERIFY(!withoutShutdown.shutdownVm());
    }

    // Takes the whole path: load() is given the callback, shutdownVm() leads to it being called,
    // and the resulting event reaches the receiver exactly once.
    void registeredCallbackPostsToTheReceiver() {
        Receiver receiver;
        setMorvaneEventReceiver(&receiver);
        MorvaneApi api;
        QVERIFY(api.load(PARTIAL_MORVANE, onMorvaneEvent));
        QVERIFY(api.shutdownVm());
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.seen.size(), 1);
        QCOMPARE(receiver.seen[0].eventType, int(morvane::ShutdownVmDone));
    }

    // Type 0 posts nothing, whatever its code. Type 5 depends on the code: with 0 the data is
    // copied as the package name and the pointer dropped, with 3 the pointer is passed on and the
    // name stays empty. An unknown type such as 42 is still posted.
    void callbackPostsEvents_data() {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("posted");
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<bool>("keepsData");
        QTest::newRow("init ok: nothing") << 0 << 0 << QByteArray() << 0 << QString() << false;
        QTest::newRow("init failure: logged only") << 0 << 7 << QByteArray() << 0 << QString() << false;
        QTest::newRow("launched: name copied") << 5 << 0 << QByteArray("com.kx.game") << 1 << "com.kx.game" << false;
        QTest::newRow("launch failed: context kept") << 5 << 3 << QByteArray("ctx") << 1 << QString() << true;
        QTest::newRow("installed: context kept") << 1 << 0 << QByteArray("ctx") << 1 << QString() << true;
        QTest::newRow("unknown type: posted") << 42 << 0 << QByteArray() << 1 << QString() << false;
    }
    void callbackPostsEvents() {
        QFETCH(int, eventType);
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        QFETCH(int, posted);
        QFETCH(QString, packageName);
        QFETCH(bool, keepsData);
        Receiver receiver;
        setMorvaneEventReceiver(&receiver);
        // A null QByteArray stands for a callback without data. For the others, data() detaches
        // from the stored row, so overwriting the bytes later changes only this test's copy.
        char *raw = data.isNull() ? nullptr : data.data();
        onMorvaneEvent(eventType, code, raw);
        // The library's buffer is gone once the callback returns.
        if (raw)
            std::memset(raw, 'z', size_t(data.size()));
        // Delivery comes after the overwrite on purpose: a name read only now would be eleven 'z'
        // instead of "com.kx.game".
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.seen.size(), posted);
        if (!posted)
            return;
        QCOMPARE(receiver.seen[0].eventType, eventType);
        QCOMPARE(receiver.seen[0].code, code);
        QCOMPARE(receiver.seen[0].packageName, packageName);
        // Compares addresses, not contents, because the bytes behind the pointer have been
        // overwritten by now.
        QCOMPARE(receiver.seen[0].data, keepsData ? static_cast<void *>(raw) : nullptr);
    }

    // The name is cut at 256 characters, so 1000 'p' arrive as 256 and a launch result cannot
    // bring in a text of unlimited length.
    void launchedNameIsBounded() {
        Receiver receiver;
        setMorvaneEventReceiver(&receiver);
        QByteArray longName(1000, 'p');
        onMorvaneEvent(morvane::LaunchAppDone, 0, longName.data());
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.seen.size(), 1);
        QCOMPARE(receiver.seen[0].packageName.size(), 256);
    }

    // Clearing the receiver takes effect for the next callback: the event is dropped, not held
    // back for a later receiver.
    void clearedReceiverGetsNothing() {
        Receiver receiver;
        setMorvaneEventReceiver(&receiver);
        setMorvaneEventReceiver(nullptr);
        onMorvaneEvent(morvane::ShakeDone, 0, nullptr);
        QCoreApplication::sendPostedEvents(&receiver);
        QVERIFY(receiver.seen.isEmpty());
    }

    // The callback may run on a thread other than the receiver's. The loop number travels as the
    // code, so a lost, doubled or swapped event shows up as a wrong count or a wrong code.
    void eventsFromAnotherThreadArriveInOrder() {
        Receiver receiver;
        setMorvaneEventReceiver(&receiver);
        QThread *thread = QThread::create([] {
            for (int i = 0; i < 50; ++i)
                onMorvaneEvent(morvane::GoBackDone, i, nullptr);
        });
        thread->start();
        // The worker must be finished before the queue is emptied; otherwise the single
        // sendPostedEvents call could run while some of the 50 events are still to be posted.
        QVERIFY(thread->wait(10000));
        delete thread;
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.seen.size(), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(receiver.seen[i].code, i);
    }
};

QTEST_GUILESS_MAIN(tst_MorvaneBinding)
#include "tst_MorvaneBinding.moc"
