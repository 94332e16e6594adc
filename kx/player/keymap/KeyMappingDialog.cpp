/*
 * Lays a tool bar and the movable controls of a key map over the game, and resolves keys that are
 * used twice. A marker button creates its marker, which follows the pointer until it locks; the
 * swipe and tilt buttons open panels, and a click on free ground adds a tap. Controls report
 * through signals: new keys reach the key slots, which take the key from other holders, and
 * closing reaches the close slots, which clear the placed flag so that the control can be added
 * again. When the backdrop needs a picture of the game, the editor hides, waits and takes it on
 * its return.
 */
#include "KeyMappingDialog.h"

#include "CompositorWatch.h"
#include "Cross.h"
#include "DirectionPad.h"
#include "Fire.h"
#include "KeyMapCfgFile.h"
#include "KeyMapStore.h"
#include "OverlayRules.h"
#include "Swip.h"
#include "Tap.h"
#include "Tilt.h"
#include "ui_KeyMappingDialog.h"

#include <QCloseEvent>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>

KeyMappingDialog::KeyMappingDialog(QWidget *parent, const QString &databaseFile)
    : QDialog(parent), m_ui(new Ui::KeyMappingDialog), m_databaseFile(databaseFile) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    m_ui->setupUi(this);
    // Long enough for the game's window to draw what the editor uncovered.
    m_comeBack.setSingleShot(true);
    m_comeBack.setInterval(200);
    // A close during the wait has cleared the flag; without this check the timer would bring a
    // closed editor back.
    connect(&m_comeBack, &QTimer::timeout, this, [this] {
        if (!m_steppingAside)
            return;
        m_steppingAside = false;
        show();
        activateWindow();
    });
    // A compositing manager that stops leaves the dim layer over nothing (black) until the editor
    // has a picture of the game; one that starts shows the live game through it.
    connect(CompositorWatch::instance(), &CompositorWatch::compositingChanged, this, [this] {
        // A hidden editor needs nothing now: showEvent takes the backdrop when it next appears.
        if (!isVisible())
            return;
        if (EditorBackdrop::needsPicture()) {
            stepAside();
            return;
        }
        m_backdrop.take(geometry());
        update();
    });
    layoutToolbar();
}

// The store goes here, closing the database connection. The form object is a plain pointer and is
// deleted by hand; the widgets it set up are children of the dialog and go with the base class.
KeyMappingDialog::~KeyMappingDialog() {
    m_keyMap.clearKeyMaps();
    m_cfgFile.reset();
    m_store.reset();
    delete m_ui;
}

// Pins the tool bar to the top right corner. In an editor 500 wide it starts at x = -100, yet the
// leftmost button, 420 from the right edge, still shows at 600 - 420 - 100 = 80.
void KeyMappingDialog::layoutToolbar() {
    m_ui->toolbarWidget->setGeometry(width() - 600, 0, 600, 50);
    const int t = m_ui->toolbarWidget->width();
    const struct {
        QWidget *button;
        // Distance from the tool bar's right edge to the button's left edge.
        int fromRight;
    } places[] = {{m_ui->cancelBtn, 45}, {m_ui->saveBtn, 120},         {m_ui->clearBtn, 195}, {m_ui->fireBtn, 240},
                  {m_ui->crossBtn, 285}, {m_ui->directionPadBtn, 330}, {m_ui->tiltBtn, 375},  {m_ui->swipBtn, 420}};
    // Only the buttons take the pointer: a control beneath the tool bar's gaps stays within reach.
    QRegion buttons;
    for (const auto &p : places) {
        p.button->setGeometry(t - p.fromRight, 10, p.button->width(), 30);
        buttons += p.button->geometry();
    }
    m_ui->toolbarWidget->setMask(buttons);
    // A visible editor that depends on a picture has to hide to get one for its present geometry.
    // A hidden one gets it when shown.
    if (isVisible() && EditorBackdrop::needsPicture())
        stepAside();
}

// The editor covers what it needs a picture of: it unmaps until what lies beneath has been drawn
// again, and the picture is taken as it comes back (showEvent).
void KeyMappingDialog::stepAside() {
    m_steppingAside = true;
    hide();
    // A further call during the wait starts the interval afresh, so the editor returns once, after
    // the last one.
    m_comeBack.start();
}

