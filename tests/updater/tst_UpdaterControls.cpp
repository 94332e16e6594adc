// Update's painted controls: the drawn pictures, image buttons, progress bar, message box,
// window shadow and description browser, offscreen.
#include "TestWait.h"

#include <CHtmlBrower.h>
#include <CMessBox.h>
#include <CNewProgress.h>
#include <CSkinGdipButton.h>
#include <CSkinPngButton.h>
#include <CWndShadow.h>
#include <ShowButton.h>
#include <SkinPngImage.h>
#include <TestEnvironment.h>
#include <UpdateScreenTexts.h>
#include <WindowWait.h>

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QWebFrame>
#include <QtTest>
#include <functional>

namespace {

// The widgets under test and the expected pictures are both laid over this one opaque colour, so
// half-transparent edge pixels blend with the same backdrop on either side of a comparison.
const QColor GroundColour(20, 120, 60);

// A plain parent that paints one colour under its children.
class Ground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), GroundColour); }
};

// The largest difference of any channel between two pictures of the same size; 256 when the
// sizes differ.
int difference(const QImage &a, const QImage &b) {
    // Checked before the loop, because the loop reads b at a's coordinates. 256 is one more than
    // two 8-bit channels can differ, so no upper bound used in these tests accepts it.
    if (a.size() != b.size())
        return 256;
    // Grabs and hand-drawn pictures arrive in different formats. Bringing both to one format
    // without premultiplied alpha makes the channels comparable.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            // The pixels (10, 20, 30, 255) and (12, 19, 30, 255) differ by 2, 1, 0 and 0, so they
            // count as 2. One bad pixel is enough to raise the result, because this is a maximum
            // and not an average.
            worst = qMax(worst, qMax(qMax(qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q))),
                                     qMax(qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q)))));
        }
    }
    return worst;
}

// The frame x of a strip of frames, drawn over the ground colour.
QImage frameOverGround(int id, int frames, int frame, const QSize &size) {
    SkinPngImage strip;
    strip.load(id);
    // The frames lie side by side at equal width: the 120 pixel strip 5000 with 4 frames gives 30,
    // the 405 pixel strip 9003 with 5 frames gives 81.
    const int w = strip.width() / frames;
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(GroundColour);
    QPainter painter(&expected);
    // Frame 2 of strip 5000 is cut from x 60 to 89. The painter blends it over the fill, so
    // transparent parts of the frame keep the ground colour.
    painter.drawImage(QPoint(0, 0), strip.image(), QRect(frame * w, 0, w, strip.height()));
    return expected;
}

// Renders the widget and its children on demand, so it also works for widgets that have not been
// shown.
QImage grab(QWidget *widget) {
    return widget->grab().toImage();
}

// There is no real pointer to move offscreen, so the event is sent by hand. sendEvent delivers it
// before returning, and the next grab already sees the new state.
void hover(QWidget *widget, bool on) {
    QEvent event(on ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Runs check once the modal box is up, then closes it with finish.
void whenBoxIsUp(const std::function<void(CMessBox *)> &check) {
    // Call this before showMessage, which blocks: the timer fires inside the box's own event loop.
    // The lambda holds a copy of check, because the parameter is gone by then. The check has to
    // end the box itself, with done(), a click or a key, or showMessage keeps waiting.
    QTimer::singleShot(0, [check] {
        auto *box = qobject_cast<CMessBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        check(box);
    });
}

// Records what the browser reports about a finished page. The tests declare it before the browser
// that holds its address, so it is destroyed after the browser.
class Help : public CHtmlBrower::CHtmlBrowerHelp {
public:
    void documentLoaded(const QString &html, bool isDescription) override {
        this->html = html;
        description = isDescription;
        // The tests wait on this counter. A count of 1 therefore means that html and description
        // already belong to the first load, and that no second load was reported up to then.
        ++loads;
    }
    QString html;
    bool description = false;
    int loads = 0;
};

} // namespace

// The cases share just the system root and the local service, both made once in initTestCase.
// Widgets are built anew in each case, so no button or box state carries over from one row to the
// next.
class TestUpdaterControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawnPictures_data();
    void drawnPictures();
    void gdipButtonShowsTheFrameOfItsState_data();
    void gdipButtonShowsTheFrameOfItsState();
    void doubleClickCountsTwice();
    void showButtonRunsThreeFrames();
    void pngButtonFrames_data();
    void pngButtonFrames();
    void pngButtonWithoutPicture();
    void progressFill_data();
    void progressFill();
    void progressFigure_data();
    void progressFigure();
    void messageBoxLayout_data();
    void messageBoxLayout();
    void messageBoxAnswers_data();
    void messageBoxAnswers();
    void messageBoxCutsLongText();
    void shadowFollowsItsOwner();
    void shadowRedrawsOnResize();
    void shadowRanges_data();
    void shadowRanges();
    void browserNavigatesOnlyWhenSwitchedOn();
    void browserTellsTheDescriptionPage_data();
    void browserTellsTheDescriptionPage();
    void browserSwallowsScriptErrors();
    void browserLoadsOnlyWebAddresses();
    void browserExternalSaysHello();

private:
    QString page(const QString &name, const QByteArray &html);
    // Declared before m_service and so destroyed after it, because the service is given a folder
    // beneath this root.
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<LocalService> m_service;
};

