// The uninstaller's window in this process, driven headless through its skin: the reason page,
// the checks before a start, a whole removal with the feedback request and the progress page,
// a failing emulator uninstaller and a second start, and the ways the window closes.
#include "UninstallFixture.h"
#include "WindowWait.h"

#include "TestEnvironment.h"

#include "CCircleProgressUI.h"
#include "CUninstallFrameWnd.h"
#include "UninstallerTexts.h"

#include <Collector.h>
#include <skin/Button.h>
#include <win/Shell.h>
#include <win/SystemRoot.h>
#include <win/WindowDirectory.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace UninstallFixture;

namespace {

// Click points in window coordinates for the 720 by 420 window. The skin's controls are reached by
// position, so a change of layout moves these points too. opening() also samples the pixel at
// kUninstallButton, which must therefore lie on the button's coloured face.
const QPoint kUninstallButton(543, 368);
const QPoint kCancelButton(640, 368);
const QPoint kTitleClose(705, 13);
const QPoint kTitleMinimize(675, 13);

// Closes every message box with its OK button and records what it said.
class MessageBoxAnswerer : public QObject {
public:
    // What a box showed, copied while it is still open, so that a test can read it after the box
    // is gone.
    struct Box {
        QString caption;
        QString text;
        // True if the box's parent is the window given to the answerer.
        bool owned = false;
        int width = 0;
        int captionWidth = 0; // the caption in the box's font
    };

    // Create the answerer before the click that opens a box. A modal box runs its own event loop
    // inside the call that opened it, and this timer is what gets the call to return.
    explicit MessageBoxAnswerer(QWidget *owner) : m_owner(owner) {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::look);
        m_timer.start(5);
    }

    QList<Box> boxes;
    // Runs while a box is open, before it is answered.
    std::function<void()> whileOpen;

private:
    // Answers at most one box per tick and then returns: the click may destroy widgets whose
    // pointers are still in the list being walked.
    void look() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            boxes << Box{box->windowTitle(), box->text(), box->parentWidget() == m_owner, box->width(),
                         QFontMetrics(box->font()).horizontalAdvance(box->windowTitle())};
            if (whileOpen)
                whileOpen();
            // The record and the callback come before this click, because afterwards the box may
            // no longer exist. The box needs a standard OK button, since button() returns null
            // without one.
            box->button(QMessageBox::Ok)->click();
            return;
        }
    }

    QWidget *m_owner;
    QTimer m_timer;
};

// The control must exist in the skin, as the result of findControl is used unchecked.
bool shown(skin::SkinWindow *w, const char *name) {
    return w->findControl(QLatin1String(name))->isShown();
}

// Lists direct entries only, hidden and system ones included, so that a leftover dot file counts.
// A folder that does not exist also gives an empty list.
QStringList entriesBelow(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase() once at
// the start and init() and cleanup() around every test and every data row. Each test therefore
// begins with a fresh installation and no window, while the service is shared by them all.
class TestUninstallWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opening();
    void reasonsAreOneChoice();
    void refusals_data();
    void refusals();
    void wholeRemoval();
    void closingAfterTheRemoval_data();
    void closingAfterTheRemoval();
    void failingEmulatorUninstallerAndASecondStart();
    void closingOnTheReasonPage_data();
    void closingOnTheReasonPage();
    void minimize();
    void progressPageCentredOnTheRing();

private:
    std::unique_ptr<CUninstallFrameWnd> open(const QString &programPath = {});
    void click(const QPoint &point) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, point); }
    void chooseReason(int index);

    // Declared before the root and the window, so it is destroyed after both of them.
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<TestSystemRoot> m_root;
    Installation m_installation;
    std::unique_ptr<CUninstallFrameWnd> m_window;
};

// The order matters: the service has a host to hand out only once it runs, and the root carrying
// that host must be in place before the collector starts.
void TestUninstallWindow::initTestCase() {
    m_service = std::make_unique<LocalService>(QString(), QStringLiteral(KX_SOURCE_DIR "/config/deployment.ini"));
    QVERIFY(m_service->start());
    // The collector reads its host once: it reports to this service for the whole test.
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
    collectorStart(CollectorHost::Uninstall);
    collectorSetSource("77");
}