// A spontaneous show comes from the window system, for instance on restoring a minimised window,
// and keeps the backdrop taken before.
void KeyMappingDialog::showEvent(QShowEvent *event) {
    // Before the window is mapped: the screen still shows what lies beneath it.
    if (!event->spontaneous())
        m_backdrop.take(geometry());
    QDialog::showEvent(event);
}

void KeyMappingDialog::closeEvent(QCloseEvent *event) {
    // Cancels a pending return. hide() in stepAside sends no close event, so stepping aside does
    // not clear its own flag.
    m_steppingAside = false;
    QDialog::closeEvent(event);
}

void KeyMappingDialog::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    m_backdrop.paint(painter, rect());
    event->accept();
}

// Escape leaves as X does, from the editor or from any of its controls (they pass it on): the
// file stays as it was and the side bar hears that the editor is gone.
void KeyMappingDialog::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Cancel)) {
        on_cancelBtn_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Adds a tap only for a plain left click: not at the end of a drag, not while a marker is being
// placed, and not in the tool bar's rectangle. That last test matters because the mask lets clicks
// in the gaps between buttons through to the editor.
void KeyMappingDialog::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && !m_dragged && m_placeMode == PlaceNone &&
        !m_ui->toolbarWidget->geometry().contains(event->pos()))
        addTap(true, QString(), event->pos());
    // Cleared on each release, so a drag suppresses one click and not the next.
    m_dragged = false;
    event->accept();
}

// Centres the marker being placed on the pointer: at (300,200) a marker of 100 by 100 aims for
// (250,150), which clampedTarget may still adjust.
void KeyMappingDialog::mouseMoveEvent(QMouseEvent *event) {
    ChangeableDialog *overlay = hasMouseTracking() ? placingOverlay() : nullptr;
    if (!overlay)
        return;
    overlay->move(
        OverlayRules::clampedTarget(overlay, event->pos() - QPoint(overlay->width() / 2, overlay->height() / 2)));
}

// Ends placing, whether the marker was locked or closed. The mode and mouse tracking have to be
// reset together: the mode blocks new taps, the tracking drives mouseMoveEvent.
void KeyMappingDialog::childLocked(bool locked) {
    if (!locked)
        return;
    m_placeMode = PlaceNone;
    setMouseTracking(false);
}

void KeyMappingDialog::receiveTapDelete(const QString &key) {
    if (m_store)
        m_store->deleteTap(key);
}

// The tap that reports the key is told from others by its centre: it keeps the key, while a tap
// elsewhere with the same key is closed. Both panels give the key up as well.
void KeyMappingDialog::receiveTapKey(const QString &key, const QPoint &point) {
    takeFromPanel(m_keyMap.swipeKeys, m_swipPanel, key, false);
    takeFromPanel(m_keyMap.tiltKeys, m_tiltPanel, key, false);
    for (Tap *tap : visibleTaps()) {
        if (tap->key() == key && tap->centerPoint() != point) {
            qDebug("repeated key!");
            tap->closeIfKey(key);
        }
    }
}

void KeyMappingDialog::receiveSwipKey(const QString &key, int type) {
    recordPanelKey(m_keyMap.swipeKeys, key, type, "receiveSwipKey : %d , %s");
}

void KeyMappingDialog::receiveTiltKey(const QString &key, int type) {
    recordPanelKey(m_keyMap.tiltKeys, key, type, "receiveTiltKey : %d , %s");
}

// Common to swipe and tilt; type is a KeyDirection number. The trace is a printf format that takes
// the number first and then the key.
void KeyMappingDialog::recordPanelKey(QMap<int, QString> &keys, const QString &key, int type, const char *trace) {
    // An emptied field unbinds its direction.
    if (key.isEmpty()) {
        keys.remove(type);
        return;
    }
    // A key held elsewhere is taken from that holder, and the call ends without recording an
    // entry. No tap reports from here, so the point only has to differ from the centres of the
    // taps.
    if (takeRepeatedKey(key, QPoint(0, 0)))
        return;
    keys[type] = key;
    qDebug(trace, type, qPrintable(key));
}

