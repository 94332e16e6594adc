#include "SidebarWidget.h"
#include "ui_SidebarWidget.h"

#include "EmulatorControl.h"
#include "EmulatorPaths.h"
#include "GamePlayer.h"
#include "KeyMappingDialog.h"
#include "MorvaneCallbackEvent.h"
#include "PlayerNotice.h"
#include "ScreenshotName.h"
#include "VolumeSlider.h"

#include <win/ReplacingSaveFile.h>

#include <QBuffer>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <cstdio>

namespace {

const int kUnmutedVolume = 35000;

// Trace lines of the buttons go to the debugger output (stderr here), not to the log file.
void trace(const char *line) {
    std::fprintf(stderr, "%s\n", line);
}

// Written to a new file that then takes the name, so a failed save leaves no broken picture;
// a link at the name is replaced, not written through.
bool savePng(const QPixmap &picture, const QString &path, QString *error) {
    QByteArray png;
    QBuffer buffer(&png);
    QImageWriter writer(&buffer, "png");
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(picture.toImage())) {
        *error = writer.errorString();
        return false;
    }
    win::ReplacingSaveFile file(path);
    if (!file.open() || !file.write(png) || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

SidebarWidget::SidebarWidget(QWidget *parent) : QWidget(parent), ui(new Ui::SidebarWidget) {
    ui->setupUi(this);
    m_editorOpen = false;
    relayout();
    m_player = qobject_cast<GamePlayer *>(parent);
    connect(ui->captureBtn, &QPushButton::clicked, this, &SidebarWidget::captureBtn_click);
    connect(ui->fullscreenBtn, &QPushButton::clicked, this, &SidebarWidget::fullscreenBtn_click);
    for (QWidget *w :
         {ui->backgroundWidget, static_cast<QWidget *>(ui->shakeBtn), static_cast<QWidget *>(ui->strategyBtn),
          static_cast<QWidget *>(ui->muteChbox), static_cast<QWidget *>(ui->fullscreenBtn),
          static_cast<QWidget *>(ui->volumeBtn), static_cast<QWidget *>(ui->backupBtn),
          static_cast<QWidget *>(ui->keyboardBtn), static_cast<QWidget *>(ui->captureBtn)})
        w->setAttribute(Qt::WA_InputMethodEnabled);
}

SidebarWidget::~SidebarWidget() {
    delete ui;
}

void SidebarWidget::relayout() {
    ui->backgroundWidget->resize(width(), height());
    ui->strategyBtn->close();
    ui->fullscreenBtn->close();
    // Five controls stacked from the top with a one-pixel gap; back sits flush with the bottom.
    QWidget *const stack[] = {ui->keyboardBtn, ui->captureBtn, ui->shakeBtn, ui->volumeBtn, ui->muteChbox};
    int y = 1;
    for (QWidget *w : stack) {
        w->setGeometry(1, y, 58, 68);
        y += 69;
    }
    ui->backupBtn->setGeometry(0, height() - 71, 60, 71);
}

void SidebarWidget::updateEditorGeometry(const QRect &viewRect) {
    // An editor closed without reporting back is left alone; one that only stepped aside for a
    // new picture of the game is not.
    if (!m_editorOpen || !m_editor || (m_editor->isHidden() && !m_editor->isSteppingAside()))
        return;
    const QString package = EmulatorControl::frontPackage();
    if (!package.isEmpty() && package == m_editor->packageName()) {
        m_editor->setGeometry(viewRect);
        m_editor->layoutToolbar();
        return;
    }
    m_editor->close();
    m_editor->deleteLater();
    m_editorOpen = false;
    EmulatorControl::setMappingVisible(true);
}

void SidebarWidget::refreshMuteState() {
    // Blocked: following the volume must not set it (unchecking would force the unmute level over
    // a volume set from the popup).
    const QSignalBlocker blocker(ui->muteChbox);
    ui->muteChbox->setChecked(EmulatorControl::volume() == 0);
}

void SidebarWidget::fullscreenBtn_click() {
    if (m_player)
        m_player->toggleFullScreen();
}

void SidebarWidget::captureBtn_click() {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qDebug("[pellam]Failed to cut the screen!");
        return;
    }
    // Taken before the dialog opens: the view as it was when the button was pressed.
    const QRect view = GamePlayer::emulatorViewRect();
    const QPixmap picture = screen->grabWindow(0, view.x(), view.y(), view.width(), view.height());
    const QString proposed =
        screenshotPath(captureDir(), m_player ? m_player->title() : QString(), QDateTime::currentDateTime());
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("选择截图的保存位置"), proposed,
                                                      QStringLiteral("图片 (*.png)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!savePng(picture, path, &error))
        qWarning("[pellam]screenshot not saved to %s: %s", qUtf8Printable(path), qUtf8Printable(error));
}

void SidebarWidget::on_keyboardBtn_clicked() {
    // The editor and its files are the game's in front: with none the emulator can name, there is
    // nothing to map.
    const QString package = EmulatorControl::frontPackage();
    if (package.isEmpty()) {
        qWarning("[pellam]no app in front to map keys for");
        delete m_notice;
        m_notice = new PlayerNotice(QStringLiteral("无法识别当前游戏，请进入游戏后再设置按键映射。"),
                                    GamePlayer::emulatorViewRect(), this);
        m_notice->show();
        return;
    }
    // The editor's controls are the map while it is open: the game's hints of the file would show
    // beside them, live or in the editor's picture of the game.
    EmulatorControl::setMappingVisible(false);
    m_editor = new KeyMappingDialog(this);
    m_editor->setGeometry(GamePlayer::emulatorViewRect());
    m_editor->layoutToolbar();
    m_editor->setModal(true);
    m_editor->show();
    connect(m_editor, &KeyMappingDialog::sendSettingOk, this, &SidebarWidget::getSetttingOk);
    m_editor->loadMapping(package);
    m_editorOpen = true;
}

void SidebarWidget::on_shakeBtn_clicked() {
    trace("[QZ]:Shake_start");
    EmulatorControl::shake();
    // The emulator shakes on every click; the window only once per completed shake.
    if (shakeReady) {
        shakeReady = false;
        if (m_player)
            m_player->shake();
    }
    trace("[QZ]:Shake_end");
}

void SidebarWidget::on_volumeBtn_clicked() {
    // A second click closes the popup it opened.
    if (m_volumePopup && m_volumePopup->isVisible()) {
        m_volumePopup->close();
        m_volumePopup->deleteLater();
        m_volumePopup = nullptr;
        return;
    }
    auto *popup = new VolumeSlider(this);
    m_volumePopup = popup;
    popup->setAnchor(ui->volumeBtn);
    const QRect view = GamePlayer::emulatorViewRect();
    popup->setGeometry(view.x() + view.width() - popup->width(), view.y() + ui->volumeBtn->y(), popup->width(),
                       popup->height());
    popup->show();
    popup->activateWindow();
}

void SidebarWidget::on_muteChbox_stateChanged(int state) {
    EmulatorControl::setVolume(state == Qt::Checked ? 0 : kUnmutedVolume);
}

void SidebarWidget::on_backupBtn_clicked() {
    if (!goBackReady)
        return;
    goBackReady = false;
    trace("[QZ]:GoBack_start");
    EmulatorControl::goBack();
    trace("[QZ]:GoBack_end");
}

void SidebarWidget::getSetttingOk(bool ok) {
    if (!ok)
        return;
    if (m_editor)
        m_editor->deleteLater();
    m_editorOpen = false;
    EmulatorControl::refreshMapping();
    if (m_player)
        m_player->focusEmulatorWindow();
}
