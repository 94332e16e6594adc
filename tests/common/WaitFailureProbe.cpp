// A test whose waits run out on purpose, for tst_testsupport to read what its log says of them.
#include "TestWait.h"

#include <QtTest>

class WaitFailureProbe : public QObject {
    Q_OBJECT

private slots:
    void verify() {
        const QString seen = QStringLiteral("before");
        WAIT_VERIFY(seen == QStringLiteral("after"), 200);
    }
    void verifyWithDetail() {
        const QString seen = QStringLiteral("before");
        WAIT_VERIFY2(seen == QStringLiteral("after"), QStringLiteral("seen: ") + seen, 200);
    }
    void compare() {
        const QString seen = QStringLiteral("before");
        WAIT_COMPARE(seen, QStringLiteral("after"), 200);
    }
};

QTEST_GUILESS_MAIN(WaitFailureProbe)
#include "WaitFailureProbe.moc"