// The editor can still be used and closed; only saving and clearing are switched off.
void KeyMappingDialog::openReadOnly() {
    m_ui->saveBtn->setEnabled(false);
    m_ui->clearBtn->setEnabled(false);
    auto *notice = new QLabel(QStringLiteral("找不到模拟器的按键映射文件夹，本次按键设置不会保存。"), this);
    // The style sheet below selects by this name, which keeps the style to this label.
    notice->setObjectName(QStringLiteral("readOnlyNotice"));
    notice->setStyleSheet(QStringLiteral("#readOnlyNotice{background-color:rgba(0,0,0,160);color:white;"
                                         "font-family:'Microsoft YaHei';font-size:14px;padding:6px;}"));
    notice->adjustSize();
    notice->move(10, 10);
    notice->show();
    keepToolbarOnTop();
}

// Whatever the user places or drags beneath it, the tool bar's buttons stay within reach.
void KeyMappingDialog::keepToolbarOnTop() {
    m_ui->toolbarWidget->raise();
}

void KeyMappingDialog::receiveSwipClose(bool close) {
    dropPanel(close, m_swipPanel, m_keyMap.swipeKeys, m_swipPlaced, "swip");
}

void KeyMappingDialog::receiveTiltClose(bool close) {
    dropPanel(close, m_tiltPanel, m_keyMap.tiltKeys, m_tiltPlaced, "tilt");
}

void KeyMappingDialog::receiveDirectClose(bool close) {
    dropMarker(close, m_padOverlay, m_directionPadPlaced, PlacePad);
}

void KeyMappingDialog::receiveFireClose(bool close) {
    dropMarker(close, m_fireOverlay, m_firePlaced, PlaceFire);
}

void KeyMappingDialog::receiveCrossClose(bool close) {
    dropMarker(close, m_crossOverlay, m_crossPlaced, PlaceCross);
}

// Closing a panel also unbinds its keys, since the map is what remembers them.
void KeyMappingDialog::dropPanel(bool close, QWidget *panel, QMap<int, QString> &keys, bool &placed, const char *kind) {
    if (!close)
        return;
    for (const QString &key : qAsConst(keys))
        qDebug("---->delete %s Key:%s", kind, qPrintable(key));
    keys.clear();
    // Deferred because the call comes from the panel's own signal, and the panel is still running
    // code when this returns.
    if (panel)
        panel->deleteLater();
    placed = false;
}

// An overlay closed while it follows the pointer is being deleted: placing ends with it.
void KeyMappingDialog::dropMarker(bool close, QWidget *overlay, bool &placed, PlaceMode mode) {
    if (!close)
        return;
    if (overlay)
        overlay->deleteLater();
    placed = false;
    if (m_placeMode == mode)
        childLocked(true);
}

// Overlays report their drags here, and mouseReleaseEvent reads the flag.
void KeyMappingDialog::receiveDrag(bool isDrag) {
    m_dragged = isDrag;
}

void KeyMappingDialog::on_swipBtn_pressed() {
    addSwip(true, swipDefaultPlace());
}

void KeyMappingDialog::on_tiltBtn_pressed() {
    addTilt(true, tiltDefaultPlace());
}

void KeyMappingDialog::on_crossBtn_pressed() {
    startPlacing(PlaceCross, m_ui->crossBtn, &KeyMappingDialog::addCross);
}

void KeyMappingDialog::on_fireBtn_pressed() {
    startPlacing(PlaceFire, m_ui->fireBtn, &KeyMappingDialog::addFire);
}

void KeyMappingDialog::on_directionPadBtn_pressed() {
    startPlacing(PlacePad, m_ui->directionPadBtn, &KeyMappingDialog::addDirectionPad);
}

