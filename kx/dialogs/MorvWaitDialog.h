#pragma once
#include "MorvShadowDialog.h"

#include <QString>

namespace Ui {
class MorvWaitDialog;
}

// "正在启动游戏" with a busy bar while a game starts on a virtual machine that is not ready
// yet. The main window closes it when the launch result arrives; closeBtn only hides it,
// which ends a modal run just the same. Closing never cancels the launch. GUI thread only.
class MorvWaitDialog : public MorvShadowDialog {
    Q_OBJECT
public:
    // A non-empty gameName titles it "正在准备《name》", the name cut to 7 characters.
    MorvWaitDialog(QWidget *parent, const QString &gameName);
    ~MorvWaitDialog() override;

    QString gameName() const { return m_gameName; }

private:
    Ui::MorvWaitDialog *ui;
    QString m_gameName;
};