void TestUpdaterControls::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
    m_service = std::make_unique<LocalService>(m_root->path() + QStringLiteral("/served"));
    QVERIFY(m_service->start());
}

// Puts a page into the service's folder and returns the address to load it from, or an empty
// string when writing failed.
QString TestUpdaterControls::page(const QString &name, const QByteArray &html) {
    QSaveFile file(m_service->filesRoot() + QLatin1Char('/') + name);
    // The QSaveFile constructor just takes the name, so creating the folder here is early enough.
    // It has to exist by the time of open.
    QDir().mkpath(m_service->filesRoot());
    // A short write counts as a failure too. QSaveFile writes to a temporary file and puts it in
    // place on commit, so the service cannot hand out a half-written page.
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size() || !file.commit())
        return {};
    return QStringLiteral("http://%1/%2").arg(m_service->host(), name);
}

// The sizes are those of whole strips, which other cases divide into frames: 120 by 26 holds four
// frames of 30, and 405 by 34 holds five of 81.
void TestUpdaterControls::drawnPictures_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    const QString png = QStringLiteral("PNG");
    // The first two rows give the type in lower case and the others in upper case, so both
    // spellings have to find their picture.
    QTest::newRow("background") << QStringLiteral("png") << 5008 << QSize(720, 420);
    QTest::newRow("shadow") << QStringLiteral("png") << 5026 << QSize(760, 460);
    QTest::newRow("close") << png << 5000 << QSize(120, 26);
    QTest::newRow("minimise") << png << 5001 << QSize(120, 26);
    QTest::newRow("update now") << png << 5013 << QSize(640, 46);
    QTest::newRow("later") << png << 5027 << QSize(216, 22);
    QTest::newRow("to tray") << png << 5028 << QSize(400, 30);
    QTest::newRow("reinstall") << png << 6016 << QSize(640, 46);
    QTest::newRow("dots") << png << 5002 << QSize(88, 4);
    QTest::newRow("box close") << png << 9002 << QSize(150, 26);
    QTest::newRow("box confirm") << png << 9003 << QSize(405, 34);
    QTest::newRow("box cancel") << png << 9004 << QSize(405, 34);
    QTest::newRow("box background") << png << 9005 << QSize(438, 203);
    QTest::newRow("error icon") << png << 9006 << QSize(50, 50);
    QTest::newRow("question icon") << png << 9007 << QSize(50, 50);
    QTest::newRow("warning icon") << png << 9008 << QSize(50, 50);
}

void TestUpdaterControls::drawnPictures() {
    QFETCH(QString, type);
    QFETCH(int, id);
    QFETCH(QSize, size);
    SkinPngImage image;
    QVERIFY(image.load(id, type));
    QCOMPARE(QSize(image.width(), image.height()), size);
    // The same object is loaded again with an id that has no picture, 105008 for the background.
    // The failed load must also drop the picture held before, or a caller could go on drawing the
    // old one.
    QVERIFY(!image.load(id + 100000, type));
    QVERIFY(!image.isValid());
}

void TestUpdaterControls::gdipButtonShowsTheFrameOfItsState_data() {
    QTest::addColumn<int>("frame");
    QTest::newRow("normal") << 0;
    QTest::newRow("hover: x 30 to 59") << 1;
    QTest::newRow("pressed: x 60 to 89") << 2;
    QTest::newRow("disabled: x 90 to 119") << 3;
}