// Creates a cross, fire or pad marker, at most one of each, as placed guards the call. A new
// marker gets point as its centre, a restored one as its top-left corner. For a marker 100 wide, a
// new one at (400,300) has its corner at (350,250).
template <class Overlay, class Signal, class Slot>
void KeyMappingDialog::addMarker(QPointer<Overlay> &field, bool &placed, bool isNew, QPoint point, int size,
                                 Signal closeSignal, Slot closeSlot) {
    if (placed)
        return;
    placed = true;
    auto *overlay = new Overlay(this);
    field = overlay;
    const QPoint corner = isNew ? point - QPoint(overlay->width() / 2, overlay->height() / 2) : point;
    // Zero means the marker's own width. Markers are square, so one number is enough.
    const int edge = size ? size : overlay->width();
    overlay->setGeometry(corner.x(), corner.y(), edge, edge);
    overlay->show();
    keepToolbarOnTop();
    connect(overlay, closeSignal, this, closeSlot);
    connect(overlay, &ChangeableDialog::sendDrag, this, &KeyMappingDialog::receiveDrag);
}

void KeyMappingDialog::addCross(bool isNew, QPoint point, int size) {
    addMarker(m_crossOverlay, m_crossPlaced, isNew, point, size, &Cross::sendCrossClose,
              &KeyMappingDialog::receiveCrossClose);
}

void KeyMappingDialog::addFire(bool isNew, QPoint point, int size) {
    addMarker(m_fireOverlay, m_firePlaced, isNew, point, size, &Fire::sendFireClose,
              &KeyMappingDialog::receiveFireClose);
}

void KeyMappingDialog::addDirectionPad(bool isNew, QPoint point, int size) {
    addMarker(m_padOverlay, m_directionPadPlaced, isNew, point, size, &DirectionPad::sendDirectClose,
              &KeyMappingDialog::receiveDirectClose);
}

// Creates the swipe or tilt panel, at most one of each. Unlike a marker, it is placed by its
// corner in both cases and does not follow the pointer. The close and drag signals are connected
// before the panel appears, the key signal only at the end.
template <class Panel, class CloseSignal, class CloseSlot, class DataSignal, class DataSlot>
void KeyMappingDialog::addPanel(QPointer<Panel> &field, bool &placed, const QMap<int, QString> &keys, bool isNew,
                                QPoint topLeft, CloseSignal closeSignal, CloseSlot closeSlot, DataSignal dataSignal,
                                DataSlot dataSlot) {
    if (placed)
        return;
    placed = true;
    auto *panel = new Panel(this);
    field = panel;
    panel->move(topLeft);
    connect(panel, closeSignal, this, closeSlot);
    connect(panel, &DirectionKeyPanel::sendDrag, this, &KeyMappingDialog::receiveDrag);
    panel->show();
    keepToolbarOnTop();
    // A restored panel shows the stored keys before it reports edits, so that filling it does
    // not take the keys from itself.
    if (!isNew)
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            panel->setDirectionKey(it.key(), it.value().simplified());
    connect(panel, dataSignal, this, dataSlot);
}

void KeyMappingDialog::addSwip(bool isNew, QPoint topLeft) {
    addPanel(m_swipPanel, m_swipPlaced, m_keyMap.swipeKeys, isNew, topLeft, &Swip::sendSwipClose,
             &KeyMappingDialog::receiveSwipClose, &Swip::sendSwipData, &KeyMappingDialog::receiveSwipKey);
}

void KeyMappingDialog::addTilt(bool isNew, QPoint topLeft) {
    addPanel(m_tiltPanel, m_tiltPlaced, m_keyMap.tiltKeys, isNew, topLeft, &Tilt::sendTiltClose,
             &KeyMappingDialog::receiveTiltClose, &Tilt::sendTiltData, &KeyMappingDialog::receiveTiltKey);
}

// New or restored, a tap is placed by its centre.
void KeyMappingDialog::addTap(bool, const QString &key, QPoint point) {
    // A tap that never got a key is dropped as soon as another is added, so clicking around does
    // not leave a trail of empty taps.
    for (Tap *tap : visibleTaps())
        if (tap->key().isEmpty())
            tap->close();
    // Keys read from the map file may carry blanks around them; simplifying makes them equal to
    // typed ones in later comparisons.
    m_lastTap = new Tap(this, key.simplified());
    m_lastTap->setCenterPoint(point);
    connect(m_lastTap, &Tap::sendTapData, this, &KeyMappingDialog::receiveTapKey);
    connect(m_lastTap, &Tap::sendTapDelete, this, &KeyMappingDialog::receiveTapDelete);
    connect(m_lastTap, &Tap::sendDrag, this, &KeyMappingDialog::receiveDrag);
    m_lastTap->show();
    keepToolbarOnTop();
    const QPoint corner = m_lastTap->pos();
    qDebug("add tap key:%s,oldPoint(%d,%d) \t convertPoint(%d,%d)", qPrintable(key), point.x(), point.y(), corner.x(),
           corner.y());
}

