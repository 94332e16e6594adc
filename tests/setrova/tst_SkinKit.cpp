// The skinned-window kit: skin zips, layouts, pictures, notifications, timers, messages and
// the window's life, driven headless through real mouse events.
#include "TestArchives.h"
#include "TestEnvironment.h"
#include "TestWait.h"

#include <skin/Button.h>
#include <skin/Containers.h>
#include <skin/Label.h>
#include <skin/SkinArchive.h>
#include <skin/SkinAttributes.h>
#include <skin/SkinImage.h>
#include <skin/SkinWindow.h>
#include <win/WindowDirectory.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <thread>

using skin::SkinMessage;

// The corner column of imageStrings_data holds QMargins, and Qt Test stores table values through
// the metatype system, so the type must be declared to it. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(QMargins)

namespace {

// A control of a tag the kit does not know, as a program adds one through the builder callback.
class Dial : public skin::Control {
public:
    QString className() const override { return QStringLiteral("DialUI"); }
    // Takes the one attribute of its own and hands the rest to the base class. Without that call,
    // name and height would be lost, and customTags could neither find the control nor get its 30
    // px row.
    void setAttribute(const QString &name, const QString &value) override {
        if (name == QLatin1String("needle"))
            needle = value.toInt();
        else
            Control::setAttribute(name, value);
    }
    // Stays 0 without a needle attribute, and text that is no number reads as 0 too, so the test
    // uses 42 to tell a real value from both.
    int needle = 0;
};

// Records what the kit's callbacks deliver, so that a test can act from outside and then compare
// the lists. The answers to messages and to the close command are fixed here or set by the test.
class TestWindow : public skin::SkinWindow {
public:
    using skin::SkinWindow::SkinWindow;

    // One entry for each notification, as type and sender name, such as "click:go"; nothing
    // follows the colon when there is no sender. Tests clear it after show(), because the first
    // show adds a windowinit entry.
    QStringList notes;
    // The id of each timer tick, in the order the ticks came.
    QList<int> ticks;
    // Messages in order of arrival, including those that handleMessage leaves unanswered.
    QList<SkinMessage> messages;
    // The thread that ran the latest handleMessage; each message overwrites it.
    QThread *messageThread = nullptr;
    // What onSystemClose answers: a value closes the window with that result, an empty optional
    // refuses and keeps it open. modalRun uses both.
    std::optional<int> closeAnswer = 0;

    using skin::SkinWindow::detachHandle;

protected:
    // A null return leaves the tag unknown to the builder, which then fails with an error naming
    // it; the <Bogus> row of builderErrors_data depends on this.
    skin::Control *createControl(const QString &tag) override {
        return tag == QLatin1String("Dial") ? new Dial : nullptr;
    }
    void notify(const skin::SkinNotify &n) override {
        notes << n.type + QLatin1Char(':') + (n.sender ? n.sender->name() : QString());
    }
    void onTimer(int id) override { ticks << id; }
    // Only id 1000 gets an answer, twice its wParam (21 gives 42), so a sender can tell a real
    // reply from a default. For the other ids the empty result makes send() return 0 and lets
    // WM_CLOSE go on to onSystemClose.
    std::optional<qint64> handleMessage(const SkinMessage &m) override {
        messages << m;
        messageThread = QThread::currentThread();
        if (m.id == 1000)
            return qint64(m.wParam) * 2;
        return std::nullopt;
    }
    std::optional<int> onSystemClose() override { return closeAnswer; }
};

// Wraps a skin body in a Window with a 20 px caption strip and two fonts: 0 is the 12 px default,
// 1 is 20 px bold. The body goes in as raw XML, so attribute values must be escaped already. Size
// and body are filled in by one arg() call, so a percent sign in the body is not taken for a place
// marker.
QString window(const QString &body, const QString &size = QStringLiteral("200,100")) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Window size=\"%1\" caption=\"0,0,0,20\">"
                          "<Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\"/>"
                          "<Font id=\"1\" name=\"微软雅黑\" size=\"20\" bold=\"true\"/>%2</Window>")
        .arg(size, body);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once for each
// row of its _data partner. Each test makes its own window; only the system root, the temporary
// folder and the skin counter are shared.
class TestSkinKit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void archives();
    void imageStrings_data();
    void imageStrings();
    void colours_data();
    void colours();
    void layout_data();
    void layout();
    void labelFollowsItsText();
    void textClippedToTheControl();
    void tallLineKeepsItsGlyphs();
    void tabPages();
    void builderErrors_data();
    void builderErrors();
    void deepButSaneNesting();
    void customTags();
    void buttonStates();
    void pictures_data();
    void pictures();
    void clicks();
    void options();
    void windowInitOnce();
    void timers();
    void messagesAcrossThreads();
    void messagesToAGoneWindow();
    void modalRun();
    void directoryEntry();
    void captionDrag();