// The parent is grabbed rather than the button, so the button's transparent pixels are blended
// over the ground colour just as in the expected picture.
void TestUpdaterControls::gdipButtonShowsTheFrameOfItsState() {
    QFETCH(int, frame);
    Ground parent;
    parent.resize(30, 26);
    auto *button = new CSkinGdipButton(&parent);
    QVERIFY(button->loadSkin(5000));
    button->setGeometry(0, 0, 30, 26);
    if (frame == 1)
        hover(button, true);
    // The mouse stays over the button here and in the disabled case, which shows that pressed and
    // disabled both take precedence over the hover frame.
    if (frame == 2) {
        hover(button, true);
        button->setDown(true);
    }
    if (frame == 3) {
        hover(button, true);
        button->setEnabled(false);
    }
    // The tolerance of 2 per channel leaves room for rounding when half-transparent pixels are
    // blended.
    QCOMPARE(difference(grab(&parent), frameOverGround(5000, 4, frame, QSize(30, 26))) <= 2, true);
    // No other frame would pass.
    QVERIFY(difference(grab(&parent), frameOverGround(5000, 4, (frame + 1) % 4, QSize(30, 26))) > 2);
}

void TestUpdaterControls::doubleClickCountsTwice() {
    Ground parent;
    auto *button = new CSkinGdipButton(&parent);
    button->loadSkin(5000);
    button->setGeometry(0, 0, 30, 26);
    parent.show();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    // What a double click delivers: press, release, double click, release.
    const QPoint at(15, 13);
    QTest::mousePress(button, Qt::LeftButton, {}, at);
    QTest::mouseRelease(button, Qt::LeftButton, {}, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A button emits clicked on a release that follows a press. The second release can count only
    // if the double-click event has put the button down again, as a press would.
    QApplication::sendEvent(button, &twice);
    QTest::mouseRelease(button, Qt::LeftButton, {}, at);
    QCOMPARE(clicks.count(), 2);
}

// The strip 5002 holds four frames of 22 pixels (88 in all), but the animation runs through the
// first three and leaves out the last.
void TestUpdaterControls::showButtonRunsThreeFrames() {
    Ground parent;
    parent.resize(22, 4);
    auto *dots = new ShowButton(&parent);
    QVERIFY(dots->loadSkin(5002));
    dots->setGeometry(0, 0, 22, 4);
    hover(dots, true); // the mouse changes nothing
    // The picture is checked before each advance, so the first round covers the starting frame.
    // The fourth expects 0 again, which is the wrap from frame 2.
    for (const int expected : {0, 1, 2, 0, 1}) {
        QVERIFY2(difference(grab(&parent), frameOverGround(5002, 4, expected, QSize(22, 4))) <= 2,
                 qPrintable(QStringLiteral("frame %1").arg(expected)));
        dots->advanceFrame();
    }
}

void TestUpdaterControls::pngButtonFrames_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("frame");
    QTest::newRow("normal") << "normal" << 0;
    QTest::newRow("hover") << "hover" << 1;
    QTest::newRow("clicked once, under the mouse") << "clicked" << 2;
    QTest::newRow("disabled") << "disabled" << 3;
    QTest::newRow("pressed") << "pressed" << 4;
}

// All five looks come from one strip of 81 pixel frames. The clicked look differs from plain hover
// in that the button remembers an earlier click.
void TestUpdaterControls::pngButtonFrames() {
    QFETCH(QString, how);
    QFETCH(int, frame);
    Ground parent;
    parent.resize(200, 100);
    auto *button = new CSkinPngButton(&parent);
    button->move(40, 20);
    QVERIFY(button->setImage(9003, false));
    // setImage keeps the position given by move and takes its size from one frame: 405 / 5 = 81
    // wide and 34 high.
    QCOMPARE(button->geometry(), QRect(40, 20, 81, 34));
    parent.show();
    if (how == QLatin1String("hover"))
        hover(button, true);
    // Frame 2 needs both conditions, an earlier click and the mouse over the button, so the hover
    // event is sent after the click.
    if (how == QLatin1String("clicked")) {
        QTest::mouseClick(button, Qt::LeftButton);
        hover(button, true);
        QVERIFY(button->wasClicked());
    }
    if (how == QLatin1String("disabled"))
        button->setEnabled(false);
    if (how == QLatin1String("pressed"))
        button->setDown(true);
    // The parent is larger than the button here, so the button's rectangle is cut out before
    // comparing. Otherwise the sizes would differ and the result would be 256.
    QCOMPARE(difference(grab(&parent).copy(40, 20, 81, 34), frameOverGround(9003, 5, frame, QSize(81, 34))) <= 2, true);
}

