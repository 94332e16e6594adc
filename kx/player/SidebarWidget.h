#pragma once
#include <QPointer>
#include <QWidget>

class GamePlayer;
class KeyMappingDialog;
class PlayerNotice;
class VolumeSlider;

namespace Ui {
class SidebarWidget;
}

// The player window's side bar: key mapping, screenshot, shake, volume, mute and back. It
// drives the emulator through the access library and the player (its parent at construction)
// through the player's few operations. GUI thread only.
class SidebarWidget : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidget(QWidget *parent = nullptr);
    ~SidebarWidget() override;

    // Lays the buttons out for the bar's height.
    void relayout();
    // Keeps an open key-mapping editor over the view at viewRect while its game is in front;
    // discards it unsaved when another app (or none the emulator can name) is in front.
    void updateEditorGeometry(const QRect &viewRect);
    // The mute box follows the emulator's volume (checked exactly when it is 0) without acting on
    // it: the check box sets the volume only when the user clicks it.
    void refreshMuteState();

private slots:
    void fullscreenBtn_click();
    void captureBtn_click();
    void on_keyboardBtn_clicked();
    void on_shakeBtn_clicked();
    void on_volumeBtn_clicked();
    void on_muteChbox_stateChanged(int state);
    void on_backupBtn_clicked();
    // Sent by the editor after a save and after cancel.
    void getSetttingOk(bool ok);

private:
    Ui::SidebarWidget *ui;
    GamePlayer *m_player;
    QPointer<KeyMappingDialog> m_editor;
    bool m_editorOpen = false;
    QPointer<VolumeSlider> m_volumePopup;
    QPointer<PlayerNotice> m_notice;
};
