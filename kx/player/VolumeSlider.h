#pragma once
#include <QDialog>
#include <QPointer>

class QTimer;

namespace Ui {
class VolumeSlider;
}

// The volume popup beside the side bar's volume button: one slider showing the emulator's
// volume (0 muted to 65535), sent when the handle is let go. It closes and deletes itself as
// soon as the focus or the pointer leaves it, whether or not the desktop ever activated it;
// never while the pointer rests on the button that opened it, whose click decides. GUI thread
// only.
class VolumeSlider : public QDialog {
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget *parent = nullptr);
    ~VolumeSlider() override;

    int volume() const { return m_volume; }
    // The button that opened the popup: until the pointer first comes in, leaving the button
    // for anywhere but the popup counts as leaving the popup.
    void setAnchor(QWidget *button);

protected:
    void changeEvent(QEvent *event) override;
    void enterEvent(QEvent *event) override;

private slots:
    void workTimer();
    void on_verticalSlider_valueChanged(int value);
    void on_verticalSlider_sliderReleased();

private:
    void followCompositor();
    void closeOnceLeft();
    QRect anchorRect() const;
    bool pointerIsIn(const QPoint &at);

    Ui::VolumeSlider *ui;
    int m_volume;
    QTimer *m_checkTimer;
    QPointer<QWidget> m_anchor;
    bool m_wasActive = false;
    bool m_pointerWasIn = false;
    bool m_entered = false;
};