void TestUpdaterControls::pngButtonWithoutPicture() {
    Ground parent;
    auto *button = new CSkinPngButton(&parent);
    button->setGeometry(0, 0, 60, 24);
    // A picture that does not load makes setImage return false and leaves the size set before it
    // alone, so the button stays usable.
    QVERIFY(!button->setImage(123456, false));
    QCOMPARE(button->size(), QSize(60, 24));
    // The plain panel in the button colour.
    QCOMPARE(grab(button).pixelColor(30, 4), button->palette().color(QPalette::Button));
}

// The filled width is the position's share of the bar's width: 50 of 100 on a bar of 354 pixels
// fills 177.
void TestUpdaterControls::progressFill_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("filled");
    QTest::newRow("half of 354") << 50 << 354 << 177;
    QTest::newRow("nothing") << 0 << 354 << 0;
    QTest::newRow("all") << 100 << 354 << 354;
    QTest::newRow("a third, truncated") << 33 << 100 << 33;
    // The -1 is no value for the bar. It tells the test to call reset(), which must leave the bar
    // as empty as 0 does.
    QTest::newRow("reset") << -1 << 354 << 0;
}

void TestUpdaterControls::progressFill() {
    QFETCH(int, position);
    QFETCH(int, width);
    QFETCH(int, filled);
    CNewProgress bar;
    bar.setRange(0, 100);
    bar.resize(width, 5);
    if (position < 0)
        bar.reset();
    else
        bar.setValue(position);
    const QImage picture = grab(&bar);
    int orange = 0;
    // Row 2 is the middle of the 5 pixel high bar. The comparison is exact, so a blended column at
    // the edge of the fill would not be counted and would show up as a wrong width.
    for (int x = 0; x < width; ++x)
        orange += picture.pixelColor(x, 2) == QColor(249, 95, 67) ? 1 : 0;
    QCOMPARE(orange, filled);
    // The last column shows the empty colour unless the bar is full, and then there is no empty
    // part left to look at.
    if (filled < width)
        QCOMPARE(picture.pixelColor(width - 1, 2), QColor(61, 64, 73));
}

// The figure has at least two digits, with a leading zero below 10, and 100 grows to three.
void TestUpdaterControls::progressFigure_data() {
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("figure");
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("5") << 5 << "05";
    QTest::newRow("42") << 42 << "42";
    QTest::newRow("100") << 100 << "100";
}

void TestUpdaterControls::progressFigure() {
    QFETCH(int, progress);
    QFETCH(QString, figure);
    const auto texts = UpdateScreenTexts::forState(StateDownloading, progress);
    // The downloading screen consists of three texts, and the figure is the second of them. A
    // change in their order would break the two lookups below.
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.at(1).text, figure);
    QCOMPARE(texts.at(1).rect.topLeft(), QPoint(379, 190));
}

// The style packs two choices. The low hex digit picks the buttons, 0 for one and 1 for two; the
// next digit picks the icon. So 0x31 means icon 3, the warning, with two buttons, and 0x10 means
// icon 1, the error, with one.
void TestUpdaterControls::messageBoxLayout_data() {
    QTest::addColumn<quint32>("style");
    QTest::addColumn<int>("icon"); // 0: none
    QTest::addColumn<bool>("twoButtons");
    QTest::newRow("0x21: question, two buttons") << 0x21u << 9007 << true;
    QTest::newRow("0x20: question, one button") << 0x20u << 9007 << false;
    QTest::newRow("0x05: no icon, above 2 counts as 1") << 0x05u << 0 << true;
    QTest::newRow("0x10: error") << 0x10u << 9006 << false;
    QTest::newRow("0x31: warning") << 0x31u << 9008 << true;
    QTest::newRow("0x41: none") << 0x41u << 0 << true;
    QTest::newRow("0x51: above 4, none") << 0x51u << 0 << true;
}

