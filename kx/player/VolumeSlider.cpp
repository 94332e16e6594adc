#include "VolumeSlider.h"
#include "ui_VolumeSlider.h"

#include "CompositorWatch.h"
#include "EmulatorControl.h"

#include <QCursor>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

VolumeSlider::VolumeSlider(QWidget *parent) : QDialog(parent), ui(new Ui::VolumeSlider) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->setupUi(this);
    // The slider keeps the value within its range and reports it back through valueChanged.
    m_volume = EmulatorControl::volume();
    ui->verticalSlider->setValue(m_volume);
    followCompositor();
    connect(CompositorWatch::instance(), &CompositorWatch::compositingChanged, this, &VolumeSlider::followCompositor);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(100);
    m_checkTimer->start();
    connect(m_checkTimer, &QTimer::timeout, this, &VolumeSlider::workTimer);
}

VolumeSlider::~VolumeSlider() {
    delete ui;
}

// Without a compositing manager X shows the see-through pixels black: the window is cut to the
// slider's rounded shape instead.
void VolumeSlider::followCompositor() {
    if (CompositorWatch::instance()->isCompositing()) {
        clearMask();
        return;
    }
    const QRect slider = ui->verticalSlider->geometry().intersected(rect());
    const qreal radius = slider.width() / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(slider), radius, radius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void VolumeSlider::workTimer() {
    closeOnceLeft();
}

void VolumeSlider::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        closeOnceLeft();
}

void VolumeSlider::enterEvent(QEvent *event) {
    QDialog::enterEvent(event);
    m_entered = true;
    m_pointerWasIn = true;
}

void VolumeSlider::setAnchor(QWidget *button) {
    m_anchor = button;
    if (anchorRect().contains(QCursor::pos()))
        m_pointerWasIn = true; // opened by a click there: the pointer is with the popup
}

// The pointer is sampled rather than followed by enter and leave events: a popup the desktop
// never activated gets no crossing events while another window holds the pointer.
void VolumeSlider::closeOnceLeft() {
    const QPoint at = QCursor::pos();
    if (anchorRect().contains(at)) {
        m_pointerWasIn = true;
        return; // a click there toggles the popup
    }
    const bool active = isActiveWindow();
    const bool pointerIn = pointerIsIn(at) || ui->verticalSlider->isSliderDown();
    if ((m_wasActive && !active) || (m_pointerWasIn && !pointerIn)) {
        close();
        deleteLater();
        return;
    }
    m_wasActive = m_wasActive || active;
    m_pointerWasIn = m_pointerWasIn || pointerIn;
}

QRect VolumeSlider::anchorRect() const {
    return m_anchor ? QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()) : QRect();
}

bool VolumeSlider::pointerIsIn(const QPoint &at) {
    const QRect popup = frameGeometry();
    if (popup.contains(at)) {
        m_entered = true;
        return true;
    }
    // On the way in from the button: the strip between the two counts as the popup.
    const QRect anchor = anchorRect();
    if (m_entered || anchor.isNull())
        return false;
    const int left = qMin(popup.right(), anchor.left());
    const int right = qMax(popup.right(), anchor.left());
    return QRect(QPoint(left, anchor.top()), QPoint(right, anchor.bottom())).contains(at);
}

void VolumeSlider::on_verticalSlider_valueChanged(int value) {
    m_volume = value;
    qDebug("valueChanged : %d", value);
}

void VolumeSlider::on_verticalSlider_sliderReleased() {
    EmulatorControl::setVolume(m_volume);
    qDebug("sliderReleased : %d", m_volume);
}