// Builds a new root with the product and the edition installed in it. The new root is constructed
// before the assignment destroys the previous one, so both exist for a moment.
void TestUninstallWindow::init() {
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
    QString error;
    QVERIFY2(installProduct(win::driveRoot(QLatin1Char('D')) + QStringLiteral("/Kestrix Games"), "uninstaller",
                            &m_installation, &error),
             qPrintable(error));
    QVERIFY2(installEdition(&error), qPrintable(error));
    // The service outlives the single test. Without this, requests of an earlier test would count
    // in the exact comparisons of feedback and events.
    m_service->clearLog();
}

void TestUninstallWindow::cleanup() {
    // Also runs when a check has failed and left the test early, so no window lives on into the
    // next init(), which replaces the root.
    m_window.reset();
}

// Shows a window that takes itself to be started from programPath; an empty path means the
// installed uninstaller. Returns null if the window cannot be created, with the reason written to
// the test log.
std::unique_ptr<CUninstallFrameWnd> TestUninstallWindow::open(const QString &programPath) {
    UninstallEnvironment environment;
    environment.programPath = programPath.isEmpty() ? m_installation.uninstaller : programPath;
    // One millisecond per step, so that a whole removal does not hold up the test.
    environment.progressStepMs = 1;
    environment.isProcessRunning = runsInThisRoot;
    auto window = std::make_unique<CUninstallFrameWnd>(environment);
    if (!window->create(UninstallerTexts::caption())) {
        qWarning("uninstaller window: %s", qPrintable(window->error()));
        return nullptr;
    }
    window->show();
    return window;
}

// The options are named by their index, "0", "1" and so on. The click goes to the middle of the
// option's rectangle, so the choice passes through the window's own mouse handling.
void TestUninstallWindow::chooseReason(int index) {
    const skin::Control *option = m_window->findControl(QString::number(index));
    click(option->pos().center());
}

void TestUninstallWindow::opening() {
    m_window = open();
    QVERIFY(m_window);
    QCOMPARE(m_window->size(), QSize(720, 420));
    QVERIFY(shown(m_window.get(), "page_quick_setup"));
    QVERIFY(!shown(m_window.get(), "page_quick_1"));
    QVERIFY(!shown(m_window.get(), "page_ok"));
    QCOMPARE(m_window->SelectedReasonText(), QString());
    // The same lookup by title and class later yields the handle to which WM_CLOSE is sent.
    QVERIFY(win::WindowDirectory::findByTitle(UninstallerTexts::caption(), QStringLiteral("UnstallMainWnd")));
    // The ring already has its place although its page is still hidden.
    QCOMPARE(m_window->findControl<skin::CCircleProgressUI>(QStringLiteral("CirPress"))->drawingRect(),
             QRect(445, 80, 190, 190));
    QCOMPARE(m_window->programFolder(), m_installation.programFolder);
    // The skin's pictures are there: the left strip, the panel and the uninstall button.
    const QImage shot = m_window->grab().toImage();
    // Lightness runs from 0 to 255. The wide limits tell a dark strip from a light panel without
    // depending on exact colours.
    QVERIFY(shot.pixelColor(60, 300).lightness() < 80);
    QVERIFY(shot.pixelColor(400, 120).lightness() > 180);
    QVERIFY(shot.pixelColor(kUninstallButton).red() > 200 && shot.pixelColor(kUninstallButton).blue() < 150);
}

void TestUninstallWindow::reasonsAreOneChoice() {
    m_window = open();
    chooseReason(0);
    QCOMPARE(m_window->SelectedReasonText(), QStringLiteral("助手出了问题，我要重装！"));
    chooseReason(3);
    QCOMPARE(m_window->SelectedReasonText(), QStringLiteral("不懂怎么使用助手"));
    // Choosing 3 has cleared 0, which was not clicked again.
    QVERIFY(!m_window->findControl<skin::Option>(QStringLiteral("0"))->isSelected());
    // A second click on the chosen option must not switch it off.
    chooseReason(3);
    QCOMPARE(m_window->SelectedReasonText(), QStringLiteral("不懂怎么使用助手"));
}

// Each row breaks one condition only: the rows after the first choose a valid reason, so the
// expected refusal has a single cause.
void TestUninstallWindow::refusals_data() {
    QTest::addColumn<int>("reason"); // -1: none chosen
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("copiedElsewhere");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no reason") << -1 << QString() << false << UninstallerTexts::noReasonChosen();
    QTest::newRow("KX running") << 2 << "KX.exe" << false << UninstallerTexts::productRunning();
    QTest::newRow("updater running") << 4 << "KX_Update.exe" << false << UninstallerTexts::productUpgrading();
    QTest::newRow("copied out of the program folder") << 1 << QString() << true << UninstallerTexts::wrongFolder();
}