void TestUpdaterControls::messageBoxLayout() {
    QFETCH(quint32, style);
    QFETCH(int, icon);
    QFETCH(bool, twoButtons);
    CMessBox box;
    // Capturing by reference is sound because showMessage below does not return until the box is
    // done, so the locals outlive the check.
    whenBoxIsUp([&](CMessBox *shown) {
        QCOMPARE(shown->size(), QSize(CMessBox::Width, CMessBox::Height));
        // The controls are found by object name, which is their number: 7001 closes, 7002 confirms
        // and 7003 cancels.
        auto *confirm = shown->findChild<QWidget *>(QStringLiteral("7002"));
        auto *cancel = shown->findChild<QWidget *>(QStringLiteral("7003"));
        // With two buttons, confirm ends at x 334 and cancel starts at 339, a gap of 5 pixels. A
        // lone confirm button moves to another place and also sits higher, at y 139.
        QCOMPARE(confirm->geometry(), twoButtons ? QRect(253, 153, 81, 34) : QRect(160, 139, 81, 34));
        QCOMPARE(cancel->isVisible(), twoButtons);
        if (twoButtons)
            QCOMPARE(cancel->geometry(), QRect(339, 153, 81, 34));
        QCOMPARE(shown->findChild<QWidget *>(QStringLiteral("7001"))->geometry(), QRect(405, 2, 30, 26));

        SkinPngImage background;
        background.load(9005);
        // The expected picture is the icon's 50 by 45 area cut from the bare background, with the
        // icon drawn on it if the style has one. Without an icon the same comparison proves that
        // nothing was drawn there.
        QImage expected = background.image().copy(21, 66, 50, 45);
        if (icon) {
            SkinPngImage picture;
            picture.load(icon);
            QPainter painter(&expected);
            picture.draw(painter, 0, 0, 50, 45);
        }
        QVERIFY(difference(grab(shown).copy(21, 66, 50, 45), expected) <= 2);
        shown->done(0);
    });
    box.showMessage(QStringLiteral("更新还未完成，确定要取消更新吗?"), style);
}

void TestUpdaterControls::messageBoxAnswers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");
    QTest::newRow("confirm button") << "7002" << 1;
    QTest::newRow("cancel button") << "7003" << 0;
    QTest::newRow("close button") << "7001" << 0;
    QTest::newRow("Enter") << "enter" << 1;
    QTest::newRow("Escape") << "escape" << 0;
}

// An action is either one of the two key words or the object name of the button to click.
void TestUpdaterControls::messageBoxAnswers() {
    QFETCH(QString, action);
    QFETCH(int, answer);
    CMessBox box;
    whenBoxIsUp([&](CMessBox *shown) {
        if (action == QLatin1String("enter"))
            QTest::keyClick(shown, Qt::Key_Return);
        else if (action == QLatin1String("escape"))
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            QTest::mouseClick(shown->findChild<QWidget *>(action), Qt::LeftButton);
    });
    // Style 0x41 gives two buttons, so the cancel button is there to be clicked. The result is 1
    // for confirm and Enter, and 0 for every other way out in the table.
    QCOMPARE(box.showMessage(QStringLiteral("确定?"), 0x41, QStringLiteral("caption")), answer);
    QCOMPARE(box.caption(), QStringLiteral("caption"));
}

void TestUpdaterControls::messageBoxCutsLongText() {
    CMessBox box;
    QImage shown;
    whenBoxIsUp([&](CMessBox *up) {
        // The picture is taken while the box is up and compared after it has closed.
        shown = grab(up);
        up->done(0);
    });
    // 200 wide characters are far more than two lines of 270 pixels can hold. Style 0x40 has no
    // icon and one button, which keeps the areas examined below free of anything but text.
    box.showMessage(QString(200, QChar(0x66F4)), 0x40);
    SkinPngImage background;
    background.load(9005);
    // Ink on the first and the wrapped second line, none below the rectangle or right of it.
    QVERIFY(difference(shown.copy(80, 80, 270, 12), background.image().copy(80, 80, 270, 12)) > 40);
    QVERIFY(difference(shown.copy(80, 102, 270, 8), background.image().copy(80, 102, 270, 8)) > 40);
    // An exact 0 is possible because untouched background is the same picture on both sides. The
    // area ends at row 137, just above the single button at y 139.
    QCOMPARE(difference(shown.copy(80, 110, 270, 28), background.image().copy(80, 110, 270, 28)), 0);
    QCOMPARE(difference(shown.copy(350, 80, 50, 30), background.image().copy(350, 80, 50, 30)), 0);
}

