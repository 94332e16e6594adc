#pragma once
// The tests' wait for a condition: it looks at the condition again and again, keeping the
// thread's events flowing, until it holds or its limit has passed on the clock. Qt 5's QTRY_*
// add up their step per try instead, so a condition that takes time to look at (a screen grab,
// a pixel loop, a process or file probe) stretches them far beyond their limit; and once they
// fail they wait twice their limit again, so even a cheap one runs into the test's time limit
// and the log says "Timeout" instead of what failed. The tests use this wait alone.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtTest>

namespace TestWait {

// Pause between two looks, after the look itself.
constexpr int kStepMs = 50;

// True as soon as condition() holds; false once limitMs has passed on the clock. A look that
// begins before the limit is the last but one; one last look follows at the limit.
template <typename Condition> bool until(Condition condition, int limitMs) {
    const QDeadlineTimer deadline(limitMs, Qt::PreciseTimer);
    for (;;) {
        if (condition())
            return true;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        QTest::qWait(int(qMin<qint64>(kStepMs, left)));
    }
}

// What a wait that ran out says: what it waited for, and for how long.
inline QByteArray failure(const char *condition, const QString &detail, int limitMs, qint64 waitedMs) {
    QByteArray text = "waited " + QByteArray::number(waitedMs) + " ms (limit " + QByteArray::number(limitMs) +
                      " ms) for: " + condition;
    if (!detail.isEmpty())
        text += " -- " + detail.toUtf8();
    return text;
}

} // namespace TestWait

// The wait of WAIT_VERIFY and WAIT_VERIFY2; text is expr as the test wrote it.
#define TEST_WAIT_VERIFY_IMPL(expr, text, detail, limitMs)                                                             \
    do {                                                                                                               \
        QElapsedTimer waitClock_;                                                                                      \
        waitClock_.start();                                                                                            \
        if (!TestWait::until([&] { return bool(expr); }, (limitMs))) {                                                 \
            QTest::qFail(TestWait::failure(text, (detail), (limitMs), waitClock_.elapsed()).constData(), __FILE__,     \
                         __LINE__);                                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

// Waits until expr holds, at most limitMs; fails the test with what it waited for, and detail (a
// QString made only then, e.g. what the screen showed instead). Each names expr itself: passed on
// to another macro, it would come out with its macros expanded.
#define WAIT_VERIFY2(expr, detail, limitMs) TEST_WAIT_VERIFY_IMPL(expr, #expr, detail, limitMs)
#define WAIT_VERIFY(expr, limitMs) TEST_WAIT_VERIFY_IMPL(expr, #expr, QString(), limitMs)

// Waits until actual == expected, at most limitMs; fails the test with what it waited for and the
// values as QCOMPARE gives them.
#define WAIT_COMPARE(actual, expected, limitMs)                                                                        \
    do {                                                                                                               \
        QElapsedTimer waitClock_;                                                                                      \
        waitClock_.start();                                                                                            \
        if (!TestWait::until([&] { return bool((actual) == (expected)); }, (limitMs))) {                               \
            QTest::qWarn(                                                                                              \
                TestWait::failure(#actual " == " #expected, QString(), (limitMs), waitClock_.elapsed()).constData(),   \
                __FILE__, __LINE__);                                                                                   \
            QCOMPARE(actual, expected);                                                                                \
        }                                                                                                              \
    } while (false)
