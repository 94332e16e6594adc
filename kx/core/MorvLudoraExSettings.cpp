// The hall's side of the settings dialog: run it on the live record and apply what the user
// accepted.
#include "MorvLudoraEx.h"

#include "MorvSettingsApply.h"
#include "MorvSettingsDialog.h"
#include "ui_MorvLudoraEx.h"

void MorvLudoraEx::openSettingDialog() {
    MorvSettingsDialog dialog(settings, [this](const QString &text) { showMessage(text, true); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Read after the run: downloads may have started or ended while the dialog was open.
    MorvSettingsApply::Downloads downloads;
    downloads.manager = downloadManager;
    downloads.emuTaskId = emuTaskId;
    downloads.emuUrl = emuUrl;
    downloads.emuVersion = emuVersion;
    downloads.cacheDir = cacheDir();
    downloads.games = games;
    downloads.startGameDownload = [this](MorvApkInfo *game) { startGameDownload(game); };
    const MorvSettingsApply::Outcome outcome =
        MorvSettingsApply::apply(settings, dialog.editedSettings(), dataDir(), downloads);
    emuTaskId = outcome.emuTaskId;
    if (outcome.emuRestarted)
        ui->progressBar->setValue(0);
    if (!outcome.settingsSaved)
        reportSettingsNotSaved();
}

void MorvLudoraEx::reportSettingsNotSaved() {
    showMessage(QStringLiteral("设置保存失败，请确认程序目录下的xml\\DefaultSetting.ini可以写入。"), true);
}
