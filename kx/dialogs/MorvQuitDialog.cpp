#include "MorvQuitDialog.h"

#include "ui_MorvQuitDialog.h"

MorvQuitDialog::MorvQuitDialog(const UserSettings &settings)
    : MorvShadowDialog(nullptr), ui(new Ui::MorvQuitDialog), m_settings(settings) {
    ui->setupUi(this);
    if (m_settings.minWhenClosed)
        ui->minBtn->setChecked(true);
    else
        ui->quitBtn->setChecked(true);
}

MorvQuitDialog::~MorvQuitDialog() {
    delete ui;
}

void MorvQuitDialog::onRadioBtnClicked() {
    if (sender() == ui->minBtn)
        m_settings.minWhenClosed = true;
    else if (sender() == ui->quitBtn)
        m_settings.minWhenClosed = false;
}

void MorvQuitDialog::onCheckBtnClicked(int state) {
    if (sender() == ui->saveConfirm)
        m_settings.quitConfirm = state == 0;
}
