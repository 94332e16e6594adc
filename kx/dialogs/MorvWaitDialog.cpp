#include "MorvWaitDialog.h"

#include "MorvFormDialogs.h"
#include "ui_MorvWaitDialog.h"

MorvWaitDialog::MorvWaitDialog(QWidget *parent, const QString &gameName)
    : MorvShadowDialog(parent), ui(new Ui::MorvWaitDialog), m_gameName(gameName) {
    ui->setupUi(this);
    // The game's name is text, never markup.
    ui->lb_title->setTextFormat(Qt::PlainText);
    if (!m_gameName.isEmpty())
        ui->lb_title->setText(QStringLiteral("正在准备《") + MorvFormDialogs::shortGameName(m_gameName) +
                              QStringLiteral("》"));
    ui->lb_title->setAlignment(Qt::AlignHCenter);
    ui->lb_wait->setAlignment(Qt::AlignHCenter);
    // Both ends 0: the style's busy animation instead of a measured value.
    ui->waitProgressBar->setMaximum(0);
    ui->waitProgressBar->setMinimum(0);
}

MorvWaitDialog::~MorvWaitDialog() {
    delete ui;
}