private:
    // A window of the given skin body with the test pictures beside it; null on failure.
    std::unique_ptr<TestWindow> make(const QString &xml, QString *error = nullptr);
    QString writeSkin(const QString &xml);
    // Renders the widget afresh at every call, so it shows the state right after an event without
    // waiting for a repaint on screen. The coordinates are those of the window.
    static QColor pixel(QWidget *w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }
    // A pointer move as the platform delivers it (QTest's move only sets the cursor here).
    static void moveMouse(QWidget *w, const QPoint &at, Qt::MouseButtons held = Qt::NoButton) {
        // For a move the changed button is NoButton; buttons kept down go in the held argument,
        // which captionDrag needs for its drags.
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
        // sendEvent delivers before it returns and does not take the event over, so the event can
        // live on the stack and the caller can check the result on its next line.
        QApplication::sendEvent(w, &move);
    }

    // Made once in initTestCase and kept until the test object goes, so all tests run against the
    // same root.
    std::unique_ptr<TestSystemRoot> m_root;
    QTemporaryDir m_dir;
    // Raised by writeSkin for every skin. It numbers both the zip and the window title, which
    // keeps lookups by title in directoryEntry apart from the windows of other tests.
    int m_skins = 0;
};

void TestSkinKit::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
}

// Writes one zip with the layout w.xml and three pictures, and returns its path, or an empty
// string if the zip could not be written.
QString TestSkinKit::writeSkin(const QString &xml) {
    // Archives are cached by path for the life of the process: every skin gets its own.
    const QString path = m_dir.filePath(QStringLiteral("skin%1.zip").arg(++m_skins));
    using TestArchives::Entry;
    // Three 10 x 10 frames side by side: red, green, blue. The image starts with undefined pixels,
    // and the three fills cover all of it. A source of '20,0,30,10' picks the blue frame.
    QImage strip(30, 10, QImage::Format_ARGB32);
    QPainter p(&strip);
    p.fillRect(0, 0, 10, 10, Qt::red);
    p.fillRect(10, 0, 10, 10, Qt::green);
    p.fillRect(20, 0, 10, 10, Qt::blue);
    p.end();
    // corner.png: a white 9 x 9 square with a black 3 x 3 corner at the top left.
    QImage corner(9, 9, QImage::Format_ARGB32);
    corner.fill(Qt::white);
    QPainter c(&corner);
    c.fillRect(0, 0, 3, 3, Qt::black);
    c.end();
    // The strip is stored as "Strip.png" while the skins ask for "strip.png", so the picture tests
    // also depend on a lookup that ignores case.
    const bool ok =
        TestArchives::writeZip(path, {Entry{QStringLiteral("w.xml"), xml.toUtf8()},
                                      Entry{QStringLiteral("Strip.png"), TestArchives::png(strip)},
                                      Entry{QStringLiteral("corner.png"), TestArchives::png(corner)},
                                      Entry{QStringLiteral("white.png"), TestArchives::png(10, 10, 0xFFFFFFFF)}});
    return ok ? path : QString();
}

// Creates the window but does not show it; tests that need mouse events or windowinit call show()
// themselves. On failure the error text is copied out before the window is destroyed, and the
// error pointer may be null.
std::unique_ptr<TestWindow> TestSkinKit::make(const QString &xml, QString *error) {
    auto w = std::make_unique<TestWindow>(writeSkin(xml), QStringLiteral("w.xml"), QStringLiteral("TestWnd"));
    // writeSkin has already raised the counter here, so the first skin, skin1.zip, belongs to the
    // window titled "skin test 1".
    if (!w->create(QStringLiteral("skin test %1").arg(m_skins))) {
        if (error)
            *error = w->error();
        return nullptr;
    }
    return w;
}

void TestSkinKit::archives() {
    // Opening an archive does not judge the layout in it: this Window has no controls, which the
    // builder would refuse.
    const QString path = writeSkin(QStringLiteral("<Window/>"));
    QString error;
    const auto archive = skin::SkinArchive::open(path, &error);
    QVERIFY2(archive, qPrintable(error));
    QVERIFY(archive->contains(QStringLiteral("strip.png")));
    // Neither letter case nor a leading slash matters to the lookup.
    QVERIFY(archive->contains(QStringLiteral("/STRIP.PNG")));
    QCOMPARE(archive->file(QStringLiteral("w.xml")), QByteArray("<Window/>"));
    // A missing file reads as empty bytes, with no error of its own.
    QVERIFY(archive->file(QStringLiteral("missing.png")).isEmpty());

    QVERIFY(!skin::SkinArchive::open(m_dir.filePath(QStringLiteral("none.zip")), &error));
    QVERIFY(error.contains(QLatin1String("none.zip")));
    QFile junk(m_dir.filePath(QStringLiteral("junk.zip")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is no zip at all");
    junk.close();
    // The failure above left its text here; without the clear, the check below would pass on that
    // old text.
    error.clear();
    QVERIFY(!skin::SkinArchive::open(junk.fileName(), &error));
    QVERIFY(!error.isEmpty());
}

void TestSkinKit::imageStrings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QRect>("source");
    QTest::addColumn<QRect>("dest");
    QTest::addColumn<QMargins>("corner");
    QTest::addColumn<int>("fade");

    // Text without key='value' pairs is taken whole as the file name. The other parts keep their
    // defaults: null rectangles, no corner and a fade of 255, fully opaque.
    QTest::newRow("bare name") << "logo.png"
                               << "logo.png" << QRect() << QRect() << QMargins() << 255;
    // Rectangles are written as left, top, right, bottom. Here the width is 630 - 420 = 210 and
    // the height 210 - 0 = 210.
    QTest::newRow("sprite frame") << "file='processbar.png' source='420,0,630,210'"
                                  << "processbar.png" << QRect(420, 0, 210, 210) << QRect() << QMargins() << 255;
    // The dest '1,2,14,15' becomes a 13 x 13 rectangle at (1, 2), while corner is read as four
    // margins.
    QTest::newRow("every key") << "file='a.png' source='0,0,13,13' dest='1,2,14,15' corner='6,6,6,6' fade='200'"
                               << "a.png" << QRect(0, 0, 13, 13) << QRect(1, 2, 13, 13) << QMargins(6, 6, 6, 6) << 200;
    // Blanks around the pairs are skipped but the one inside the quotes belongs to the file name.
    // A fade of 300 is capped at 255.
    QTest::newRow("double quotes, blanks") << "  file=\"b c.png\"   fade=\"300\" "
                                           << "b c.png" << QRect() << QRect() << QMargins() << 255;
    QTest::newRow("absolute path") << "/tmp/x/kx_icon.png"
                                   << "/tmp/x/kx_icon.png" << QRect() << QRect() << QMargins() << 255;
}

void TestSkinKit::imageStrings() {
    QFETCH(QString, text);
    const skin::SkinImage image = skin::SkinImage::parse(text);
    QTEST(image.file, "file");
    QTEST(image.source, "source");
    QTEST(image.dest, "dest");
    QTEST(image.corner, "corner");
    QTEST(image.fade, "fade");
}

void TestSkinKit::colours_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("rgb") << "#F95F43" << QColor(0xF9, 0x5F, 0x43);
    QTest::newRow("lower case") << "#ffffff" << QColor(Qt::white);
    // Eight digits put alpha first, whereas QColor takes it last: 0x80 becomes the closing 128.
    QTest::newRow("argb") << "#80FF0000" << QColor(255, 0, 0, 128);
    QTest::newRow("0x prefix") << "0xFF00FF00" << QColor(Qt::green);
    // Five digits fit neither the six-digit nor the eight-digit form, so the result is an invalid
    // colour.
    QTest::newRow("not a colour") << "#12345" << QColor();
}

