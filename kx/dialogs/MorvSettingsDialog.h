#pragma once
#include "MorvShadowDialog.h"
#include "UserSettings.h"

#include <QRect>
#include <functional>

namespace Ui {
class MorvSettingsDialog;
}

// The system settings on a working copy of the record: every control writes into the copy
// at once; the caller reads editedSettings() back only after an Accepted run (okBtn).
// closeBtn, cancelBtn and Esc reject. bosskey, holdType and quitConfirm pass through
// unchanged. GUI thread only.
class MorvSettingsDialog : public MorvShadowDialog {
    Q_OBJECT
public:
    // How the dialog tells the user something (modal); the main window passes its
    // showMessage. Without one the message form is shown directly.
    using Notifier = std::function<void(const QString &text)>;

    explicit MorvSettingsDialog(const UserSettings &settings, Notifier notify = {});
    ~MorvSettingsDialog() override;

    const UserSettings &editedSettings() const { return m_settings; }

    // True when the primary screen is narrower than width or lower than height.
    bool exceedsScreen(int width, int height) const;

private slots:
    void getInstallationPackagePath();
    void onRadioBtnClicked();
    void onCheckBtnClicked(int state);
    void onTextEdited(const QString &text);

protected:
    // The primary screen's geometry; a test may stand in another screen.
    virtual QRect primaryScreenGeometry() const;

private:
    // A resolution button was clicked: taken when the screen holds it, else refused with a
    // notice and the previous choice shown again.
    void chooseResolution(int id, int width, int height);
    void showResolution(int id);

    Ui::MorvSettingsDialog *ui;
    UserSettings m_settings;
    Notifier m_notify;
};
