#pragma once
#include "MorvShadowDialog.h"
#include "UserSettings.h"

namespace Ui {
class MorvQuitDialog;
}

// Asks whether closing the hall minimises it to the tray or quits, on a copy of the
// settings: the radio buttons set minWhenClosed, "记住我的选择" clears quitConfirm. The
// caller takes settings() back only when the run ends Accepted.
class MorvQuitDialog : public MorvShadowDialog {
    Q_OBJECT
public:
    explicit MorvQuitDialog(const UserSettings &settings);
    ~MorvQuitDialog() override;

    const UserSettings &settings() const { return m_settings; }

private slots:
    void onRadioBtnClicked();
    void onCheckBtnClicked(int state);

private:
    Ui::MorvQuitDialog *ui;
    UserSettings m_settings;
};