void TestUninstallWindow::refusals() {
    QFETCH(int, reason);
    QFETCH(QString, running);
    QFETCH(bool, copiedElsewhere);
    QFETCH(QString, refusal);
    // Held until the end of the test, so the process is still running when the button is clicked.
    std::unique_ptr<NamedProcess> process;
    if (!running.isEmpty())
        process = std::make_unique<NamedProcess>(running);
    QString copy;
    if (copiedElsewhere) {
        // The copy keeps the file name, so its folder is what differs from the installed
        // uninstaller.
        copy = win::shellFolder(win::ShellFolder::Desktop) + QStringLiteral("/Uninstall.exe");
        QVERIFY(QFile::copy(m_installation.uninstaller, copy));
    }
    // For the other rows copy is empty, and open() falls back to the installed uninstaller.
    m_window = open(copy);
    if (reason >= 0)
        chooseReason(reason);
    MessageBoxAnswerer answerer(m_window.get());
    click(kUninstallButton);
    // Checked without waiting: a refusal opens and is answered inside the click.
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().caption, QStringLiteral("Kestrix助手卸载向导"));
    QCOMPARE(answerer.boxes.first().text, refusal);
    QVERIFY(answerer.boxes.first().owned);
    // A window manager's frame shows the whole caption beside its icon and buttons.
    QVERIFY2(answerer.boxes.first().width >= answerer.boxes.first().captionWidth + 160,
             qPrintable(QString::number(answerer.boxes.first().width)));
    QVERIFY(shown(m_window.get(), "page_quick_setup"));
    QVERIFY(!shown(m_window.get(), "page_quick_1"));
    // If a removal had started by mistake, it would be finished after this. Otherwise the checks
    // below could pass merely because they came too early.
    m_window->waitForWorkers();
    QVERIFY(!m_window->removalDone());
    QCOMPARE(startMenuLinks().size(), 2);
    QVERIFY(QFileInfo::exists(m_installation.programFolder + QStringLiteral("/KX.exe")));
    QVERIFY(editionInstalled());
}

void TestUninstallWindow::wholeRemoval() {
    m_window = open();
    chooseReason(4);
    click(kUninstallButton);
    QVERIFY(!shown(m_window.get(), "page_quick_setup"));
    QVERIFY(shown(m_window.get(), "page_quick_1"));

    // Nothing closes the window while the removal runs.
    click(kTitleClose);
    // close() returns false when the window ignores the close event. Together with the title
    // button above and the message below, this covers three ways to close.
    QVERIFY(!m_window->close());
    const win::WindowHandle handle =
        win::WindowDirectory::findByTitle(UninstallerTexts::caption(), QStringLiteral("UnstallMainWnd"));
    win::WindowDirectory::send(handle, win::WM_CLOSE, 0, 0, 1000);
    QVERIFY(m_window->isVisible());
    QVERIFY(shown(m_window.get(), "page_quick_1"));

    WAIT_VERIFY(shown(m_window.get(), "page_ok"), 30000);
    QVERIFY(!shown(m_window.get(), "page_quick_1"));
    QVERIFY(m_window->removalDone());
    auto *circle = m_window->findControl<skin::CCircleProgressUI>(QStringLiteral("CirPress"));
    // A finished removal leaves the ring at 99, not 100. In the picture checked next, the source
    // gives left, top, right and bottom: frames are 66 - 44 = 22 pixels wide, so the third begins
    // at 2 x 22 = 44.
    QCOMPARE(circle->value(), 99);
    // Frames change every five steps: the last step shows the third.
    QCOMPARE(m_window->findControl(QStringLiteral("loading"))->bkImage(),
             QStringLiteral("file='loading.png' source='44,0,66,4'"));

    // Read without waiting, so the feedback must have arrived before the last page shows. The
    // content field is the chosen reason as percent-encoded UTF-8, while the contact fields go out
    // empty.
    const QVector<QJsonObject> feedback = m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit"));
    QCOMPARE(feedback.size(), 1);
    QCOMPARE(feedback.first().value("query").toString(),
             QStringLiteral("appid=TOPXUR&type=3&content=%E5%85%B6%E4%BB%96&qq=&email="));
    // The order counts: the emulator is told to quit before its uninstaller runs.
    const QVector<QStringList> expectedRuns{{"VM-Quit.exe"}, {"VM-DeployTool_Uninstaller.exe", "-f"}};
    QCOMPARE(toolRuns(), expectedRuns);
    QVERIFY(!editionInstalled());
    QCOMPARE(startMenuLinks(), QStringList());
    QCOMPARE(otherLinks(), QStringList());
    // The uninstaller itself stays behind, as it is deleted only after the window has ended.
    QCOMPARE(entriesBelow(m_installation.programFolder), QStringList{"Uninstall.exe"});
    QVERIFY(!uninstallEntryExists());
    QVERIFY(!autostartValueExists());
    // The collector's events may arrive later than the page change, hence the wait. The 77 is the
    // source set in initTestCase().
    WAIT_COMPARE(uninstallEvents(*m_service), (QStringList{"uninstall_start@77", "uninstall_success@77"}),
                 kWindowWaitMs);
    QVERIFY(m_window->isVisible());
}

