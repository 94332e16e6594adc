#pragma once
#include <QDialog>

class QTimer;

namespace Ui {
class VolumeSlider;
}

// The volume popup beside the side bar's volume button: one slider showing the emulator's
// volume (0 muted to 65535), sent when the handle is let go. It closes and deletes itself as
// soon as it is no longer the active window, once it has been. GUI thread only.
class VolumeSlider : public QDialog {
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget *parent = nullptr);
    ~VolumeSlider() override;

    int volume() const { return m_volume; }

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void workTimer();
    void on_verticalSlider_valueChanged(int value);
    void on_verticalSlider_sliderReleased();

private:
    void followCompositor();
    void followActivation();

    Ui::VolumeSlider *ui;
    int m_volume;
    QTimer *m_checkTimer;
    bool m_wasActive = false;
};