void TestSkinKit::colours() {
    QFETCH(QString, text);
    QTEST(skin::SkinAttributes::color(text), "colour");
}

void TestSkinKit::layout_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");

    // The window is 200 x 100. The fixed child takes 50, and the two children without a width
    // share the other 150, 75 each.
    const QString row = QStringLiteral("<HorizontalLayout><Control name=\"a\" width=\"50\"/><Control "
                                       "name=\"b\"/><Control name=\"c\"/></HorizontalLayout>");
    QTest::newRow("row: fixed child") << row << "a" << QRect(0, 0, 50, 100);
    QTest::newRow("row: first shares") << row << "b" << QRect(50, 0, 75, 100);
    QTest::newRow("row: last shares") << row << "c" << QRect(125, 0, 75, 100);
    // The first child uses 5 + 40 + 5 = 50 with its padding and the gap adds 10, so b starts at 60
    // and gets the remaining 140.
    QTest::newRow("row: gaps and padding")
        << "<HorizontalLayout childpadding=\"10\"><Control name=\"a\" width=\"40\" padding=\"5,5,5,5\"/>"
           "<Control name=\"b\"/></HorizontalLayout>"
        << "b" << QRect(60, 0, 140, 100);
    // Padding is added outside a fixed width, which stays 40, but is taken off the free height:
    // 100 - 5 - 5 = 90.
    QTest::newRow("row: padding insets the child")
        << "<HorizontalLayout><Control name=\"a\" width=\"40\" padding=\"5,5,5,5\"/></HorizontalLayout>"
        << "a" << QRect(5, 5, 40, 90);
    QTest::newRow("row: fixed height on top")
        << "<HorizontalLayout><Control name=\"a\" width=\"40\" height=\"30\"/></HorizontalLayout>"
        << "a" << QRect(0, 0, 40, 30);
    // Fixed widths are kept when they do not fit: 150 + 100 is more than 200, so b gets no room
    // and c runs 50 px past the right edge.
    QTest::newRow("row: too full") << "<HorizontalLayout><Control name=\"a\" width=\"150\"/><Control name=\"b\"/>"
                                      "<Control name=\"c\" width=\"100\"/></HorizontalLayout>"
                                   << "c" << QRect(150, 0, 100, 100);
    QTest::newRow("column: inset and width")
        << "<VerticalLayout inset=\"10,10,10,10\"><Control name=\"a\" height=\"30\" width=\"60\"/>"
           "<Control name=\"b\"/></VerticalLayout>"
        << "a" << QRect(10, 10, 60, 30);
    // The inset leaves 180 x 80 from (10, 10). The first child takes 30 of the height, so b starts
    // at 40 and gets 50.
    QTest::newRow("column: the rest")
        << "<VerticalLayout inset=\"10,10,10,10\"><Control name=\"a\" height=\"30\" width=\"60\"/>"
           "<Control name=\"b\"/></VerticalLayout>"
        << "b" << QRect(10, 40, 180, 50);
    // The inner row lies at (10, 30): the outer inset of 10, then the 20 px control above. The
    // position 5,6 counts from there, giving (15, 36); the row's own inset of 3 is not added.
    QTest::newRow("floating: from the container's corner")
        << "<VerticalLayout inset=\"10,10,10,10\"><Control height=\"20\"/><HorizontalLayout height=\"40\" "
           "inset=\"3,3,3,3\">"
           "<Button name=\"f\" float=\"true\" pos=\"5,6,25,16\"/></HorizontalLayout></VerticalLayout>"
        << "f" << QRect(15, 36, 20, 10);
    // Numbers no window could hold read as out of range (0), and nothing beyond them overflows.
    QTest::newRow("floating: position out of range")
        << "<Container><Button name=\"f\" float=\"true\" pos=\"0,0,-2147483648,5\"/></Container>"
        << "f" << QRect(0, 0, 0, 5);
    // The left edge reads as 0 and the right one as 10, so the width is 10.
    QTest::newRow("floating: size out of range")
        << "<Container><Button name=\"f\" float=\"true\" pos=\"2147483647,0,10,5\"/></Container>"
        << "f" << QRect(0, 0, 10, 5);
    // A width that reads as 0 counts as none given, so a takes what is left, 200 - 50 = 150, and b
    // follows it.
    QTest::newRow("width out of range") << "<HorizontalLayout><Control name=\"a\" width=\"2147483647\"/><Control "
                                           "name=\"b\" width=\"50\"/></HorizontalLayout>"
                                        << "b" << QRect(150, 0, 50, 100);
    // A hidden child takes no width at all, so b starts at 0 and fills the row.
    QTest::newRow("hidden child leaves its room") << "<HorizontalLayout><Control name=\"a\" width=\"50\" "
                                                     "visible=\"false\"/><Control name=\"b\"/></HorizontalLayout>"
                                                  << "b" << QRect(0, 0, 200, 100);
    // Children of a plain Container lie on top of each other, each over the whole area less its
    // own padding: 200 - 1 - 3 = 196 wide and 100 - 2 - 4 = 94 high.
    QTest::newRow("layers fill the container")
        << "<Container><Control name=\"a\"/><Control name=\"b\" padding=\"1,2,3,4\"/></Container>"
        << "b" << QRect(1, 2, 196, 94);
    QTest::newRow("tab page fills")
        << "<TabLayout selectedid=\"1\" inset=\"2,2,2,2\"><Control name=\"p0\"/><Control name=\"p1\"/></TabLayout>"
        << "p1" << QRect(2, 2, 196, 96);
}

