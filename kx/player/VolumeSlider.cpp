#include "VolumeSlider.h"
#include "ui_VolumeSlider.h"

#include "EmulatorControl.h"

#include <QTimer>

VolumeSlider::VolumeSlider(QWidget *parent) : QDialog(parent), ui(new Ui::VolumeSlider) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->setupUi(this);
    // The slider keeps the value within its range and reports it back through valueChanged.
    m_volume = EmulatorControl::volume();
    ui->verticalSlider->setValue(m_volume);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(100);
    m_checkTimer->start();
    connect(m_checkTimer, &QTimer::timeout, this, &VolumeSlider::workTimer);
}

VolumeSlider::~VolumeSlider() {
    delete ui;
}

void VolumeSlider::workTimer() {
    if (!isActiveWindow()) {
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
