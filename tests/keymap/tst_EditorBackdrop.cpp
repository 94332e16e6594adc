// The key-mapping editor's dim layer on an X server of the test's own, without and with a
// compositing manager: the screen in the editor's area shows the game beneath dimmed, never
// black. Without a compositor the game is a picture taken when the editor opened and again when
// it was laid out or its map cleared; with one the game shows live through the translucent editor. The probe waits
// for each colour as long as the screen needs, and the test judges what it saw.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {
const QColor kDimRed(75, 0, 0);
const QColor kDimBlue(0, 0, 75);

bool near(const QColor &seen, const QColor &expected) {
    const int tolerance = 12;
    return qAbs(seen.red() - expected.red()) <= tolerance && qAbs(seen.green() - expected.green()) <= tolerance &&
           qAbs(seen.blue() - expected.blue()) <= tolerance;
}

// An X server of the test's own, on a display number it picks itself.
class PrivateDisplay {
public:
    ~PrivateDisplay() {
        for (QProcess *p : {&m_compositor, &m_server}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
    bool start(QString *error) {
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(10000)) {
            *error = "Xvfb did not start";
            return false;
        }
        while (!m_server.canReadLine())
            if (!m_server.waitForReadyRead(20000)) {
                *error = "Xvfb named no display";
                return false;
            }
        m_display = ":" + QString::fromLatin1(m_server.readLine().trimmed());
        return true;
    }
    bool startCompositor(QString *error) {
        m_compositor.setProcessEnvironment(environment());
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        if (!m_compositor.waitForStarted(10000)) {
            *error = "xcompmgr did not start";
            return false;
        }
        return true;
    }
    void stopCompositor() {
        m_compositor.terminate();
        if (!m_compositor.waitForFinished(5000))
            m_compositor.kill();
        m_compositor.waitForFinished(5000);
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.remove("QT_QPA_PLATFORM");
        env.remove("XAUTHORITY");
        return env;
    }

private:
    QProcess m_server;
    QProcess m_compositor;
    QString m_display;
};
} // namespace

class tst_EditorBackdrop : public QObject {
    Q_OBJECT
private slots:
    void gameShowsBeneathTheEditor_data() {
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<QColor>("changed"); // after the window beneath turned blue
        QTest::newRow("no compositor: a picture") << false << kDimRed;
        QTest::newRow("xcompmgr: translucent") << true << kDimBlue;
    }
    void gameShowsBeneathTheEditor() {
        QFETCH(bool, compositor);
        QFETCH(QColor, changed);
        for (const char *program : {"Xvfb", "xcompmgr"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                QSKIP(qPrintable(QString("%1 is not installed (tools/install-deps.sh)").arg(program)));
        PrivateDisplay display;
        QString error;
        QVERIFY2(display.start(&error), qPrintable(error));
        if (compositor)
            QVERIFY2(display.startCompositor(&error), qPrintable(error));

        QProcess probe;
        probe.setProcessEnvironment(display.environment());
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(KEYMAP_BACKDROP_PROBE), {compositor ? "compositor" : "plain"});
        QVERIFY(probe.waitForFinished(240000));
        QCOMPARE(probe.exitCode(), 0);
        QMap<QString, QColor> seen;
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 4)
                seen.insert(parts[0], QColor(parts[1].toInt(), parts[2].toInt(), parts[3].toInt()));
        }
        QCOMPARE(seen.keys(), QStringList({"changed", "cleared", "open", "relaid"}));
        QVERIFY2(near(seen["open"], kDimRed), qPrintable(seen["open"].name()));
        QVERIFY2(near(seen["changed"], changed), qPrintable(seen["changed"].name()));
        QVERIFY2(near(seen["relaid"], kDimBlue), qPrintable(seen["relaid"].name()));
        QVERIFY2(near(seen["cleared"], kDimRed), qPrintable(seen["cleared"].name()));
    }

    // A compositing manager that stops or starts while the editor is open: the game still shows
    // dimmed beneath it, never black, and live once a compositor runs.
    void followsTheCompositor_data() {
        QTest::addColumn<bool>("compositorAtOpen");
        QTest::addColumn<QColor>("live"); // after the window beneath turned blue again
        QTest::newRow("compositor stops") << true << kDimRed;
        QTest::newRow("compositor starts") << false << kDimBlue;
    }
    void followsTheCompositor() {
        QFETCH(bool, compositorAtOpen);
        QFETCH(QColor, live);
        for (const char *program : {"Xvfb", "xcompmgr"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                QSKIP(qPrintable(QString("%1 is not installed (tools/install-deps.sh)").arg(program)));
        PrivateDisplay display;
        QString error;
        QVERIFY2(display.start(&error), qPrintable(error));
        if (compositorAtOpen)
            QVERIFY2(display.startCompositor(&error), qPrintable(error));

        QProcess probe;
        probe.setProcessEnvironment(display.environment());
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(KEYMAP_BACKDROP_PROBE), {compositorAtOpen ? "compositor" : "plain", "switch"});
        QMap<QString, QColor> seen;
        bool ready = false;
        while (probe.waitForReadyRead(60000) || probe.canReadLine()) {
            while (probe.canReadLine()) {
                const QList<QByteArray> parts = probe.readLine().trimmed().split(' ');
                if (parts.size() == 4)
                    seen.insert(parts[0], QColor(parts[1].toInt(), parts[2].toInt(), parts[3].toInt()));
                if (parts.value(0) == "ready")
                    ready = true;
            }
            if (ready)
                break;
        }
        QVERIFY(ready);
        if (compositorAtOpen)
            display.stopCompositor();
        else
            QVERIFY2(display.startCompositor(&error), qPrintable(error));
        probe.write("go\n");
        QVERIFY(probe.waitForFinished(240000));
        QCOMPARE(probe.exitCode(), 0);
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 4)
                seen.insert(parts[0], QColor(parts[1].toInt(), parts[2].toInt(), parts[3].toInt()));
        }
        // Red beneath when the compositor changed (the probe's last colour before the switch).
        QVERIFY2(near(seen["switched"], kDimRed), qPrintable(seen["switched"].name()));
        QVERIFY2(near(seen["live"], live), qPrintable(seen["live"].name()));
    }
};

QTEST_GUILESS_MAIN(tst_EditorBackdrop)
#include "tst_EditorBackdrop.moc"