void TestSkinKit::layout() {
    QFETCH(QString, body);
    QFETCH(QString, name);
    QString error;
    const auto w = make(window(body), &error);
    QVERIFY2(w, qPrintable(error));
    // The expected rectangles are worked out for this size. The window is never shown here, so
    // create() alone must have done the layout.
    QCOMPARE(w->size(), QSize(200, 100));
    skin::Control *control = w->findControl(name);
    QVERIFY(control);
    QTEST(control->pos(), "rect");
}

void TestSkinKit::labelFollowsItsText() {
    const auto w =
        make(window(QStringLiteral("<HorizontalLayout><Control/><Label name=\"t\" font=\"1\" "
                                   "autocalcwidth=\"true\" textpadding=\"4,0,4,0\"/><Control/></HorizontalLayout>"),
                    QStringLiteral("400,50")));
    QVERIFY(w);
    auto *label = w->findControl<skin::Label>(QStringLiteral("t"));
    QVERIFY(label);
    label->setText(QStringLiteral("安装路径不能为空！"));
    // The 9 is the text padding of 4 on each side plus one pixel. The new width is expected
    // straight after setText, with no events run in between.
    const int expected = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 9;
    QCOMPARE(label->pos().width(), expected);
    // The empty controls on both sides share the rest of the row equally, which centres the label.
    QCOMPARE(label->pos().left(), (400 - expected) / 2);
    // Wider than the row: the label takes the row and the text is cut at both ends.
    label->setText(QString(60, QChar(0x5B89)));
    QCOMPARE(label->pos(), QRect(0, 0, 400, 50));
    // The label names font 1 of the skin, so size and weight show that the default font 0 was not
    // used.
    QCOMPARE(label->font().pixelSize(), 20);
    QVERIFY(label->font().bold());
}

void TestSkinKit::textClippedToTheControl() {
    // A line taller than the padded box, bottom-aligned in it: it may reach up into the padding
    // but not beyond the control. White on black shows where it was drawn.
    const auto w = make(window(QStringLiteral("<Container bkcolor=\"#FF000000\"><Label name=\"t\" float=\"true\" "
                                              "pos=\"10,20,110,50\" text=\"我我我\" font=\"1\" align=\"bottom\" "
                                              "textpadding=\"0,14,0,2\" textcolor=\"#FFFFFFFF\"/></Container>")));
    QVERIFY(w);
    auto *label = w->findControl<skin::Label>(QStringLiteral("t"));
    // Makes sure the case is a real one: the padding leaves 30 - 14 - 2 = 14 px, and if the line
    // fitted into that, the checks below would prove nothing.
    QVERIFY(QFontMetrics(label->font()).height() > 30 - 14 - 2);
    const QImage shot = w->grab().toImage();
    // Finds the first row with a bright pixel. The inner break leaves only the column loop; the
    // top < 0 condition then ends the outer one. If nothing was drawn, top stays -1 and the next
    // check fails.
    int top = -1;
    for (int y = 0; y < shot.height() && top < 0; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y).lightness() > 100) {
                top = y;
                break;
            }
        }
    }
    QVERIFY(top >= 20);
    // The text begins above row 34, where the padded box starts, so the top padding did not cut
    // it.
    QVERIFY2(top < 20 + 14, qPrintable(QString::number(top)));
}

