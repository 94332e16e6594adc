#include "MorvSettingsDialog.h"

#include "MorvFormDialogs.h"
#include "ui_MorvSettingsDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

MorvSettingsDialog::MorvSettingsDialog(const UserSettings &settings, Notifier notify)
    : MorvShadowDialog(nullptr), ui(new Ui::MorvSettingsDialog), m_settings(settings), m_notify(std::move(notify)) {
    ui->setupUi(this);
    ui->chkboxStart->setChecked(m_settings.isAutoStart);
    (m_settings.minWhenClosed ? ui->radioBtn_minitray : ui->radioBtn_exit)->setChecked(true);
    (m_settings.hideWhenGameStartUp ? ui->radioBtn_mini : ui->radioBtn_keep)->setChecked(true);
    (m_settings.useXunlei ? ui->radioBtn_xunleiDL : ui->radioBtn_localDL)->setChecked(true);
    ui->resolutionGroup->setId(ui->radioBtn_resolution1, 0);
    ui->resolutionGroup->setId(ui->radioBtn_resolution2, 1);
    ui->resolutionGroup->setId(ui->radioBtn_resolution3, 2);
    showResolution(m_settings.resolution);
    ui->lineEdit->setText(m_settings.installationPackagePath);
}

MorvSettingsDialog::~MorvSettingsDialog() {
    delete ui;
}

bool MorvSettingsDialog::exceedsScreen(int width, int height) const {
    const QRect screen = primaryScreenGeometry();
    return screen.width() < width || screen.height() < height;
}

QRect MorvSettingsDialog::primaryScreenGeometry() const {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void MorvSettingsDialog::getInstallationPackagePath() {
    QString path = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("选择安装包存储路径"), QString(),
                                                     QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        path = m_settings.installationPackagePath;
    m_settings.installationPackagePath = path;
    ui->lineEdit->setText(path);
}

void MorvSettingsDialog::onRadioBtnClicked() {
    const QObject *button = sender();
    if (button == ui->radioBtn_localDL)
        m_settings.useXunlei = false;
    else if (button == ui->radioBtn_xunleiDL)
        m_settings.useXunlei = true;
    else if (button == ui->radioBtn_keep)
        m_settings.hideWhenGameStartUp = false;
    else if (button == ui->radioBtn_mini)
        m_settings.hideWhenGameStartUp = true;
    else if (button == ui->radioBtn_minitray)
        m_settings.minWhenClosed = true;
    else if (button == ui->radioBtn_exit)
        m_settings.minWhenClosed = false;
    else if (button == ui->radioBtn_resolution1)
        m_settings.resolution = 0; // every screen holds 960 x 600
    else if (button == ui->radioBtn_resolution2)
        chooseResolution(1, 1440, 900);
    else if (button == ui->radioBtn_resolution3)
        chooseResolution(2, 1920, 1200);
}

void MorvSettingsDialog::chooseResolution(int id, int width, int height) {
    if (!exceedsScreen(width, height)) {
        m_settings.resolution = id;
        return;
    }
    const QString notice = QStringLiteral("该分辨率超出当前系统分辨率建议选用上次设置分辨率");
    if (m_notify)
        m_notify(notice);
    else
        MorvFormDialogs::showMessageDialog(notice, true);
    showResolution(m_settings.resolution);
}

void MorvSettingsDialog::showResolution(int id) {
    if (QAbstractButton *button = ui->resolutionGroup->button(id)) {
        button->setChecked(true);
        return;
    }
    // A stored size without a button: show none chosen rather than a size the record lacks.
    ui->resolutionGroup->setExclusive(false);
    for (QAbstractButton *button : ui->resolutionGroup->buttons())
        button->setChecked(false);
    ui->resolutionGroup->setExclusive(true);
}

void MorvSettingsDialog::onCheckBtnClicked(int state) {
    if (sender() == ui->chkboxStart)
        m_settings.isAutoStart = state != 0;
}

void MorvSettingsDialog::onTextEdited(const QString &text) {
    m_settings.installationPackagePath = text;
}
