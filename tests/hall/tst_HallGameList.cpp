// The hall's rows of the games in apkdb.xml, against the local service: they come with the
// newer-versions reply whatever becomes of it, a silent service included, and a row's QR button
// shows the code of the game's download address while the pointer is on it.
#include "ApkDbFile.h"
#include "HallWorld.h"
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "MorvLudoraEx.h"
#include "MorvQRCodeWidget.h"
#include "WindowWait.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {

const QString kLocal = QStringLiteral("com.kestrix.local.notes");

MorvApkInfo *record(const QString &package, int serverId, qint32 state) {
    auto *game = new MorvApkInfo;
    game->packagename = package;
    game->name = package.section(QLatin1Char('.'), -1);
    game->serverid = serverId;
    game->versioncode = 1;
    game->state = state;
    if (serverId != 0)
        game->serverSource = QStringLiteral("http://127.0.0.1:18080/apks/%1-1.apk").arg(package);
    return game;
}

QList<MorvQRCodeWidget *> qrCodesOf(const QWidget *row) {
    QList<MorvQRCodeWidget *> codes;
    for (QObject *child : row->children()) {
        if (auto *code = dynamic_cast<MorvQRCodeWidget *>(child))
            codes << code;
    }
    return codes;
}

} // namespace

class tst_HallGameList : public QObject {
    Q_OBJECT

    std::unique_ptr<HallWorld> m_world;
    std::unique_ptr<MorvLudoraEx> m_hall;