void TestSkinKit::tallLineKeepsItsGlyphs() {
    // The uninstaller's reason options: a 15 px box, bottom-aligned 13 px text over a 2 px
    // padding. The font's line is taller than the box; every row of the glyphs still shows.
    const QString text = QStringLiteral("我不了");
    // Does not use window(), whose default font is 12 px; this case needs 13 px.
    const auto w = make(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Window size=\"200,100\">"
                                       "<Font id=\"0\" name=\"微软雅黑\" size=\"13\" default=\"true\"/>"
                                       "<Container bkcolor=\"#FF000000\"><Label name=\"t\" float=\"true\" "
                                       "pos=\"10,20,110,35\" text=\"%1\" font=\"0\" align=\"bottom\" "
                                       "textpadding=\"0,0,0,2\" textcolor=\"#FFFFFFFF\"/></Container></Window>")
                            .arg(text));
    QVERIFY(w);
    auto *label = w->findControl<skin::Label>(QStringLiteral("t"));
    const QFontMetrics metrics(label->font());
    QVERIFY(metrics.height() > 15 - 2);
    const QImage shot = w->grab().toImage();
    // First and last row with a lit pixel. Both stay -1 when nothing was drawn, which the check on
    // top catches.
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y).lightness() > 60) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    QVERIFY(top >= 20 && bottom < 35);
    // One row less than the tight bounds is accepted, since a faint edge row can stay below the
    // brightness threshold.
    QVERIFY2(bottom - top + 1 >= metrics.tightBoundingRect(text).height() - 1,
             qPrintable(QStringLiteral("rows %1..%2").arg(top).arg(bottom)));
}

void TestSkinKit::tabPages() {
    const auto w = make(window(QStringLiteral("<TabLayout name=\"tab\"><Control name=\"p0\"/><Control name=\"p1\"/>"
                                              "<Control name=\"p2\"/></TabLayout>")));
    QVERIFY(w);
    auto *tab = w->findControl<skin::TabLayout>(QStringLiteral("tab"));
    QVERIFY(tab);
    // Without a selectedid attribute the first page is the current one.
    QCOMPARE(tab->currentIndex(), 0);
    QVERIFY(w->findControl(QStringLiteral("p0"))->isVisible());
    QVERIFY(!w->findControl(QStringLiteral("p2"))->isVisible());
    QVERIFY(tab->selectItem(2));
    QVERIFY(!w->findControl(QStringLiteral("p0"))->isVisible());
    QVERIFY(w->findControl(QStringLiteral("p2"))->isShown());
    // Only the call to selectItem is notified; choosing the first page while the skin was built
    // left no entry.
    QCOMPARE(w->notes, QStringList{QStringLiteral("tabselect:tab")});
    // With three pages, index 3 is out of range: the call returns false and the current page
    // stays.
    QVERIFY(!tab->selectItem(3));
    QCOMPARE(tab->currentIndex(), 2);
}

void TestSkinKit::builderErrors_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown tag") << window(QStringLiteral("<VerticalLayout><Bogus/></VerticalLayout>"))
                                 << "unknown control <Bogus>";
    QTest::newRow("not a container") << window(QStringLiteral("<Label><Control/></Label>")) << "cannot hold controls";
    QTest::newRow("two roots") << window(QStringLiteral("<Control/><Control/>")) << "a second root control";
    // The body is empty, so the Window holds only its two fonts, and those do not count as
    // controls.
    QTest::newRow("no controls") << window(QString()) << "has no controls";
    QTest::newRow("no Window") << "<Skin/>"
                               << "has no Window tag";
    // The id is a valid int, so it is the range check and not the number parsing that must refuse
    // it.
    QTest::newRow("font id out of range")
        << window(QStringLiteral("<Font id=\"2147483647\" name=\"x\" size=\"12\"/><Control/>"))
        << "font id \"2147483647\" out of range";
    QTest::newRow("negative font id out of range")
        << window(QStringLiteral("<Font id=\"-2147483648\" name=\"x\" size=\"12\"/><Control/>"))
        << "font id \"-2147483648\" out of range";
    QTest::newRow("broken XML") << window(QStringLiteral("<VerticalLayout>")) << "line ";
    // Deep enough to overflow the stack of a recursive reader.
    const int deep = 100000;
    QTest::newRow("nested beyond any sane depth")
        << window(QStringLiteral("<Container>").repeated(deep) + QStringLiteral("</Container>").repeated(deep))
        << "nested deeper than 64";
    // The depth error has to come while the opening tags are being read; a reader that went on to
    // the end would report the missing end tags instead.
    QTest::newRow("nested deep and left open")
        << window(QStringLiteral("<VerticalLayout>").repeated(deep)) << "nested deeper than 64";
}

