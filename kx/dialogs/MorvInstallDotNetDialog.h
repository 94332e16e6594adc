#pragma once
#include "MorvShadowDialog.h"

#include <functional>

namespace Ui {
class MorvInstallDotNetDialog;
}

// Tells the user that the emulator's .NET runtime is missing and shows how its repair goes.
// It holds no download or install logic: the main window picks one of four states (repair,
// download progress, install prompt, done). Its button, while it reads "修复", hides itself
// and asks the main window to install; as "完成" it closes the dialog (Rejected). Esc
// closes it in any state. GUI thread only.
class MorvInstallDotNetDialog : public MorvShadowDialog {
    Q_OBJECT
public:
    // repair: the main window's installDotNet, run on a click of "修复".
    MorvInstallDotNetDialog(QWidget *parent, std::function<void()> repair);
    ~MorvInstallDotNetDialog() override;

    void showRepair();
    // Percent = done / (total / 100), 0 while total is under 100 bytes, at most 100.
    void showDownloadProgress(qint64 done, qint64 total);
    void showInstallPrompt();
    void showInstallDone();

private slots:
    void onRepairBtnClicked();

private:
    Ui::MorvInstallDotNetDialog *ui;
    std::function<void()> m_repair;
};