void TestUninstallWindow::closingAfterTheRemoval_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("title close button") << "title";
    QTest::newRow("system close") << "system";
    QTest::newRow("WM_CLOSE from another program") << "message";
}

void TestUninstallWindow::closingAfterTheRemoval() {
    QFETCH(QString, how);
    m_window = open();
    chooseReason(0);
    click(kUninstallButton);
    // Wait for the last page first, because a close during the removal is refused.
    WAIT_VERIFY(shown(m_window.get(), "page_ok"), 30000);
    QVERIFY(m_window->isVisible());
    // Every way out ends the window (the program then deletes the uninstaller).
    if (how == QLatin1String("title")) {
        click(kTitleClose);
    } else if (how == QLatin1String("system")) {
        m_window->close();
    } else {
        const win::WindowHandle handle =
            win::WindowDirectory::findByTitle(UninstallerTexts::caption(), QStringLiteral("UnstallMainWnd"));
        win::WindowDirectory::send(handle, win::WM_CLOSE, 0, 0, 1000);
    }
    // One wait serves all three ways, whether the window is hidden within the call or a little
    // later.
    WAIT_VERIFY(!m_window->isVisible(), kWindowWaitMs);
    QVERIFY(m_window->removalDone());
}

void TestUninstallWindow::failingEmulatorUninstallerAndASecondStart() {
    // With 1 the scripted tool makes the removal fail; the 0 set further down lets the second
    // start succeed.
    QVERIFY(scriptTool(QStringLiteral("VM-DeployTool_Uninstaller"), 1));
    m_window = open();
    chooseReason(1);
    MessageBoxAnswerer answerer(m_window.get());
    bool progressWhileOpen = false;
    // The page has to be sampled while the box is open, since the reason page returns once it is
    // answered.
    answerer.whileOpen = [&] { progressWhileOpen = shown(m_window.get(), "page_quick_1"); };
    click(kUninstallButton);
    // Unlike a refusal, this box appears during the removal, after the click has returned, so it
    // must be waited for.
    WAIT_COMPARE(answerer.boxes.size(), 1, 30000);
    QCOMPARE(answerer.boxes.first().caption, QStringLiteral("Kestrix助手卸载向导"));
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("卸载Vemuro错误！"));
    QVERIFY(answerer.boxes.first().owned);
    QVERIFY(progressWhileOpen);
    // The box is recorded before it is answered, so its count alone does not show that the removal
    // has ended and the page has changed back.
    m_window->waitForWorkers();
    QVERIFY(shown(m_window.get(), "page_quick_setup"));
    QVERIFY(!shown(m_window.get(), "page_quick_1"));
    QVERIFY(!shown(m_window.get(), "page_ok"));
    QVERIFY(!m_window->removalDone());
    // The failure stops the removal before the links, the uninstall entry and the edition are
    // touched.
    QCOMPARE(startMenuLinks().size(), 2);
    QVERIFY(uninstallEntryExists());
    QVERIFY(editionInstalled());
    // The expected names are in alphabetical order, not in order of time: the failure stands
    // before the start that led to it.
    WAIT_COMPARE(uninstallEvents(*m_service), (QStringList{"uninstall_fail@77", "uninstall_start@77"}), kWindowWaitMs);

    // The reason page is back: the user may start again.
    QVERIFY(scriptTool(QStringLiteral("VM-DeployTool_Uninstaller"), 0));
    // No reason is chosen again. The earlier choice has to survive the failure, or this start
    // would be refused.
    click(kUninstallButton);
    WAIT_VERIFY(shown(m_window.get(), "page_ok"), 30000);
    QVERIFY(m_window->removalDone());
    QVERIFY(!editionInstalled());
    QVERIFY(!uninstallEntryExists());
    // One request per start: the failed attempt sent its feedback as well.
    QCOMPARE(m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit")).size(), 2);
    // The log was not cleared in between, so the two events of the first start and the two of the
    // second add up to four.
    WAIT_COMPARE(uninstallEvents(*m_service),
                 (QStringList{"uninstall_fail@77", "uninstall_start@77", "uninstall_start@77", "uninstall_success@77"}),
                 kWindowWaitMs);
    QCOMPARE(answerer.boxes.size(), 1);
}