void TestSkinKit::deepButSaneNesting() {
    // The label is itself a level: 63 layouts and the label make 64, the deepest nesting that is
    // accepted.
    const int depth = 64;
    const QString xml =
        window(QStringLiteral("<VerticalLayout>").repeated(depth - 1) + QStringLiteral("<Label name=\"l\"/>") +
               QStringLiteral("</VerticalLayout>").repeated(depth - 1));
    QString error;
    const auto w = make(xml, &error);
    QVERIFY2(w, qPrintable(error));
    QVERIFY(w->findControl(QStringLiteral("l")));
    // Each layout gives its only child the whole area, so the innermost control still has the full
    // window.
    QCOMPARE(w->findControl(QStringLiteral("l"))->pos(), QRect(0, 0, 200, 100));
}

void TestSkinKit::builderErrors() {
    QFETCH(QString, xml);
    QFETCH(QString, error);
    QString problem;
    QVERIFY(!make(xml, &problem));
    // The expected texts are fragments, since the full message can carry more, such as the line
    // number after "line ".
    QVERIFY2(problem.contains(error), qPrintable(problem));
}

void TestSkinKit::customTags() {
    const auto w = make(window(QStringLiteral("<VerticalLayout><Dial name=\"d\" needle=\"42\" height=\"30\"/>"
                                              "</VerticalLayout>")));
    QVERIFY(w);
    Dial *dial = w->findControl<Dial>(QStringLiteral("d"));
    QVERIFY(dial);
    // The value can only have come through Dial::setAttribute, while the row height checked next
    // came through the base class.
    QCOMPARE(dial->needle, 42);
    QCOMPARE(dial->pos(), QRect(0, 0, 200, 30));
    QCOMPARE(dial->window(), w.get());
}

void TestSkinKit::buttonStates() {
    const auto w = make(window(QStringLiteral(
        "<Container bkcolor=\"#FF000000\"><Button name=\"b\" float=\"true\" pos=\"20,30,30,40\" "
        "normalimage=\"file='strip.png' source='0,0,10,10'\" hotimage=\"file='strip.png' source='10,0,20,10'\" "
        "pushedimage=\"file='strip.png' source='20,0,30,10'\"/></Container>")));
    QVERIFY(w);
    w->show();
    // The button covers (20, 30) to (29, 39), so this point lies inside it. The colours follow its
    // states: red normal, green under the pointer, blue pressed.
    QCOMPARE(pixel(w.get(), 25, 35), QColor(Qt::red));
    moveMouse(w.get(), QPoint(25, 35));
    QCOMPARE(pixel(w.get(), 25, 35), QColor(Qt::green));
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(25, 35));
    QCOMPARE(pixel(w.get(), 25, 35), QColor(Qt::blue));
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(25, 35));
    // After the release the pointer is still over the button, so it shows the hot image and not
    // the normal one.
    QCOMPARE(pixel(w.get(), 25, 35), QColor(Qt::green));
    moveMouse(w.get(), QPoint(5, 5));
    QCOMPARE(pixel(w.get(), 25, 35), QColor(Qt::red));
    // Without a disabled image a disabled button keeps its normal one.
    w->findControl(QStringLiteral("b"))->setEnabled(false);
    // Over an enabled button this move would bring up the green hot image.
    moveMouse(w.get(), QPoint(25, 35));
    QCOMPARE(pixel(w.get(), 25, 35), QColor(Qt::red));
}

void TestSkinKit::pictures_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");
    // A 40 x 40 control at (10, 10) on black.
    QTest::newRow("stretched to the control") << "white.png" << QPoint(49, 49) << QColor(Qt::white);
    // The control covers pixels 10 to 49 in both directions, so 51 is already background.
    QTest::newRow("outside the control") << "white.png" << QPoint(51, 51) << QColor(Qt::black);
    // dest counts from the control's corner: 5 to 15 there is pixels 15 to 24 of the window, which
    // holds (16, 16) but not the (12, 12) of the next row.
    QTest::newRow("dest inside the control")
        << "file='white.png' dest='5,5,15,15'" << QPoint(16, 16) << QColor(Qt::white);
    QTest::newRow("dest leaves the rest") << "file='white.png' dest='5,5,15,15'" << QPoint(12, 12) << QColor(Qt::black);
    QTest::newRow("source picks a frame")
        << "file='strip.png' source='20,0,30,10'" << QPoint(30, 30) << QColor(Qt::blue);
    // The 3 px corner stays 3 px, so (12, 12) is its last black pixel.
    QTest::newRow("corner kept unscaled")
        << "file='corner.png' corner='3,3,3,3'" << QPoint(12, 12) << QColor(Qt::black);
    // If the whole picture were stretched from 9 to 40 px, the black corner would be about 13 px
    // wide and would cover this point.
    QTest::newRow("corner: the middle stretches")
        << "file='corner.png' corner='3,3,3,3'" << QPoint(14, 14) << QColor(Qt::white);
    QTest::newRow("fade") << "file='white.png' fade='0'" << QPoint(30, 30) << QColor(Qt::black);
}

void TestSkinKit::pictures() {
    QFETCH(QString, image);
    // The image text sits inside a double-quoted attribute, so it is escaped before it goes into
    // the XML.
    const auto w = make(window(QStringLiteral("<Container bkcolor=\"#FF000000\"><Control name=\"c\" float=\"true\" "
                                              "pos=\"10,10,50,50\" bkimage=\"%1\"/></Container>")
                                   .arg(image.toHtmlEscaped())));
    QVERIFY(w);
    w->show();
    QFETCH(QPoint, at);
    QTEST(pixel(w.get(), at.x(), at.y()), "colour");
}

