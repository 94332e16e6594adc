// The key-mapping editor: placing controls, keys bound twice, and what load, save and clear do
// to the game's key-map file and keymap.db.
#include "Cross.h"
#include "DirectionPad.h"
#include "EmulatorPaths.h"
#include "Fire.h"
#include "KeyMapStore.h"
#include "KeyMappingDialog.h"
#include "OverlayTestSupport.h"
#include "Swip.h"
#include "Tap.h"
#include "TestDatabase.h"
#include "TestWait.h"
#include "Tilt.h"

#include <win/Registry.h>

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

using namespace OverlayTest;

namespace {
// The package name doubles as the name of the key-map file, com.example.shooter.cfg, and stands
// first in the rows the tests compare.
const QString kGame = QStringLiteral("com.example.shooter");
// The leading space is part of the text, since QTest::ignoreMessage compares a string exactly. A
// test that announces this message also fails when it does not arrive, so each such line checks
// that the rows really were rebuilt from the file.
const QByteArray kWarnRebuild = " what a shame! *.db file lost, now analyse data from *.cfg file!";

// Builds the bytes expected in front of the key lines. With shooting off the second line stays in
// place but empty, so the file opens with one CRLF after the first comment and two more before
// [Origin]. The header ends its lines with CRLF while the key lines the tests append end with a
// bare LF, and comparisons are made byte for byte.
QByteArray header(bool shooting) {
    return "# ALWAYS_SEND_UNMAPPED_KEY\r\n" + QByteArray(shooting ? "# ENABLE_SHOOTING_MODE" : "") +
           "\r\n\r\n[Origin]\r\nAuthor = tester\r\nOrigin = 5.0\r\n\r\n[Keys]\r\n";
}

// Hides what the editor does not show any more: closed overlays stay hidden children.
template <class T> QList<T *> shown(QWidget *editor) {
    QList<T *> out;
    // isVisibleTo(editor) tells whether a child would show if the editor did, so the result stays
    // useful after a save or cancel has hidden the editor itself. Only direct children count,
    // which leaves out widgets nested inside an overlay.
    for (T *w : editor->findChildren<T *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(editor))
            out << w;
    return out;
}
} // namespace

using Setup = std::function<void(class tst_KeyMappingDialog *)>;
// A test data column can only carry a registered type, and releasesThatAddNoTap_data() passes
// whole gestures through one. The alias names the test class before its definition, which a
// pointer allows.
Q_DECLARE_METATYPE(Setup)

class tst_KeyMappingDialog : public QObject {
    Q_OBJECT
public:
    // Holds every file a test touches, keymap.db and the shared folder alike. It is declared
    // before the editor so that the editor is destroyed first.
    std::unique_ptr<QTemporaryDir> m_root;
    // Owns the editor under test, and through it every control the tests point to. The next open()
    // replaces it, so Tap, Cross and other pointers taken earlier must not be used after that
    // call.
    std::unique_ptr<KeyMappingDialog> m_editor;