void TestUpdaterControls::shadowFollowsItsOwner() {
    QWidget owner(nullptr, Qt::FramelessWindowHint);
    owner.setGeometry(100, 80, 720, 420);
    CWndShadow shadow;
    shadow.create(&owner);
    // Creating the shadow for a hidden owner must not show it. It appears together with the owner.
    QVERIFY(!shadow.shadowWindow()->isVisible());
    owner.show();
    QVERIFY(waitForExposed(&owner));
    QWidget *window = shadow.shadowWindow();
    QVERIFY(window->isVisible());
    // The shadow reaches 20 pixels beyond the owner on every side: 100 - 20 = 80, 80 - 20 = 60,
    // 720 + 40 = 760 and 420 + 40 = 460.
    QCOMPARE(window->geometry(), QRect(80, 60, 760, 460));

    owner.move(130, 95);
    WAIT_COMPARE(window->geometry(), QRect(110, 75, 760, 460), 5000);
    // The shadow is a window of its own, but it must not take the activation away from its owner.
    QVERIFY(QApplication::activeWindow() != window);

    // State changes reach the shadow through events, so these checks poll. The plain hide at the
    // end acts at once and is checked without waiting.
    owner.showMinimized();
    WAIT_VERIFY(!window->isVisible(), 5000);
    owner.showNormal();
    WAIT_VERIFY(window->isVisible(), 5000);
    QCOMPARE(window->geometry().topLeft(), owner.frameGeometry().topLeft() - QPoint(20, 20));

    owner.hide();
    QVERIFY(!window->isVisible());
}

void TestUpdaterControls::shadowRedrawsOnResize() {
    QWidget owner(nullptr, Qt::FramelessWindowHint);
    owner.setGeometry(100, 80, 720, 420);
    CWndShadow shadow;
    shadow.create(&owner);
    owner.show();
    QVERIFY(waitForExposed(&owner));
    // Showing the owner may leave a first redraw outstanding. It has to be over, or the pending
    // flag checked below would not stem from the resize.
    WAIT_VERIFY(!shadow.updatePending(), 5000);

    // Larger: the shadow follows at the owner's next paint.
    owner.resize(760, 440);
    QVERIFY(shadow.updatePending());
    owner.repaint();
    QVERIFY(!shadow.updatePending());
    // The shadow keeps its 760 by 460 and is centred on the owner. The owner's centre is now (480,
    // 300), so the shadow starts at 480 - 380 = 100 and 300 - 230 = 70.
    QCOMPARE(shadow.shadowWindow()->geometry(), QRect(100, 70, 760, 460));

    // Smaller: at once.
    owner.resize(700, 400);
    QVERIFY(!shadow.updatePending());
    // The same sum for the smaller owner: its centre is (450, 280), which gives 450 - 380 = 70 and
    // 280 - 230 = 50.
    QCOMPARE(shadow.shadowWindow()->geometry(), QRect(70, 50, 760, 460));
}

// The rows sit on the edges of the accepted ranges: 20 is the largest size, sharpness and offset,
// 255 the largest darkness. The y column matters for the position rows alone.
void TestUpdaterControls::shadowRanges_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("size 21") << "size" << 21 << 0 << false;
    QTest::newRow("size -21") << "size" << -21 << 0 << false;
    QTest::newRow("size 20") << "size" << 20 << 0 << true;
    QTest::newRow("sharpness 21") << "sharpness" << 21 << 0 << false;
    QTest::newRow("sharpness 0") << "sharpness" << 0 << 0 << true;
    QTest::newRow("darkness 256") << "darkness" << 256 << 0 << false;
    QTest::newRow("darkness 255") << "darkness" << 255 << 0 << true;
    QTest::newRow("position 21, 0") << "position" << 21 << 0 << false;
    QTest::newRow("position 0, -21") << "position" << 0 << -21 << false;
    QTest::newRow("position -20, 20") << "position" << -20 << 20 << true;
}

void TestUpdaterControls::shadowRanges() {
    QFETCH(QString, what);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, accepted);
    CWndShadow shadow;
    bool result = false;
    if (what == QLatin1String("size"))
        result = shadow.setSize(x);
    else if (what == QLatin1String("sharpness"))
        result = shadow.setSharpness(x);
    else if (what == QLatin1String("darkness"))
        result = shadow.setDarkness(x);
    else
        result = shadow.setPosition(x, y);
    QCOMPARE(result, accepted);
}

