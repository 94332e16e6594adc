#include "VolumeSlider.h"
#include "ui_VolumeSlider.h"

#include "CompositorWatch.h"
#include "EmulatorControl.h"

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
    followActivation();
}

void VolumeSlider::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        followActivation();
}

// A popup that has not yet become active (a busy desktop takes its time) is not one the user
// has left.
void VolumeSlider::followActivation() {
    if (isActiveWindow()) {
        m_wasActive = true;
        return;
    }
    if (m_wasActive) {
        close();
        deleteLater();
    }
}

void VolumeSlider::on_verticalSlider_valueChanged(int value) {
    m_volume = value;
    qDebug("valueChanged : %d", value);
}

void VolumeSlider::on_verticalSlider_sliderReleased() {
    EmulatorControl::setVolume(m_volume);
    qDebug("sliderReleased : %d", m_volume);
}