    QListWidget *list() const { return m_hall->findChild<QListWidget *>(QStringLiteral("gameListWidget")); }
    QPushButton *button(const QString &package, const char *name) const {
        MorvGameListItem *row = HallWorld::rowOf(*m_hall, package);
        return row ? row->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    }
    void writeGames(const QList<MorvApkInfo *> &games) {
        QString error;
        QVERIFY2(ApkDbFile::save(m_world->programDir() + QStringLiteral("/xml/apkdb.xml"), games, &error),
                 qPrintable(error));
        qDeleteAll(games);
    }
    int packageRequests() const {
        int count = 0;
        for (const QJsonObject &request : m_world->service().requestsTo(QStringLiteral("/api.php")))
            count += request.value(QStringLiteral("query")).toString().contains(QLatin1String("m=getPackageByIds"));
        return count;
    }

private slots:
    void initTestCase() {
        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
        m_world->writeSettings();
        // No emulator here: the runtime is present and the upgrade service is down.
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n"
                              // so the machine cannot start: its failure, which the hall would
                              // report, comes after the test
                              "[Morv_LaunchVm]\ndelay=600000\n");
    }
    void init() {
        QVERIFY(m_world->service().clearFaults());
        QVERIFY(m_world->service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0}));
        m_world->service().clearLog();
    }
    void cleanup() { m_hall.reset(); }
    void cleanupTestCase() { m_world.reset(); }

    void rowsComeWithTheFirstFailedReply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("status 500") << 500 << false << 0;
        QTest::newRow("page that is no JSON") << 200 << false << 0;
        QTest::newRow("connection dropped") << 0 << true << 0;
        // Takes the connection and answers long after the hall's time limit of 20 s.
        QTest::newRow("silent service") << 0 << false << 120000;
    }
    void rowsComeWithTheFirstFailedReply() {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(int, delayMs);
        writeGames({record(kRacer, 4, ApkState::Installed), record(kKingdom, 5, ApkState::UpdateAvailable),
                    record(kLocal, 0, ApkState::InstallFailed)});
        QVERIFY(m_world->service().setFault(QStringLiteral("/api.php"), {status, -1, delayMs, drop, 0}));
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        WAIT_VERIFY(packageRequests() > 0, kLong); // a dropped connection is tried twice
        WAIT_COMPARE(list()->count(), 3, 40000);
        // In file order, the last game on top, each as its state says.
        QCOMPARE(qobject_cast<MorvGameListItem *>(list()->itemWidget(list()->item(0)))->apkInfo()->packagename, kLocal);
        QCOMPARE(qobject_cast<MorvGameListItem *>(list()->itemWidget(list()->item(2)))->apkInfo()->packagename, kRacer);
        QCOMPARE(button(kRacer, "startBtn")->text(), QStringLiteral("开始游戏"));
        QVERIFY(!button(kRacer, "startBtn")->isHidden());
        QCOMPARE(button(kKingdom, "startBtn")->text(), QStringLiteral("更新游戏"));
        QVERIFY(!button(kKingdom, "startBtn")->isHidden());
        const auto *failed = HallWorld::rowOf(*m_hall, kLocal)->findChild<QLabel *>(QStringLiteral("lb_status"));
        QCOMPARE(failed->text(), QStringLiteral("安装错误"));
    }

    void qrCodeShowsOverTheRowWhileThePointerIsOnItsButton() {
        writeGames({record(kRacer, 4, ApkState::Installed), record(kLocal, 0, ApkState::Installed)});
        const int launches = m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size();
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        m_hall->closeGameStore();
        m_hall->show();
        QVERIFY(waitForExposed(m_hall.get()));
        WAIT_COMPARE(list()->count(), 2, kLong);
        // The start-up settles: with no emulator and none offered, the machine is started (and
        // fails later); the emulator box stays hidden.
        WAIT_VERIFY(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size() > launches, kLong);
        QVERIFY(!m_hall->findChild<QWidget *>(QStringLiteral("emuWidget"))->isVisible());
        QVERIFY(button(kLocal, "qrBtn")->isHidden()); // no download address
        QPushButton *qrButton = button(kRacer, "qrBtn");
        QVERIFY(qrButton->isVisible());
        MorvGameListItem *row = HallWorld::rowOf(*m_hall, kRacer);
        const QString address = row->apkInfo()->serverSource;
        // The platform's pointer of this process (offscreen): the window system's enter, leave and
        // move events follow it.
        const auto away = [row] { QTest::mouseMove(row, QPoint(200, 20)); };
        away();
        QVERIFY(qrCodesOf(row).isEmpty());

        QTest::mouseMove(qrButton, qrButton->rect().center());
        WAIT_COMPARE(qrCodesOf(row).size(), 1, kLong);
        MorvQRCodeWidget *code = qrCodesOf(row).at(0);
        WAIT_VERIFY(code->isVisible(), kLong);
        QCOMPARE(code->geometry(), QRect(0, 3, 95, 107));

        // What the window shows there: the white balloon, and in it the modules of the address.
        const QImage symbol = MorvQRCodeWidget::encode(address);
        QVERIFY(!symbol.isNull());
        const QImage shot = m_hall->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint balloon = code->mapTo(m_hall.get(), QPoint(0, 0));
        QCOMPARE(QColor(shot.pixel(balloon + QPoint(3, 6))), QColor(Qt::white));
        const int modules = symbol.width();
        int wrong = 0;
        for (int y = 0; y < modules; ++y) {
            for (int x = 0; x < modules; ++x) {
                const QPoint at =
                    balloon + QPoint(8 + (2 * x + 1) * 68 / (2 * modules), 19 + (2 * y + 1) * 68 / (2 * modules));
                const bool dark = qGray(shot.pixel(at)) < 128;
                wrong += dark != (QColor(symbol.pixel(x, y)) == Qt::black);
            }
        }
        QCOMPARE(wrong, 0);

        away();
        WAIT_VERIFY(!code->isVisible(), kLong);
        const QImage after = m_hall->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(QColor(after.pixel(balloon + QPoint(3, 6))) != QColor(Qt::white));
        QTest::mouseMove(qrButton, QPoint(3, 3));
        WAIT_VERIFY(code->isVisible(), kLong);
        QCOMPARE(qrCodesOf(row).size(), 1);
    }
};

QTEST_MAIN(tst_HallGameList)
#include "tst_HallGameList.moc"