void TestSkinKit::clicks() {
    const auto w = make(
        window(QStringLiteral("<VerticalLayout><Button name=\"go\" height=\"40\"/><Label name=\"l\" height=\"20\"/>"
                              "<Button name=\"off\" height=\"20\" enabled=\"false\"/></VerticalLayout>")));
    QVERIFY(w);
    w->show();
    // show() has already sent windowinit, which would spoil the exact comparisons below.
    w->notes.clear();
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(100, 20));
    QCOMPARE(w->notes, QStringList{QStringLiteral("click:go")});
    // Pressed on the button, released elsewhere: no click.
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(100, 20));
    // The rows are: go from 0 to 39, the label from 40 to 59, the disabled button from 60 to 79.
    // This release is over the label.
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(100, 70));
    // Still the one entry from the first click: the label and the disabled button send none.
    QCOMPARE(w->notes, QStringList{QStringLiteral("click:go")});
}

void TestSkinKit::options() {
    const auto w = make(window(QStringLiteral("<VerticalLayout><Option name=\"tick\" height=\"20\" selected=\"true\"/>"
                                              "<Option name=\"r1\" group=\"g\" height=\"20\"/><Option name=\"r2\" "
                                              "group=\"g\" height=\"20\"/></VerticalLayout>")));
    QVERIFY(w);
    w->show();
    auto *tick = w->findControl<skin::Option>(QStringLiteral("tick"));
    auto *r1 = w->findControl<skin::Option>(QStringLiteral("r1"));
    auto *r2 = w->findControl<skin::Option>(QStringLiteral("r2"));
    QVERIFY(tick && r1 && r2);
    QVERIFY(tick->isSelected());
    w->notes.clear();
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(10, 10));
    // An option without a group works as a check box, so a click on a selected one clears it.
    QVERIFY(!tick->isSelected());
    // The click is notified before the change of selection.
    QCOMPARE(w->notes, (QStringList{QStringLiteral("click:tick"), QStringLiteral("selectchanged:tick")}));
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(10, 30));
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(10, 50));
    // r1 and r2 share the group g, so selecting r2 cleared r1.
    QVERIFY(!r1->isSelected());
    QVERIFY(r2->isSelected());
    // A radio button clicked again stays selected.
    w->notes.clear();
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(10, 50));
    QVERIFY(r2->isSelected());
    // Nothing changed, so there is a click entry but no selectchanged.
    QCOMPARE(w->notes, QStringList{QStringLiteral("click:r2")});
}

void TestSkinKit::windowInitOnce() {
    const auto w = make(window(QStringLiteral("<Control name=\"root\"/>")));
    QVERIFY(w);
    // Creating the window sends no windowinit; the first show does, and the second show below must
    // not repeat it.
    QVERIFY(w->notes.isEmpty());
    w->show();
    w->hide();
    w->show();
    QCOMPARE(w->notes, QStringList{QStringLiteral("windowinit:root")});
}

void TestSkinKit::timers() {
    const auto w = make(window(QStringLiteral("<Control/>")));
    QVERIFY(w);
    w->setTimer(111, 5);
    QVERIFY(w->isTimerActive(111));
    WAIT_VERIFY(w->ticks.size() >= 3, 5000);
    w->stopTimer(111);
    QVERIFY(!w->isTimerActive(111));
    const int seen = w->ticks.size();
    // Six periods of the 5 ms timer, enough for a timer that still ran to add ticks.
    QTest::qWait(30);
    QCOMPARE(w->ticks.size(), seen);
    QVERIFY(std::all_of(w->ticks.cbegin(), w->ticks.cend(), [](int id) { return id == 111; }));
}

void TestSkinKit::messagesAcrossThreads() {
    const auto w = make(window(QStringLiteral("<Label name=\"l\"/>")));
    QVERIFY(w);
    // Taken on the window's own thread; the worker uses only this handle and does not touch the
    // window directly.
    const skin::SkinWindowHandle handle = w->handle();
    std::optional<qint64> answer;
    std::optional<qint64> unanswered;
    bool invoked = false;
    std::thread sender([&] {
        // post returns without waiting, while each send blocks until this thread has handled the
        // message, so ids 7, 1000 and 8 arrive in that order.
        handle.post(SkinMessage{7, 1, 2, QStringLiteral("posted")});
        answer = handle.send(SkinMessage{1000, 21, 0, {}});
        unanswered = handle.send(SkinMessage{8, 0, 0, {}});
        // Only queues the function, which runs later on the window's thread; the label text is
        // therefore waited for further down. It adds no entry to messages, hence the count of
        // three.
        invoked = handle.invoke([](skin::SkinWindow &window) {
            window.findControl(QStringLiteral("l"))->setText(QStringLiteral("from a worker"));
        });
    });
    // The sender waits for this thread, so it must keep running events meanwhile.
    WAIT_COMPARE(w->messages.size(), 3, 5000);
    // No events run here during the join, so an invoke that waited for its function could block
    // both threads for good. What the sender wrote is read only after this point.
    sender.join();
    QCOMPARE(answer, std::optional<qint64>(42));
    // handleMessage gave no answer to id 8, and for a window that still exists send() turns that
    // into 0. An empty optional is left to mean that the window has gone.
    QCOMPARE(unanswered, std::optional<qint64>(0));
    QVERIFY(invoked);
    QCOMPARE(w->messageThread, QThread::currentThread());
    QCOMPARE(w->messages.first().data.toString(), QStringLiteral("posted"));
    QCOMPARE(w->messages.first().lParam, qint64(2));
    WAIT_COMPARE(w->findControl(QStringLiteral("l"))->text(), QStringLiteral("from a worker"), 5000);
    // On the window's own thread a send is handled at once.
    QCOMPARE(handle.send(SkinMessage{1000, 4, 0, {}}), std::optional<qint64>(8));
}