    QString dbPath() const { return m_root->path() + "/PlayerData/keymap.db"; }
    // UserFiles lies under the folder that init() stores in the registry, so this is the file the
    // editor finds by itself. The path of keymap.db, in contrast, is handed to its constructor.
    QString cfgPath(const QString &package = kGame) const {
        return m_root->path() + "/shared/UserFiles/" + package + ".cfg";
    }
    // An absent file gives a marker instead of an empty array, so that it can't be mistaken for a
    // file that exists but is empty.
    QByteArray cfg() const {
        QFile f(cfgPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Puts the plain header before the keys, also where the keys describe a cross and a fire
    // button. A failed QVERIFY leaves only this helper: the calling test is marked as failed but
    // runs on.
    void writeCfg(const QByteArray &keys) const {
        QFile f(cfgPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(header(false) + keys);
    }
    // Each row comes back as one string with its fields joined by a bar, such as "J|128|80". Name
    // the columns when the content of keymap_tap is compared.
    QStringList rows(const QString &table, const QString &columns = "*") const {
        return TestDatabase::rows(dbPath(), table, columns);
    }

    // Acts as one full session start, and a second call in the same test stands for reopening the
    // editor. The size has to be set before loadMapping(), because the file holds percentages that
    // become pixels of this view: 10 is x = 128 at a width of 1280.
    KeyMappingDialog *open(QSize size = QSize(1280, 800), const QString &package = kGame) {
        // The new editor is built before the old one is destroyed, but the old one is gone before
        // the map is loaded.
        m_editor = std::make_unique<KeyMappingDialog>(nullptr, dbPath());
        m_editor->setGeometry(QRect(QPoint(100, 100), size));
        m_editor->layoutToolbar();
        m_editor->show();
        // Keyboard focus exists only in an active window, and several tests depend on typed keys.
        QApplication::setActiveWindow(m_editor.get());
        m_editor->loadMapping(package);
        return m_editor.get();
    }
    // The control and its close button lie inside the editor.
    bool wholeInView(QWidget *control) const {
        // A missing control or one without a close button counts as not in view, so callers may
        // pass the null that value() gives for an empty list.
        const QRect view(QPoint(0, 0), m_editor->size());
        auto *close = control ? control->findChild<QPushButton *>("closeBtn") : nullptr;
        // The button's position is relative to its parent, so it is mapped to the editor before
        // the comparison. Checking the control alone would miss a close button that sticks out.
        return close && view.contains(control->geometry()) &&
               view.contains(QRect(close->mapTo(m_editor.get(), QPoint(0, 0)), close->size()));
    }
    // The search goes through all levels, as the buttons belong to the tool bar and not directly
    // to the editor. An unknown name gives null, which the callers don't check.
    QAbstractButton *button(const char *name) const { return m_editor->findChild<QAbstractButton *>(name); }
    // For swipBtn and tiltBtn the panel shows right away. For the pad, cross and fire buttons the
    // overlay then follows the pointer until it is clicked, which place() takes care of.
    void pressTool(const char *name) {
        QTest::mousePress(button(name), Qt::LeftButton);
        QTest::mouseRelease(button(name), Qt::LeftButton);
    }
    // A tool button, the pointer to centre, a click on the overlay that follows it.
    template <class Overlay> Overlay *place(const char *tool, QPoint centre) {
        pressTool(tool);
        // The overlay's centre follows the pointer, so this point becomes the centre that is
        // saved. The click must go to the overlay itself: a click on the editor does not end the
        // following, as the row "while a cross follows" shows.
        hover(m_editor.get(), centre);
        Overlay *overlay = shown<Overlay>(m_editor.get()).value(0);
        if (overlay)
            click(overlay, QPoint(overlay->width() / 2, overlay->height() / 2));
        return overlay;
    }
    // An empty key leaves the new tap without one, and such a tap disappears at the next click on
    // the editor or at a save.
    Tap *tapAt(QPoint centre, const QString &key) {
        click(m_editor.get(), centre);
        // The newest tap is the last child in the list. With no tap shown the index is -1, for
        // which value() gives null. If the click added none while others are shown, the last of
        // those is returned, so count the taps where that matters.
        Tap *tap = shown<Tap>(m_editor.get()).value(shown<Tap>(m_editor.get()).size() - 1);
        if (tap && !key.isEmpty())
            QTest::keyClicks(tap->findChild<QLineEdit *>("lineEdit"), key);
        return tap;
    }
    // Sends key presses instead of setting the text, so that the field's own key handling runs,
    // including the change to upper case and the release of a key bound elsewhere.
    static void type(QWidget *panel, const char *field, const QString &text) {
        QTest::keyClicks(panel->findChild<QLineEdit *>(field), text);
    }
    // A save reports exactly once, with true, and hides the editor without destroying it, so its
    // controls can still be inspected until the next open(). A check that fails here ends the
    // helper but not the test that called it.
    void save() {
        QSignalSpy done(m_editor.get(), &KeyMappingDialog::sendSettingOk);
        QTest::mouseClick(button("saveBtn"), Qt::LeftButton);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first(), QVariantList({true}));
        QVERIFY(m_editor->isHidden());
    }

private slots:
    // Qt runs this before every test function and again for every data row, so each starts with an
    // empty UserFiles folder and without a keymap.db.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        qputenv("KX_SYSTEM_ROOT", m_root->path().toLocal8Bit());
        QVERIFY(QDir().mkpath(m_root->path() + "/home/tester"));
        qputenv("HOME", (m_root->path() + "/home/tester").toLocal8Bit());
        QVERIFY(QDir().mkpath(m_root->path() + "/shared/UserFiles"));
        QVERIFY(QDir().mkpath(m_root->path() + "/PlayerData"));
        win::Registry registry;
        // The editor learns the shared folder from this value in the 32-bit view.
        // nothingToWriteOpensReadOnly() deletes the key again to see what happens without it.
        QVERIFY(registry.setString(win::Hive::LocalMachine, EmulatorRegistry::sharedFolderKey(), "Path",
                                   QDir::toNativeSeparators(m_root->path() + "/shared"), win::View32));
    }
    void cleanup() {
        // The editor has to go before the folder, because destroying the QTemporaryDir deletes the
        // tree that holds the editor's files. Qt calls cleanup() after a failed test as well.
        m_editor.reset();
        m_root.reset();
    }

    void toolbarSitsTopRight() {
        open();
        QWidget *toolbar = m_editor->findChild<QWidget *>("toolbarWidget");
        // The bar is 600 wide and ends at the right edge: 1280 - 600 = 680. In the narrower view
        // below it starts at 700 - 600 = 100.
        QCOMPARE(toolbar->geometry(), QRect(680, 0, 600, 50));
        // Positions are relative to the tool bar. Neighbours are 15 pixels apart, for example 180
        // + 30 + 15 = 225, and the last button ends at 585, which leaves the same 15 to the bar's
        // edge.
        const QList<QPair<const char *, QRect>> places{
            {"swipBtn", {180, 10, 30, 30}},  {"tiltBtn", {225, 10, 30, 30}},  {"directionPadBtn", {270, 10, 30, 30}},
            {"crossBtn", {315, 10, 30, 30}}, {"fireBtn", {360, 10, 30, 30}},  {"clearBtn", {405, 10, 60, 30}},
            {"saveBtn", {480, 10, 60, 30}},  {"cancelBtn", {555, 10, 30, 30}}};
        for (const auto &place : places) {
            QCOMPARE(button(place.first)->geometry(), place.second);
            // A button that took the focus would pull it out of the key field the user is typing
            // in.
            QCOMPARE(button(place.first)->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(button("cancelBtn")->text(), QString("X"));
        m_editor->resize(700, 500);
        // Called by hand after the resize, as in open(); the test makes no claim that resizing
        // alone moves the bar.
        m_editor->layoutToolbar();
        QCOMPARE(toolbar->geometry(), QRect(100, 0, 600, 50));
    }

    void toolsAreExclusive() {
        open();
        QTest::mouseClick(button("crossBtn"), Qt::LeftButton);
        QVERIFY(button("crossBtn")->isChecked());
        QTest::mouseClick(button("swipBtn"), Qt::LeftButton);
        QVERIFY(!button("crossBtn")->isChecked());
        QVERIFY(button("swipBtn")->isChecked());
        // Clicking the checked tool again must not uncheck it, which would leave none chosen.
        QTest::mouseClick(button("swipBtn"), Qt::LeftButton);
        QVERIFY(button("swipBtn")->isChecked());
    }

    void clickedTapTakesTheTyping() {
        open();
        // QApplication::focusWidget() is null as long as no window of the program is active, so
        // the test has to wait for the window system first.
        QVERIFY(QTest::qWaitForWindowActive(m_editor.get()));
        Tap *tap = tapAt({400, 400}, QString());
        WAIT_COMPARE(QApplication::focusWidget(), tap->findChild<QLineEdit *>("lineEdit"), 5000);
        // The key goes to whatever has the focus, not to a field looked up by name. Only so does
        // the test prove that a click is enough to start typing. The lower-case m is stored as M.
        QTest::keyClicks(QApplication::focusWidget(), "m");
        QCOMPARE(tap->key(), QString("M"));
    }

    void noFileGetsAHeader() {
        open();
        // Opening alone creates the file: nothing has been saved at this point.
        QCOMPARE(cfg(), header(false));
        QVERIFY(shown<QDialog>(m_editor.get()).isEmpty());
    }

    void saveWritesFileAndRows() {
        // The colour depth ends up as the last field of the resolution row, 16 here.
        // saveWithNothingPlaced() leaves the value out and gets 0.
        QVERIFY(win::Registry().setDWord(win::Hive::LocalMachine, EmulatorRegistry::frameBufferKey(), "Depth", 16,
                                         win::View32));
        open();
        pressTool("swipBtn");
        pressTool("tiltBtn");
        Swip *swip = shown<Swip>(m_editor.get()).value(0);
        Tilt *tilt = shown<Tilt>(m_editor.get()).value(0);
        QVERIFY(swip && tilt);
        type(swip, "lineEdit_top", "i");
        type(swip, "lineEdit_bottom", "k");
        type(tilt, "lineEdit_left", "5");
        QVERIFY(place<DirectionPad>("directionPadBtn", QPoint(256, 560)));
        QVERIFY(place<Cross>("crossBtn", QPoint(640, 400)));
        QVERIFY(place<Fire>("fireBtn", QPoint(1088, 600)));
        tapAt(QPoint(333, 199), "j");
        tapAt(QPoint(700, 150), ""); // abandoned: no key, not saved
        // The tap without a key is still shown because no further click has closed it. The save is
        // what drops it, from the file and from keymap.db.
        QCOMPARE(shown<Tap>(m_editor.get()).size(), 2);
        save();
        // Points become whole percentages, rounded down: J at (333,199) gives 33300 / 1280 = 26.01
        // and 19900 / 800 = 24.88, hence (26,24). The header names the shooting mode because a
        // cross and a fire button are both placed. The pad's single point is written four times,
        // once for each direction.
        QCOMPARE(cfg(), header(true) + "MouseMove =  Tap (50,50)\n"
                                       "LeftClick =  Tap (85,75)\n"
                                       "ShootSensitivity =  LowHighThreshold (50,150,30)\n"
                                       "W = SwipeHold Up (20,70,6)\n"
                                       "S = SwipeHold Down (20,70,6)\n"
                                       "A = SwipeHold Left (20,70,6)\n"
                                       "D = SwipeHold Right (20,70,6)\n"
                                       "I = Swipe Up\n"
                                       "K = Swipe Down\n"
                                       "5 = Tilt Absolute (0,-10) Return\n"
                                       "J = Tap (26,24)\n");
        QCOMPARE(rows("keymap_resolution"), QStringList({kGame + "|1280|800|16"}));
        // The rows hold top left corners in pixels, not centres. The cross is 78 wide, so 640 - 39
        // = 601 and 400 - 39 = 361; the fire button is 184 wide, so 1088 - 92 = 996 and 600 - 92 =
        // 508.
        QCOMPARE(rows("keymap_shoot"), QStringList({kGame + "|601|361|996|508|78|184"}));
        QCOMPARE(rows("keymap_directionpad"), QStringList({kGame + "|162|466|188"}));
        // A tap's row holds its exact centre, 333 and 199, which the file's (26,24) can't express.
        QCOMPARE(rows("keymap_tap", "tap_key, center_x, center_y, packageName"), QStringList({"J|333|199|" + kGame}));
    }

    void loadRebuildsRowsFromTheFile() {
        // The W line alone is enough to bring back the pad; the other three directions are not
        // needed.
        writeCfg("MouseMove =  Tap (50,50)\nLeftClick =  Tap (85,75)\nW = SwipeHold Up (20,70,6)\nJ = Tap (10,10)\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        QCOMPARE(rows("keymap_directionpad"), QStringList({kGame + "|162|466|188"}));
        // The file holds no sizes, so a rebuilt fire button is 188 wide, not the 184 of one placed
        // by hand. Its corner follows from that: 85 percent of 1280 is 1088, less 94 is 994, and
        // 600 - 94 = 506.
        QCOMPARE(rows("keymap_shoot"), QStringList({kGame + "|601|361|994|506|78|188"}));
        QCOMPARE(rows("keymap_tap", "tap_key, center_x, center_y"), QStringList({"J|128|80"}));
        // Loading rebuilds the rows of the controls only. The resolution row appears with the
        // first save.
        QVERIFY(rows("keymap_resolution").isEmpty());
        QCOMPARE(shown<DirectionPad>(m_editor.get()).value(0)->geometry(), QRect(162, 466, 188, 188));
        QCOMPARE(shown<Cross>(m_editor.get()).value(0)->geometry(), QRect(601, 361, 78, 78));
        QCOMPARE(shown<Fire>(m_editor.get()).value(0)->geometry(), QRect(994, 506, 188, 188));
        Tap *tap = shown<Tap>(m_editor.get()).value(0);
        QCOMPARE(tap->centerPoint(), QPoint(128, 80));
        QCOMPARE(tap->key(), QString("J"));
    }

    // Opened and saved without an edit, from the file alone and again with the rows it left: the
    // file stays byte for byte, its taps in its own order.
    void unchangedSaveKeepsTheFile() {
        // The keys are deliberately out of alphabetical order, so a save that sorted them would
        // show. Space is written as a word.
        const QByteArray keys = "Z = Tap (10,20)\nSpace = Tap (50,12)\nA = Tap (90,70)\n";
        writeCfg(keys);
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        save();
        QCOMPARE(cfg(), header(false) + keys);
        // Now the rows of the first save exist, so the rebuild warning is not announced a second
        // time.
        open();
        save();
        QCOMPARE(cfg(), header(false) + keys);
    }

    // A tap at or near an edge keeps the point the file holds, while its ring and close button
    // show whole in the view: opened and saved without an edit, from the file alone and again
    // with the rows it left, the file stays byte for byte.
    void edgeTapsKeepTheirPoint_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QPoint>("point"); // in the 1280 x 800 editor
        QTest::newRow("bottom right corner") << QByteArray("A = Tap (100,100)") << QPoint(1280, 800);
        QTest::newRow("left edge") << QByteArray("B = Tap (0,50)") << QPoint(0, 400);
        QTest::newRow("top right corner") << QByteArray("C = Tap (100,0)") << QPoint(1280, 0);
        // 99 percent of 1280 is 1267.2 and the load rounds it up to 1268. The save rounds down,
        // and 126800 / 1280 = 99.06 gives 99 again. With 1267 it would be 98.98, and each open and
        // save would move the tap by one percent.
        QTest::newRow("next to the right edge") << QByteArray("D = Tap (99,50)") << QPoint(1268, 400);
        // The same rounding up at the low end: 12.8 becomes 13, and 1300 / 1280 = 1.02 is saved as
        // 1.
        QTest::newRow("next to the left edge") << QByteArray("E = Tap (1,37)") << QPoint(13, 296);
        QTest::newRow("next to the bottom edge") << QByteArray("F = Tap (50,99)") << QPoint(640, 792);
    }
    void edgeTapsKeepTheirPoint() {
        QFETCH(QByteArray, line);
        QFETCH(QPoint, point);
        writeCfg(line + "\n");
        // One announcement covers one message. It belongs to the first pass, which finds no rows;
        // the second pass reads those the first one left.
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        for (const char *from : {"the file", "keymap.db"}) {
            open();
            const QList<Tap *> taps = shown<Tap>(m_editor.get());
            QCOMPARE(taps.size(), 1);
            // The text in from names the pass that failed, since both passes run the same checks.
            QVERIFY2(taps.first()->centerPoint() == point, from);
            QVERIFY2(wholeInView(taps.first()), from);
            save();
            QCOMPARE(cfg(), header(false) + line + "\n");
        }
    }

    // From a hand-edited or damaged file, whatever its numbers: every tap shows in the view, where
    // it can be moved and deleted, and a save writes it where it shows.
    void tapsOutsideTheViewComeIntoIt() {
        // The numbers cover several kinds of excess: past 100, below 0, the largest 32-bit value,
        // one that needs more than 32 bits and one that does not fit 64 bits. G lies within the
        // range and must come through unchanged.
        writeCfg("A = Tap (150,250)\nB = Tap (-20,50)\nC = Tap (150,-40)\nD = Tap (99999999999,50)\n"
                 "E = Tap (2147483647,37)\nF = Tap (-99999999999999999999999,60)\nG = Tap (40,30)\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        const QList<Tap *> taps = shown<Tap>(m_editor.get());
        QCOMPARE(taps.size(), 7);
        for (Tap *tap : taps)
            QVERIFY2(wholeInView(tap), qPrintable(tap->key()));
        save();
        // Each coordinate is limited on its own to 0 to 100, so (150,-40) becomes (100,0) and
        // (99999999999,50) keeps its 50.
        QCOMPARE(cfg(), header(false) + "A = Tap (100,100)\nB = Tap (0,50)\nC = Tap (100,0)\nD = Tap (100,50)\n"
                                        "E = Tap (100,37)\nF = Tap (0,60)\nG = Tap (40,30)\n");
    }

    // Rows of keymap.db with numbers no save wrote: the file's controls show in the view.
    void rowsOutOfRangeKeepTheControlsInTheView() {
        // The file is sound and is saved once unchanged, so that every table touched below has a
        // row to damage.
        writeCfg("J = Tap (10,10)\nMouseMove =  Tap (50,50)\nLeftClick =  Tap (85,75)\nW = SwipeHold Up (20,70,6)\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        save();
        {
            // A connection name of its own keeps this access apart from other connections. The
            // block ends before removeDatabase() because Qt requires all QSqlDatabase and
            // QSqlQuery objects of a connection to be gone by then.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
            db.setDatabaseName(dbPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            // These are the two ends of the 32-bit range, where adding or subtracting even a small
            // width would overflow an int.
            QVERIFY(q.exec("update keymap_tap set center_x = 2147483647, center_y = -2147483648"));
            QVERIFY(q.exec("update keymap_shoot set cross_x = 2147483647, fire_y = 2147483647"));
            QVERIFY(q.exec("update keymap_directionpad set center_x = -2147483648"));
        }
        QSqlDatabase::removeDatabase("damage");
        open();
        // The test leaves open where the controls end up. It only asks that each is there and can
        // be reached whole, close button included.
        QCOMPARE(shown<Tap>(m_editor.get()).size(), 1);
        QVERIFY(wholeInView(shown<Tap>(m_editor.get()).value(0)));
        QVERIFY(wholeInView(shown<Cross>(m_editor.get()).value(0)));
        QVERIFY(wholeInView(shown<Fire>(m_editor.get()).value(0)));
        QVERIFY(wholeInView(shown<DirectionPad>(m_editor.get()).value(0)));
    }

    // Controls the file puts into the view's corners show whole, their close buttons within reach.
    void controlsInTheCornersShowWhole_data() {
        QTest::addColumn<bool>("rows"); // keymap.db holds the controls, or they come from the file
        QTest::newRow("from the file") << false;
        QTest::newRow("from keymap.db") << true;
    }
    void controlsInTheCornersShowWhole() {
        QFETCH(bool, rows);
        // The cross goes to the top right, the fire button to the bottom left, the pad to the
        // bottom right, and the two taps to the top left and bottom right.
        writeCfg("MouseMove =  Tap (100,0)\nLeftClick =  Tap (0,100)\nW = SwipeHold Up (100,100,6)\n"
                 "J = Tap (0,0)\nK = Tap (100,100)\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        // The first open has already built rows from the file. Saving and opening again makes the
        // second load start from the rows of a save.
        if (rows) {
            save();
            open();
        }
        // A control that did not load is null in this list, and wholeInView() turns that into a
        // failure.
        const QList<QWidget *> controls{shown<Cross>(m_editor.get()).value(0), shown<Fire>(m_editor.get()).value(0),
                                        shown<DirectionPad>(m_editor.get()).value(0),
                                        shown<Tap>(m_editor.get()).value(0), shown<Tap>(m_editor.get()).value(1)};
        for (QWidget *control : controls)
            QVERIFY(wholeInView(control));
    }

    void crossPointAtOriginIsNoCross() {
        // The fire line is valid, yet no fire button appears: cross and fire button are loaded as
        // a pair or not at all.
        writeCfg("MouseMove =  Tap (0,0)\nLeftClick =  Tap (85,75)\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        QVERIFY(rows("keymap_shoot").isEmpty());
        QVERIFY(shown<Cross>(m_editor.get()).isEmpty());
        QVERIFY(shown<Fire>(m_editor.get()).isEmpty());
    }

    // A map saved at one size and opened at another: every control keeps its centre, its size
    // stays where the view has room for it (a control near an edge shrinks around its centre),
    // and a save without an edit writes the file as it was, at either size.
    void otherSizeKeepsTheCentres_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fireEdge");
        QTest::newRow("1858 x 1042") << QSize(1858, 1042) << 184;
        QTest::newRow("1440 x 900") << QSize(1440, 900) << 184;
        // The fire button is saved at 88 percent, since 846 of 960 is 88.1. Of 600 that is x =
        // 528, which leaves 72 to the right edge. It shrinks to 2 * 72 = 144 so that the centre
        // can stay. The other two sizes have room for the full 184.
        QTest::newRow("upright 600 x 960") << QSize(600, 960) << 144;
    }
    void otherSizeKeepsTheCentres() {
        QFETCH(QSize, size);
        QFETCH(int, fireEdge);
        // A file with a header and no keys still counts as a file to rebuild from, so the warning
        // comes here too.
        writeCfg("");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open(QSize(960, 600));
        // Most of these points are not whole percentages of 960 x 600. The pad's y of 165 is 27.5
        // percent and is saved as 27, so the later sizes work from the rounded value.
        QVERIFY(place<DirectionPad>("directionPadBtn", QPoint(480, 165)));
        QVERIFY(place<Cross>("crossBtn", QPoint(453, 307)));
        QVERIFY(place<Fire>("fireBtn", QPoint(846, 487)));
        // In key order, the order in which a load brings taps back.
        QVERIFY(tapAt(QPoint(97, 533), "j"));
        Tap *space = tapAt(QPoint(481, 75), "");
        QVERIFY(space);
        // The space bar is sent as a key of its own. Its binding appears in the file under the
        // name Space.
        QTest::keyClick(space->findChild<QLineEdit *>("lineEdit"), Qt::Key_Space);
        save();
        const QByteArray saved = cfg();
        QVERIFY(saved.contains("Space = Tap (50,12)"));

        open(size);
        QCOMPARE(shown<Cross>(m_editor.get()).value(0)->width(), 78);
        QCOMPARE(shown<Fire>(m_editor.get()).value(0)->width(), fireEdge);
        QCOMPARE(shown<DirectionPad>(m_editor.get()).value(0)->width(), 188);
        for (QWidget *control : {static_cast<QWidget *>(shown<Cross>(m_editor.get()).value(0)),
                                 static_cast<QWidget *>(shown<Fire>(m_editor.get()).value(0)),
                                 static_cast<QWidget *>(shown<DirectionPad>(m_editor.get()).value(0))})
            QVERIFY(wholeInView(control));
        save();
        // The percentages must survive a change to pixels of another size and back. At a height of
        // 1042, 12 percent is 125.04 and has to become 126, as 125 would be saved as 11.
        QCOMPARE(cfg(), saved);
        // Back at the first size, now with rows that were saved at the other one.
        open(QSize(960, 600));
        save();
        QCOMPARE(cfg(), saved);
    }

    // Killed between its two writes, a save leaves keymap.db and the key-map file holding different
    // maps: the editor shows the file's, which the game plays, and an unedited save keeps it.
    void databaseOfAnotherSaveGivesWayToTheFile_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QStringList>("taps");
        // X is placed at (333,199), which the file holds as (26,24). This row uses the same point,
        // so the key is the only thing that tells the two taps apart.
        QTest::newRow("another key") << QByteArray("Z = Tap (26,24)\n") << QStringList({"Z"});
        // The reverse case: the same key at another point. Comparing key names alone would not
        // notice it.
        QTest::newRow("the tap moved") << QByteArray("X = Tap (10,10)\n") << QStringList({"X"});
        // An empty map in the file counts as a map as well and must win over a filled database.
        QTest::newRow("nothing mapped") << QByteArray() << QStringList();
    }
    void databaseOfAnotherSaveGivesWayToTheFile() {
        QFETCH(QByteArray, keys);
        QFETCH(QStringList, taps);
        writeCfg("");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        QVERIFY(place<DirectionPad>("directionPadBtn", QPoint(256, 560)));
        QVERIFY(tapAt(QPoint(333, 199), "x"));
        save();
        // Replacing only the file after a complete save leaves the rows of the older map in
        // keymap.db, the state an interrupted save would cause.
        writeCfg(keys);
        // This is a different message from the rebuild warning: rows exist here but do not agree
        // with the file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not hold the map of the \\*\\.cfg file"));
        open();
        QStringList shownKeys;
        for (Tap *tap : shown<Tap>(m_editor.get()))
            shownKeys << tap->key();
        QCOMPARE(shownKeys, taps);
        QVERIFY(shown<DirectionPad>(m_editor.get()).isEmpty());
        save();
        QCOMPARE(cfg(), header(false) + keys);
        // The save has also brought keymap.db back in line, and the pad that was only in the rows
        // is gone from both places.
        QCOMPARE(rows("keymap_tap", "tap_key"), taps);
        QVERIFY(rows("keymap_directionpad").isEmpty());
    }

    // A save killed before it renamed its new file leaves that file beside the key-map file: the
    // next editor of the game removes it, and nothing else, however alike a user's name is.
    void unfinishedSavesAreRemoved() {
        writeCfg("J = Tap (10,10)\n");
        const QString folder = m_root->path() + "/shared/UserFiles/";
        // A leftover has a leading dot, the full name of the game's file, then .kxsave- and
        // exactly six characters.
        const QStringList leftovers{"." + kGame + ".cfg.kxsave-aB3xYz", "." + kGame + ".cfg.kxsave-Q1w2E3"};
        // Each name misses that pattern in some way: no leading dot, no .kxsave- part, seven
        // characters at the end, or the name of another game.
        const QStringList others{kGame + ".cfg.bak",
                                 kGame + ".cfg.backup",
                                 kGame + ".cfg.Copy01",
                                 kGame + ".cfg.aB3xYz",
                                 kGame + ".cfg.aB3xYz7",
                                 "." + kGame + ".cfg.kxsave-aB3xYz7",
                                 ".com.example.other.cfg.kxsave-aB3xYz"};
        for (const QString &name : leftovers + others) {
            QFile f(folder + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        for (const QString &name : leftovers)
            QVERIFY2(!QFile::exists(folder + name), qPrintable(name));
        for (const QString &name : others)
            QVERIFY2(QFile::exists(folder + name), qPrintable(name));
        QCOMPARE(cfg(), header(false) + "J = Tap (10,10)\n");
    }

    // Closing the fire button takes the cross out of the save as well, because the two are stored
    // as a pair. The file then has no shooting line in its header, and the next load shows no
    // cross.
    void crossWithoutFireIsSavedNowhere() {
        // The rows of a save whose file holds the cross at (5,6) and the fire button at (25,38).
        writeCfg("MouseMove =  Tap (5,6)\nLeftClick =  Tap (25,38)\n");
        { KeyMapStore(kGame, dbPath()).saveShoot(QPoint(25, 10), QPoint(230, 210), 78, 188); }
        // The rows prepared above agree with the file, so no warning is announced. The cross has
        // its centre at (25 + 39, 10 + 39) = (64,49), which is 5 and 6 percent; the fire button
        // has (230 + 94, 210 + 94) = (324,304), which is 25 and 38 percent.
        open();
        // The stored shoot row restores both; the fire button goes.
        Fire *fire = shown<Fire>(m_editor.get()).value(0);
        QVERIFY(fire);
        QTest::mouseClick(fire->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
        save();
        QCOMPARE(cfg(), header(false));
        QVERIFY(rows("keymap_shoot").isEmpty());
        open();
        QVERIFY(shown<Cross>(m_editor.get()).isEmpty());
    }

    void saveWithNothingPlaced() {
        open();
        save();
        QCOMPARE(cfg(), header(false));
        // Even an empty map records the view it was made for. The last field is 0 because this
        // test sets no colour depth.
        QCOMPARE(rows("keymap_resolution"), QStringList({kGame + "|1280|800|0"}));
        QVERIFY(rows("keymap_shoot").isEmpty());
        QVERIFY(rows("keymap_directionpad").isEmpty());
        QVERIFY(rows("keymap_tap").isEmpty());
    }

    void clearThenCancel() {
        writeCfg("MouseMove =  Tap (50,50)\nLeftClick =  Tap (85,75)\nW = SwipeHold Up (20,70,6)\nJ = Tap (10,10)\n"
                 "I = Swipe Up\n5 = Tilt Absolute (10,0) Return\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        // One of each kind: cross, fire button, pad, tap, swipe panel and tilt panel.
        QCOMPARE(shown<QDialog>(m_editor.get()).size(), 6);
        QSignalSpy done(m_editor.get(), &KeyMappingDialog::sendSettingOk);
        QTest::mouseClick(button("clearBtn"), Qt::LeftButton);
        QVERIFY(shown<QDialog>(m_editor.get()).isEmpty());
        QVERIFY(m_editor->isVisible());
        // Clearing takes effect at once, in the file and in all four tables. Cancelling afterwards
        // does not bring the old map back.
        QCOMPARE(cfg(), header(false));
        for (const char *table : {"keymap_resolution", "keymap_shoot", "keymap_directionpad", "keymap_tap"})
            QVERIFY(rows(table).isEmpty());
        // After a clear the buttons must make new panels and not hold on to the ones that were
        // removed.
        pressTool("swipBtn");
        pressTool("tiltBtn");
        QCOMPARE(shown<Swip>(m_editor.get()).size(), 1);
        QCOMPARE(shown<Tilt>(m_editor.get()).size(), 1);
        QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
        QCOMPARE(done.count(), 1);
        // Cancel sends the same signal with the same value as a save, so a receiver can't tell the
        // two apart by it.
        QCOMPARE(done.first(), QVariantList({true}));
        QVERIFY(m_editor->isHidden());
        QCOMPARE(cfg(), header(false));
        QVERIFY(rows("keymap_tap").isEmpty());
    }

    // The rows only store the gestures. No editor exists while the data is collected, so each
    // lambda gets the test object and looks up m_editor when it runs, after open().
    void releasesThatAddNoTap_data() {
        QTest::addColumn<Setup>("gesture");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("afterClick"); // taps after one more plain click
        QTest::newRow("in the tool bar") << Setup([](tst_KeyMappingDialog *t) {
            // At 1280 pixels the bar covers x from 680 to 1279 and y from 0 to 49, and this point
            // lies inside.
            click(t->m_editor.get(), {1000, 25});
        }) << 0 << 1;
        QTest::newRow("right button") << Setup([](tst_KeyMappingDialog *t) {
            click(t->m_editor.get(), {500, 500}, Qt::RightButton);
        }) << 0 << 1;
        QTest::newRow("while a cross follows") << Setup([](tst_KeyMappingDialog *t) {
            t->pressTool("crossBtn");
            // The click lands on the editor, not on the cross, so the cross goes on following.
            // That is why the later plain click adds no tap either.
            click(t->m_editor.get(), {500, 500});
        }) << 0 << 0;
        QTest::newRow("placing and dragging a cross") << Setup([](tst_KeyMappingDialog *t) {
            Cross *cross = t->place<Cross>("crossBtn", {500, 500});
            // (39,39) is the middle of the 78 pixel cross. The release that ends the drag must not
            // pass for a click on the editor.
            OverlayTest::drag(cross, {39, 39}, {{20, 20}});
        }) << 0 << 1;
        QTest::newRow("dragging a tap") << Setup([](tst_KeyMappingDialog *t) {
            // The tap gets a key so that the later click does not close it as abandoned, which
            // makes two taps in the end.
            Tap *tap = t->tapAt({500, 500}, "A");
            OverlayTest::drag(tap, {5, 30}, {{20, 20}});
        }) << 1 << 2;
        QTest::newRow("dragging a swipe panel") << Setup([](tst_KeyMappingDialog *t) {
            t->pressTool("swipBtn");
            OverlayTest::drag(shown<Swip>(t->m_editor.get()).value(0), {100, 100}, {{20, 20}});
        }) << 0 << 1;
        QTest::newRow("two empty clicks") << Setup([](tst_KeyMappingDialog *t) {
            click(t->m_editor.get(), {300, 300});
            click(t->m_editor.get(), {600, 300});
        }) << 1 << 1; // each click closes the tap that got no key
    }
    void releasesThatAddNoTap() {
        QFETCH(Setup, gesture);
        QFETCH(int, taps);
        QFETCH(int, afterClick);
        open();
        gesture(this);
        QCOMPARE(shown<Tap>(m_editor.get()).size(), taps);
        // Shows whether the gesture left the editor in its normal state, where a plain click adds
        // a tap.
        click(m_editor.get(), {640, 700});
        QCOMPARE(shown<Tap>(m_editor.get()).size(), afterClick);
    }

    void newTapTakesTheKeyFromAnother() {
        open();
        Tap *first = tapAt({100, 300}, "a");
        Tap *second = tapAt({500, 300}, "a");
        // The tap that loses its key is hidden but not yet deleted, so its pointer can still be
        // asked.
        QVERIFY(first->isHidden());
        QCOMPARE(shown<Tap>(m_editor.get()), QList<Tap *>({second}));
        save();
        // The second tap's place is written: 50000 / 1280 = 39.06 and 30000 / 800 = 37.5, both
        // rounded down.
        QCOMPARE(cfg(), header(false) + "A = Tap (39,37)\n");
    }

    void swipeFieldTakesTheKeyOfATap_data() {
        QTest::addColumn<bool>("typeAgain");
        QTest::addColumn<QByteArray>("keys");
        QTest::newRow("typed once: taken, not recorded") << false << QByteArray();
        QTest::newRow("typed again: recorded") << true << QByteArray("A = Swipe Up\n");
    }
    void swipeFieldTakesTheKeyOfATap() {
        QFETCH(bool, typeAgain);
        QFETCH(QByteArray, keys);
        open();
        Tap *tap = tapAt({100, 300}, "a");
        pressTool("swipBtn");
        Swip *swip = shown<Swip>(m_editor.get()).value(0);
        type(swip, "lineEdit_top", "a");
        QVERIFY(tap->isHidden());
        // The field shows the letter in both rows, so its text alone does not tell what a save
        // will write.
        QCOMPARE(swip->findChild<QLineEdit *>("lineEdit_top")->text(), QString("A"));
        if (typeAgain) {
            QTest::keyClick(swip->findChild<QLineEdit *>("lineEdit_top"), Qt::Key_Backspace);
            type(swip, "lineEdit_top", "a");
        }
        save();
        QCOMPARE(cfg(), header(false) + keys);
    }

    void swipeFieldTakesTheKeyOfATilt() {
        open();
        pressTool("swipBtn");
        pressTool("tiltBtn");
        Swip *swip = shown<Swip>(m_editor.get()).value(0);
        Tilt *tilt = shown<Tilt>(m_editor.get()).value(0);
        type(tilt, "lineEdit_left", "q");
        type(tilt, "lineEdit_right", "e");
        type(swip, "lineEdit_top", "q");
        // All four tilt fields go blank, although only Q was taken. The binding of E is kept apart
        // from the text and still reaches the file.
        for (const char *field : {"lineEdit_top", "lineEdit_bottom", "lineEdit_left", "lineEdit_right"})
            QVERIFY(tilt->findChild<QLineEdit *>(field)->text().isEmpty());
        save();
        QCOMPARE(cfg(), header(false) + "E = Tilt Absolute (0,10) Return\n");
    }

    void tapTypedKeyFreesPanels() {
        open();
        pressTool("swipBtn");
        Swip *swip = shown<Swip>(m_editor.get()).value(0);
        type(swip, "lineEdit_top", "z");
        type(swip, "lineEdit_right", "x");
        tapAt({700, 300}, "z");
        // As with the tilt panel, taking Z empties the whole swipe panel on screen, while X stays
        // bound and is saved.
        QVERIFY(swip->findChild<QLineEdit *>("lineEdit_right")->text().isEmpty());
        save();
        QCOMPARE(cfg(), header(false) + "X = Swipe Right\nZ = Tap (54,37)\n");
    }

    void closedTapFreesItsKeyAndRows() {
        writeCfg("J = Tap (10,10)\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        QCOMPARE(rows("keymap_tap").size(), 1);
        Tap *tap = shown<Tap>(m_editor.get()).value(0);
        QTest::mouseClick(tap->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
        // The row goes as soon as the tap is closed, without waiting for a save.
        QVERIFY(rows("keymap_tap").isEmpty());
        pressTool("swipBtn");
        // J is free by now, so typing it once is enough to record it. Compare
        // swipeFieldTakesTheKeyOfATap(), where the key still belonged to a tap.
        type(shown<Swip>(m_editor.get()).value(0), "lineEdit_top", "j");
        save();
        QCOMPARE(cfg(), header(false) + "J = Swipe Up\n");
    }

    void crossButtonMovesTheExistingCross() {
        open();
        Cross *cross = place<Cross>("crossBtn", {640, 400});
        pressTool("crossBtn");
        hover(m_editor.get(), {200, 200});
        // findChildren() also counts hidden children, which shows that no second cross was made
        // and put out of sight.
        QCOMPARE(m_editor->findChildren<Cross *>().size(), 1);
        QCOMPARE(cross->centerPoint(), QPoint(200, 200));
        // The click drops the cross at (200,200), and the pointer's next move must leave it there.
        click(cross, {39, 39});
        hover(m_editor.get(), {300, 300});
        QCOMPARE(cross->centerPoint(), QPoint(200, 200));
    }

    void overlayClosedWhileFollowing() {
        open();
        pressTool("fireBtn");
        Fire *fire = shown<Fire>(m_editor.get()).value(0);
        QTest::mouseClick(fire->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
        // Runs the pending deletion now, as a test has no event loop of its own between these
        // steps. The moves that follow would then reach a destroyed overlay if the editor still
        // held its pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        hover(m_editor.get(), {300, 300});
        click(m_editor.get(), {300, 300});
        // The click adds a tap, so the editor has stopped treating the closed overlay as the one
        // that follows.
        QCOMPARE(shown<Tap>(m_editor.get()).size(), 1);
        pressTool("fireBtn");
        QCOMPARE(shown<Fire>(m_editor.get()).size(), 1);
    }

    void panelsDefaultPlaces_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("swip");
        QTest::addColumn<QPoint>("tilt");
        // In a wide view the panels sit at the same height, the swipe panel at the left edge and
        // the tilt panel 1280 - 905 = 375 pixels from the right one.
        QTest::newRow("landscape") << QSize(1280, 800) << QPoint(0, 213) << QPoint(905, 213);
        // In an upright view they stand one above the other: the swipe panel starts right below
        // the 50 pixel tool bar, the tilt panel 960 - 585 = 375 pixels above the bottom.
        QTest::newRow("portrait") << QSize(600, 960) << QPoint(113, 50) << QPoint(113, 585);
    }
    void panelsDefaultPlaces() {
        QFETCH(QSize, size);
        QFETCH(QPoint, swip);
        QFETCH(QPoint, tilt);
        open(size);
        pressTool("swipBtn");
        pressTool("tiltBtn");
        // A second press while the panel is open must neither add another nor move it.
        pressTool("swipBtn");
        QCOMPARE(shown<Swip>(m_editor.get()).size(), 1);
        QCOMPARE(shown<Swip>(m_editor.get()).value(0)->pos(), swip);
        QCOMPARE(shown<Tilt>(m_editor.get()).value(0)->pos(), tilt);
    }

    void restoredPanelsShowAndReportKeys() {
        writeCfg("I = Swipe Up\nK = Swipe Down\n5 = Tilt Absolute (0,-10) Return\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        Swip *swip = shown<Swip>(m_editor.get()).value(0);
        Tilt *tilt = shown<Tilt>(m_editor.get()).value(0);
        QVERIFY(swip && tilt);
        // The file holds no place for a panel, so a restored one opens at its default place.
        QCOMPARE(swip->pos(), QPoint(0, 213));
        QCOMPARE(swip->findChild<QLineEdit *>("lineEdit_top")->text(), QString("I"));
        QCOMPARE(swip->findChild<QLineEdit *>("lineEdit_bottom")->text(), QString("K"));
        QCOMPARE(tilt->findChild<QLineEdit *>("lineEdit_left")->text(), QString("5"));
        // The keys loaded from the file must be known to the panel as bindings, not only as text.
        // Otherwise adding a fourth key would lose them in the save.
        type(swip, "lineEdit_left", "j");
        save();
        QCOMPARE(cfg(),
                 header(false) + "I = Swipe Up\nK = Swipe Down\nJ = Swipe Left\n5 = Tilt Absolute (0,-10) Return\n");
    }

    void closedSwipePanelWritesNoSwipes() {
        writeCfg("I = Swipe Up\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        QTest::mouseClick(shown<Swip>(m_editor.get()).value(0)->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
        // The panel has to be really gone, not just hidden, so that the save runs without one. Its
        // keys must not outlive it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_editor->findChildren<Swip *>().isEmpty());
        save();
        QCOMPARE(cfg(), header(false));
    }

    void unusableDatabaseKeepsTheFilesControls() {
        QVERIFY(QDir(m_root->path() + "/PlayerData").removeRecursively());
        // SQLite can't open a folder as a database, so every access to keymap.db fails in this
        // test.
        QVERIFY(QDir().mkpath(dbPath())); // a folder where the file would be
        writeCfg("W = SwipeHold Up (20,70,6)\nJ = Tap (10,10)\n");
        open();
        // The same geometry as in loadRebuildsRowsFromTheFile(), reached without any rows.
        QCOMPARE(shown<DirectionPad>(m_editor.get()).value(0)->geometry(), QRect(162, 466, 188, 188));
        QCOMPARE(shown<Tap>(m_editor.get()).value(0)->centerPoint(), QPoint(128, 80));
        save();
        // The file named only W. The save writes the pad with all four directions, so this file
        // grows by three lines.
        QCOMPARE(cfg(), header(false) +
                            "W = SwipeHold Up (20,70,6)\nS = SwipeHold Down (20,70,6)\nA = SwipeHold Left (20,70,6)\n"
                            "D = SwipeHold Right (20,70,6)\nJ = Tap (10,10)\n");
    }

    // Nowhere to write the key-map file: the editor says so, and neither the file nor keymap.db
    // changes, in the current folder or anywhere else.
    void nothingToWriteOpensReadOnly_data() {
        QTest::addColumn<bool>("sharedFolder");
        QTest::addColumn<QString>("package");
        QTest::newRow("no shared folder") << false << kGame;
        // The name contains path separators and an SQL quote, so it would neither stay inside
        // UserFiles as a file name nor fit into a query as plain text.
        QTest::newRow("hostile package name") << true << "../../x'; drop table keymap_tap; --";
    }
    void nothingToWriteOpensReadOnly() {
        QFETCH(bool, sharedFolder);
        QFETCH(QString, package);
        // init() has already written the key, so it has to be removed here before the editor
        // opens.
        if (!sharedFolder)
            QVERIFY(win::Registry().deleteTree(win::Hive::LocalMachine, EmulatorRegistry::sharedFolderKey()));
        QTemporaryDir current;
        const QString before = QDir::currentPath();
        // A file written under a relative path would land in the current folder. Giving the editor
        // an empty one makes such a file visible in the check below.
        QVERIFY(QDir::setCurrent(current.path()));
        open(QSize(1280, 800), package);
        QVERIFY(QDir::setCurrent(before));
        auto *notice = m_editor->findChild<QLabel *>("readOnlyNotice");
        QVERIFY(notice && notice->isVisible());
        // The notice says that the emulator's key-map folder can't be found and that the key
        // settings made this time will not be saved.
        QCOMPARE(notice->text(), QString("找不到模拟器的按键映射文件夹，本次按键设置不会保存。"));
        QVERIFY(!button("saveBtn")->isEnabled());
        QVERIFY(!button("clearBtn")->isEnabled());
        // They look it: not the green of the working cancel button beside them.
        const QRgb working = button("cancelBtn")->grab().toImage().pixel(3, 15);
        for (const char *name : {"saveBtn", "clearBtn"})
            QVERIFY2(button(name)->grab().toImage().pixel(3, 15) != working, name);
        tapAt({640, 400}, "a");
        QTest::mouseClick(button("saveBtn"), Qt::LeftButton);
        QTest::mouseClick(button("clearBtn"), Qt::LeftButton);
        // The tap is still there after a click on each disabled button: nothing was cleared, and
        // the editor was not closed by a save.
        QCOMPARE(shown<Tap>(m_editor.get()).size(), 1);
        QSignalSpy done(m_editor.get(), &KeyMappingDialog::sendSettingOk);
        QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
        QCOMPARE(done.count(), 1);
        QVERIFY(QDir(current.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        // Looks through the whole root, hidden files included, because a strange package name
        // could lead to a place other than UserFiles.
        QDirIterator it(m_root->path(), {"*.cfg"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!it.hasNext(), qPrintable(it.next()));
        QVERIFY(rows("keymap_tap").isEmpty());
        QVERIFY(rows("keymap_resolution").isEmpty());
    }

    // Deleting a swipe or tilt field's key unbinds that direction; the others stay.
    void emptiedPanelFieldUnbindsItsDirection_data() {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("swipe") << QByteArray("swipBtn") << QByteArray("K = Swipe Down\n");
        // For a tilt the bottom field stands for (-10,0), and left and right use the second
        // number.
        QTest::newRow("tilt") << QByteArray("tiltBtn") << QByteArray("K = Tilt Absolute (-10,0) Return\n");
    }
    void emptiedPanelFieldUnbindsItsDirection() {
        QFETCH(QByteArray, tool);
        QFETCH(QByteArray, kept);
        open();
        pressTool(tool.constData());
        QDialog *panel = tool == "swipBtn" ? static_cast<QDialog *>(shown<Swip>(m_editor.get()).value(0))
                                           : static_cast<QDialog *>(shown<Tilt>(m_editor.get()).value(0));
        QVERIFY(panel);
        type(panel, "lineEdit_top", "i");
        type(panel, "lineEdit_bottom", "k");
        // A single Backspace empties the field, as it holds one key. K below it was typed before
        // this and must stay bound.
        QTest::keyClick(panel->findChild<QLineEdit *>("lineEdit_top"), Qt::Key_Backspace);
        QVERIFY(panel->findChild<QLineEdit *>("lineEdit_top")->text().isEmpty());
        save();
        QCOMPARE(cfg(), header(false) + kept);
    }

    // Escape leaves the editor as X does, pressed on the editor or in any of its controls: the
    // side bar hears of it, the file stays as it was, and no control was rejected on the way.
    void escapeLeavesAsCancelDoes_data() {
        QTest::addColumn<QByteArray>("where");
        QTest::newRow("on the editor") << QByteArray("editor");
        QTest::newRow("in a tap's field") << QByteArray("tap");
        QTest::newRow("in a swipe field") << QByteArray("swipe");
        QTest::newRow("on an aiming cross") << QByteArray("cross");
    }
    void escapeLeavesAsCancelDoes() {
        QFETCH(QByteArray, where);
        writeCfg("T = Tap (23,37)\n");
        QTest::ignoreMessage(QtWarningMsg, kWarnRebuild.constData());
        open();
        // Taken after the load, so that only a change made by leaving the editor would show. The
        // edits that follow are never saved.
        const QByteArray before = cfg();
        Tap *tap = tapAt({300, 300}, "u");
        pressTool("swipBtn");
        Swip *swip = shown<Swip>(m_editor.get()).value(0);
        QVERIFY(swip);
        type(swip, "lineEdit_left", "l");
        Cross *cross = place<Cross>("crossBtn", {640, 400});
        QVERIFY(cross);
        // All three controls exist in every row; only the widget that gets the key differs.
        QWidget *target = where == "tap"     ? static_cast<QWidget *>(tap->findChild<QLineEdit *>("lineEdit"))
                          : where == "swipe" ? static_cast<QWidget *>(swip->findChild<QLineEdit *>("lineEdit_left"))
                          : where == "cross" ? static_cast<QWidget *>(cross)
                                             : static_cast<QWidget *>(m_editor.get());
        QSignalSpy done(m_editor.get(), &KeyMappingDialog::sendSettingOk);
        // The spies sit behind pointers because a QSignalSpy can't be copied. A QDialog normally
        // answers Escape by rejecting and hiding itself, which here would close one control and
        // leave the editor open.
        std::vector<std::unique_ptr<QSignalSpy>> rejected;
        for (QDialog *control :
             {static_cast<QDialog *>(tap), static_cast<QDialog *>(swip), static_cast<QDialog *>(cross)})
            rejected.push_back(std::make_unique<QSignalSpy>(control, &QDialog::rejected));
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first(), QVariantList({true}));
        QVERIFY(m_editor->isHidden());
        for (const auto &spy : rejected)
            QCOMPARE(spy->count(), 0);
        // isVisible() would be false for all of them now that the editor is hidden. isVisibleTo()
        // shows that none was hidden on its own account.
        for (QWidget *control :
             {static_cast<QWidget *>(tap), static_cast<QWidget *>(swip), static_cast<QWidget *>(cross)})
            QVERIFY(control->isVisibleTo(m_editor.get()));
        QCOMPARE(cfg(), before);
    }
};

// Supplies main() with the QApplication the widgets need. The .moc file has to be included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_KeyMappingDialog)
#include "tst_KeyMappingDialog.moc"