void TestUpdaterControls::browserNavigatesOnlyWhenSwitchedOn() {
    const QString address = page(QStringLiteral("one.html"), "<html><body><p>one</p></body></html>");
    Help help;
    CHtmlBrower browser(true, &help);
    browser.resize(431, 120);
    // The spy is attached before the address is set, so a load started too early would be counted.
    QSignalSpy started(&browser, &QWebView::loadStarted);
    browser.setAddress(address);
    QCOMPARE(browser.address(), address);
    QCOMPARE(started.count(), 0);

    // setNavigate returns the state it has switched to. Switching on loads the address stored
    // earlier.
    QVERIFY(browser.setNavigate(true));
    WAIT_COMPARE(help.loads, 1, 5000);
    QVERIFY(help.html.contains(QStringLiteral("<p>one</p>")));
    QCOMPARE(browser.page()->mainFrame()->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOff);

    // Switching off also forgets the address. Switching on again then has nothing to load, and the
    // count of started loads stays at 1.
    QVERIFY(!browser.setNavigate(false));
    QVERIFY(browser.address().isEmpty());
    QVERIFY(browser.setNavigate(true));
    QCOMPARE(started.count(), 1);
}

void TestUpdaterControls::browserTellsTheDescriptionPage_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("description");
    QTest::newRow("the description") << QByteArray("<h1>升级包详细介绍</h1><p>修复了问题</p>") << true;
    QTest::newRow("another page") << QByteArray("<h1>欢迎</h1>") << false;
}

void TestUpdaterControls::browserTellsTheDescriptionPage() {
    QFETCH(QByteArray, body);
    QFETCH(bool, description);
    // The row's name becomes the file name, with its spaces replaced so that it fits into an
    // address: "another page" is served as another-page.html.
    const QString address = page(QStringLiteral("%1.html").arg(QTest::currentDataTag()).replace(' ', '-'),
                                 "<html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>");
    Help help;
    CHtmlBrower browser(true, &help);
    // Here navigation is on before the address arrives, the reverse of the case above, so
    // setAddress itself starts the load.
    browser.setNavigate(true);
    browser.setAddress(address);
    WAIT_COMPARE(help.loads, 1, 5000);
    QCOMPARE(help.description, description);
}

void TestUpdaterControls::browserSwallowsScriptErrors() {
    // The script calls a function that does not exist. The page must still finish loading and be
    // reported.
    const QString address = page(QStringLiteral("throws.html"),
                                 "<html><body><script>undefinedFunction();</script><p>after</p></body></html>");
    Help help;
    CHtmlBrower browser(true, &help);
    browser.setNavigate(true);
    browser.setAddress(address);
    WAIT_COMPARE(help.loads, 1, 5000);
    QWebFrame *frame = browser.page()->mainFrame();
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("typeof window.onerror")).toString(), QStringLiteral("function"));
    // A handler that returns true tells the page's script engine that the error is dealt with, so
    // it is not reported further.
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("window.onerror('x', '', 0)")).toBool(), true);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestUpdaterControls::browserLoadsOnlyWebAddresses() {
    Help help;
    CHtmlBrower browser(true, &help);
    browser.setNavigate(true);
    QSignalSpy started(&browser, &QWebView::loadStarted);
    // Each address is remembered as given but starts no load, whether it has another scheme or is
    // no address at all.
    for (const QString &address : {QStringLiteral("file:///etc/hostname"), QStringLiteral("javascript:alert(1)"),
                                   QStringLiteral("not an address")}) {
        browser.setAddress(address);
        QCOMPARE(browser.address(), address);
    }
    QCOMPARE(started.count(), 0);
    // The rule is asked directly for an https address, so the test needs no outside connection.
    QVERIFY(CHtmlBrower::isWebAddress(QUrl(QStringLiteral("https://example.com/a"))));
}

void TestUpdaterControls::browserExternalSaysHello() {
    const QString address = page(QStringLiteral("external.html"), "<html><body></body></html>");
    Help help;
    CHtmlBrower browser(true, &help);
    browser.setNavigate(true);
    browser.setAddress(address);
    WAIT_COMPARE(help.loads, 1, 5000);
    QString said;
    // SayHello opens a modal box, and evaluateJavaScript does not return until the box is closed.
    // The timer is therefore set beforehand and fires inside the box's event loop.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        said = box->text();
        box->done(0);
    });
    browser.page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.external.SayHello(1, 2)"));
    QCOMPARE(said, QStringLiteral("hello!"));
}

QTEST_MAIN(TestUpdaterControls)
#include "tst_UpdaterControls.moc"
