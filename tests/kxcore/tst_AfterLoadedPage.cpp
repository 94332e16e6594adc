// The start-up hand-off after a web view has shown its loaded page: when the job runs, and that
// it runs once.
#include "AfterLoadedPage.h"
#include "TestWait.h"

#include <QPointer>
#include <QWebView>
#include <QtTest>

namespace {
// Counts its paints, and those that came after its load ended.
class PaintCountingView : public QWebView {
public:
    PaintCountingView() {
        connect(this, &QWebView::loadFinished, this, [this] { loadEnded = true; });
    }
    int paints = 0;
    int paintsAfterLoad = 0;
    bool loadEnded = false;

protected:
    void paintEvent(QPaintEvent *event) override {
        QWebView::paintEvent(event);
        ++paints;
        if (loadEnded)
            ++paintsAfterLoad;
    }
};

const char kPage[] = "<html><body style=\"background:#303646\">page</body></html>";
} // namespace

class tst_AfterLoadedPage : public QObject {
    Q_OBJECT
private slots:
    void runsOnceAfterTheLoadedPage_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QString>("pageAtRun");
        // Limits far beyond the test's waits, but in the row that takes the limit: a job that
        // runs took no limit.
        const int never = 3600000;
        QTest::newRow("never shown: at once") << "wait load" << never << true << "not painted";
        QTest::newRow("shown, no frame yet: at once") << "show wait load" << never << true << "not painted";
        QTest::newRow("shown and painted, then loaded: after the page's paint")
            << "show paint wait load" << never << false << "painted";
        QTest::newRow("loaded and painted before: at once") << "show load paint wait" << never << true << "painted";
        QTest::newRow("load failed: soon") << "show paint wait fail" << never << false << "either";
        QTest::newRow("page never loads: after the limit") << "show paint wait" << 100 << false << "not painted";
    }
    void runsOnceAfterTheLoadedPage() {
        QFETCH(QString, steps);
        QFETCH(int, limitMs);
        QFETCH(bool, atOnce);
        QFETCH(QString, pageAtRun);
        PaintCountingView view;
        view.resize(200, 120);
        QPointer<AfterLoadedPage> handOff = new AfterLoadedPage(&view);
        int runs = 0;
        int paintsAfterLoadAtRun = -1;
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("show")) {
                view.show();
            } else if (step == QLatin1String("paint")) {
                // Beyond the limits a slow machine needs.
                WAIT_VERIFY(view.paints > 0 && (!view.loadEnded || view.paintsAfterLoad > 0), 120000);
            } else if (step == QLatin1String("load")) {
                view.setHtml(QString::fromLatin1(kPage));
                WAIT_VERIFY(view.loadEnded, 120000);
            } else if (step == QLatin1String("fail")) {
                // No such file: the load ends and fails.
                view.load(QUrl::fromLocalFile(QDir::temp()
                                                  .filePath(QStringLiteral("no-such-page-%1.html"))
                                                  .arg(QCoreApplication::applicationPid())));
            } else if (step == QLatin1String("wait")) {
                handOff->whenShown(limitMs, [&] {
                    ++runs;
                    paintsAfterLoadAtRun = view.paintsAfterLoad;
                });
                QCOMPARE(runs, atOnce ? 1 : 0);
            }
        }
        WAIT_COMPARE(runs, 1, 120000);
        if (pageAtRun != QLatin1String("either"))
            QCOMPARE(paintsAfterLoadAtRun > 0, pageAtRun == QLatin1String("painted"));
        // Gone once it ran: later pages and frames run nothing.
        WAIT_VERIFY(!handOff, 5000);
        view.show();
        view.setHtml(QString::fromLatin1(kPage));
        WAIT_VERIFY(view.paintsAfterLoad > 0, 120000);
        view.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(tst_AfterLoadedPage)
#include "tst_AfterLoadedPage.moc"