void TestSkinKit::messagesToAGoneWindow() {
    auto w = make(window(QStringLiteral("<Control/>")));
    QVERIFY(w);
    const skin::SkinWindowHandle handle = w->handle();
    // Starts with a value, so that the empty optional at the end must have come from send().
    std::optional<qint64> pending = 1;
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        sent = true;
        pending = handle.send(SkinMessage{1000, 1, 0, {}});
    });
    // No events run here until the window is gone, so the message stays queued.
    while (!sent)
        std::this_thread::yield();
    // The flag is set just before the call to send(), so the sender gets a little time to be
    // really waiting inside it.
    QThread::msleep(50);
    // Gone before it handled the message: the sender is let go without an answer.
    w.reset();
    // Returns only because destroying the window released the waiting sender; otherwise the test
    // would hang here.
    sender.join();
    QCOMPARE(pending, std::optional<qint64>());
    // The handle outlives its window: it reports itself invalid, post returns false and send
    // returns no answer, without waiting.
    QVERIFY(!handle.isValid());
    QVERIFY(!handle.post(SkinMessage{7, 0, 0, {}}));
    QVERIFY(!handle.send(SkinMessage{7, 0, 0, {}}));
}

void TestSkinKit::modalRun() {
    const auto w = make(window(QStringLiteral("<Control/>")));
    QVERIFY(w);
    // With a delay of 0 the call runs as soon as showModal() runs events, so the window is closed
    // from inside its modal run.
    QTimer::singleShot(0, w.get(), [&] { w->closeWindow(5); });
    QCOMPARE(w->showModal(), 5);
    QVERIFY(!w->isVisible());

    // The system's close command: refused, then answered with 3.
    w->closeAnswer = std::nullopt;
    QTimer::singleShot(0, w.get(), [&] {
        // closeAnswer is empty at this point, so the window must refuse and stay visible; once it
        // is 3, the second close ends the modal run with that result.
        w->close();
        QVERIFY(w->isVisible());
        w->closeAnswer = 3;
        w->close();
    });
    QCOMPARE(w->showModal(), 3);
    QVERIFY(!w->isVisible());
}

void TestSkinKit::directoryEntry() {
    auto w = make(window(QStringLiteral("<Control/>")));
    QVERIFY(w);
    // The class name is the one make() passes to the window's constructor.
    const win::WindowHandle entry = win::WindowDirectory::findByTitle(w->windowTitle(), QStringLiteral("TestWnd"));
    QVERIFY(entry);
    // A message from another process arrives through the directory, on the GUI thread.
    QVERIFY(win::WindowDirectory::post(entry, 7, 3, 4));
    WAIT_COMPARE(w->messages.size(), 1, 5000);
    QCOMPARE(w->messages.first().wParam, quint64(3));
    // WM_CLOSE left unanswered closes the window through the system close command.
    w->show();
    w->closeAnswer = 9;
    // The message reaches handleMessage first, which has no answer for it; the kit then asks
    // onSystemClose, and its 9 becomes the window's result.
    QVERIFY(win::WindowDirectory::post(entry, win::WM_CLOSE));
    WAIT_VERIFY(!w->isVisible(), 5000);
    QCOMPARE(w->result(), 9);
    // Copied before the reset, as the window that holds the title is gone when the directory is
    // asked for it.
    const QString title = w->windowTitle();
    w.reset();
    QVERIFY(!win::WindowDirectory::findByTitle(title));
}

void TestSkinKit::captionDrag() {
    const auto w = make(window(QStringLiteral("<VerticalLayout><Button name=\"b\" height=\"20\" width=\"20\"/>"
                                              "</VerticalLayout>")));
    QVERIFY(w);
    w->move(100, 100);
    w->show();
    // Read after show(), so that the drag is measured from where the window really stands and not
    // from the place it was asked to take.
    const QPoint start = w->pos();
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(50, 10));
    // From (50, 10) in the caption strip to (80, 15), so the window must follow by 30 and 5.
    moveMouse(w.get(), QPoint(80, 15), Qt::LeftButton);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(80, 15));
    QCOMPARE(w->pos(), start + QPoint(30, 5));
    // Below the caption, or on a button inside it, nothing moves.
    const QPoint moved = w->pos();
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(50, 60));
    moveMouse(w.get(), QPoint(70, 70), Qt::LeftButton);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(70, 70));
    // The point (10, 10) is inside the 20 px caption too, but it lies on the button, and the press
    // belongs to that.
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(10, 10));
    moveMouse(w.get(), QPoint(40, 15), Qt::LeftButton);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(40, 15));
    QCOMPARE(w->pos(), moved);
}

// The windows are widgets, so this main has to create a full QApplication.
QTEST_MAIN(TestSkinKit)
#include "tst_SkinKit.moc"