// Looks through taps, then swipe keys, then tilt keys, and stops at the first holder. The result
// tells whether one was found. A tap centred on point is passed over as the key's rightful owner.
bool KeyMappingDialog::takeRepeatedKey(const QString &key, QPoint point) {
    for (Tap *tap : visibleTaps()) {
        qDebug("%s \t %s", qPrintable(tap->key()), qPrintable(key));
        if (tap->key() == key && tap->centerPoint() != point) {
            qDebug("repeated key!");
            tap->closeIfKey(key);
            return true;
        }
    }
    return takeFromPanel(m_keyMap.swipeKeys, m_swipPanel, key, true) ||
           takeFromPanel(m_keyMap.tiltKeys, m_tiltPanel, key, true);
}

// The key must come in simplified, because the stored ones are simplified only for the comparison.
// A null panel is allowed: the bindings then change without anything on screen to clear.
bool KeyMappingDialog::takeFromPanel(QMap<int, QString> &keys, DirectionKeyPanel *panel, const QString &key,
                                     bool firstOnly) {
    bool taken = false;
    for (auto it = keys.begin(); it != keys.end();) {
        if (it.value().simplified() != key) {
            ++it;
            continue;
        }
        // erase returns the next entry, so the loop advances only when nothing was removed.
        it = keys.erase(it);
        taken = true;
        if (panel)
            panel->clearKeys();
        if (firstOnly)
            break;
    }
    return taken;
}

void KeyMappingDialog::startPlacing(PlaceMode mode, QWidget *button, void (KeyMappingDialog::*add)(bool, QPoint, int)) {
    // Set before the marker is created, because placingOverlay() below chooses by this mode.
    m_placeMode = mode;
    setMouseTracking(true);
    (this->*add)(true, m_ui->toolbarWidget->pos() + button->pos(), 0);
    // If the marker already exists, add does nothing and the old one follows the pointer again.
    // The unique connection keeps repeated presses from connecting its lock signal more than once.
    if (ChangeableDialog *overlay = placingOverlay())
        connect(overlay, &ChangeableDialog::sendlock, this, &KeyMappingDialog::childLocked, Qt::UniqueConnection);
}

// Null when nothing is being placed, and also once the marker has been deleted, as the fields are
// QPointers.
ChangeableDialog *KeyMappingDialog::placingOverlay() const {
    switch (m_placeMode) {
    case PlaceFire:
        return m_fireOverlay;
    case PlaceCross:
        return m_crossOverlay;
    case PlacePad:
        return m_padOverlay;
    default:
        return nullptr;
    }
}

// In a wide editor the swipe panel goes to the left edge and the tilt panel to the right, both at
// mid-height; otherwise they go to the top and bottom. At 1280 by 720 this gives (0,173) and
// (905,173), at 720 by 1280 (173,50) and (173,905). The 50 leaves room for the tool bar.
QPoint KeyMappingDialog::swipDefaultPlace() const {
    return width() > height() ? QPoint(0, height() / 2 - 187) : QPoint(width() / 2 - 187, 50);
}

QPoint KeyMappingDialog::tiltDefaultPlace() const {
    return width() > height() ? QPoint(width() - 375, height() / 2 - 187) : QPoint(width() / 2 - 187, height() - 375);
}

// Closed taps may still exist as children and must not take part in key checks. isVisibleTo asks
// whether a tap would show if the editor did, so the list is also right while the editor is
// hidden.
QList<Tap *> KeyMappingDialog::visibleTaps() const {
    QList<Tap *> taps;
    for (Tap *tap : findChildren<Tap *>(QString(), Qt::FindDirectChildrenOnly))
        if (tap->isVisibleTo(this))
            taps << tap;
    return taps;
}