// The window's own buttons end it with result 1, a close from the system with 0.
void TestUninstallWindow::closingOnTheReasonPage_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("cancel button") << "cancel" << 1;
    QTest::newRow("title close button") << "title" << 1;
    QTest::newRow("system close") << "system" << 0;
}

void TestUninstallWindow::closingOnTheReasonPage() {
    QFETCH(QString, how);
    QFETCH(int, result);
    m_window = open();
    chooseReason(2);
    if (how == QLatin1String("cancel"))
        click(kCancelButton);
    else if (how == QLatin1String("title"))
        click(kTitleClose);
    else
        QVERIFY(m_window->close());
    // No wait is needed here: on the reason page the window is hidden before the click or close()
    // returns.
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->result(), result);
    QVERIFY(!m_window->removalDone());
    QCOMPARE(startMenuLinks().size(), 2);
    QVERIFY(QFileInfo::exists(m_installation.programFolder + QStringLiteral("/KX.exe")));
    // A chosen reason alone sends nothing; feedback goes out only with a start.
    QCOMPARE(m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit")).size(), 0);
}

void TestUninstallWindow::minimize() {
    m_window = open();
    click(kTitleMinimize);
    QVERIFY(m_window->isMinimized());
    QVERIFY(shown(m_window.get(), "page_quick_setup"));
}

void TestUninstallWindow::progressPageCentredOnTheRing() {
    m_window = open();
    // The pages are switched by hand, which shows the ring without running a removal.
    m_window->findControl(QStringLiteral("page_quick_setup"))->setVisible(false);
    m_window->findControl(QStringLiteral("page_quick_1"))->setVisible(true);
    auto *circle = m_window->findControl<skin::CCircleProgressUI>(QStringLiteral("CirPress"));
    // A removal ends at 99, so the widest text, "100%", has to be set here.
    circle->SetCircleValue(100);
    // QRect::center() rounds down: 190 pixels from 445 end at 634, and (445 + 634) / 2 gives 539.
    // The checks against this centre therefore allow some slack.
    const int ringCentre = circle->drawingRect().center().x();
    // The busy dots sit under the ring's middle.
    QVERIFY(qAbs(m_window->findControl(QStringLiteral("loading"))->pos().center().x() - ringCentre) <= 1);

    // The whole percentage shows, in the middle of the ring (inside its hole, where no ring is).
    const QImage shot = m_window->grab().toImage();
    const QRect box = circle->valueTextRect();
    const QPoint centre = circle->drawingRect().center();
    // Starts as a null rectangle and grows to enclose every matching pixel. If none matches, the
    // width stays 0 and the width check fails.
    QRect text;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const QPoint offset = QPoint(x, y) - centre;
            // Compares squared distances, so no root is needed. An offset of (60, 44) gives 5536
            // and is inside; (60, 45) gives exactly 5625 and is not.
            const bool inHole = offset.x() * offset.x() + offset.y() * offset.y() < 75 * 75;
            // Keeps the strongly red pixels of the text. Blended edge pixels can miss these
            // limits, which is why the width below may fall 4 pixels short.
            if (inHole && c.red() > 200 && c.green() < 150 && c.blue() < 120)
                text |= QRect(x, y, 1, 1);
        }
    }
    const int fullWidth = QFontMetrics(circle->font()).boundingRect(QStringLiteral("100%")).width();
    QVERIFY2(text.width() >= fullWidth - 4, qPrintable(QStringLiteral("%1 of %2").arg(text.width()).arg(fullWidth)));
    // The text must stay clear of both side edges of its box; touching one would suggest that it
    // was cut off.
    QVERIFY2(text.right() < box.right() && text.left() > box.left(),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                            .arg(text.x())
                            .arg(text.y())
                            .arg(text.width())
                            .arg(text.height())
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())));
    QVERIFY(qAbs(text.center().x() - ringCentre) <= 4);
}

QTEST_MAIN(TestUninstallWindow)
#include "tst_UninstallWindow.moc"
