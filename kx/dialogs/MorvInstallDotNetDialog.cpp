#include "MorvInstallDotNetDialog.h"

#include "ui_MorvInstallDotNetDialog.h"

namespace {
const char *const kRepairText = "修复";
}

MorvInstallDotNetDialog::MorvInstallDotNetDialog(QWidget *parent, std::function<void()> repair)
    : MorvShadowDialog(parent), ui(new Ui::MorvInstallDotNetDialog), m_repair(std::move(repair)) {
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    ui->progressBar->setValue(0);
    ui->progressBar->hide();
    ui->closeBtn->hide();
    connect(ui->yesBtn, &QPushButton::released, this, &MorvInstallDotNetDialog::onRepairBtnClicked);
}

MorvInstallDotNetDialog::~MorvInstallDotNetDialog() {
    delete ui;
}

void MorvInstallDotNetDialog::showRepair() {
    ui->lb_content->setText(QStringLiteral("缺少.NET环境，修复后才能正常游戏！"));
    ui->yesBtn->setText(QString::fromUtf8(kRepairText));
    ui->yesBtn->show();
    ui->progressBar->hide();
}

void MorvInstallDotNetDialog::showDownloadProgress(qint64 done, qint64 total) {
    const qint64 hundredth = total / 100;
    // QProgressBar ignores values above its maximum, so an overshoot shows a full bar.
    const qint64 percent = hundredth > 0 ? qMin<qint64>(done / hundredth, 100) : 0;
    ui->lb_content->setText(QStringLiteral("正在下载.NET环境包..."));
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(int(percent));
    ui->progressBar->show();
}

void MorvInstallDotNetDialog::showInstallPrompt() {
    ui->lb_content->setText(QStringLiteral("请根据弹出提示完成.NET环境安装。"));
    ui->progressBar->hide();
}

void MorvInstallDotNetDialog::showInstallDone() {
    ui->lb_content->setText(QStringLiteral("恭喜您！安装完成，立即开始游戏吧！"));
    ui->lb_content->setStyleSheet(QStringLiteral("#lb_content{ background: transparent; font-family:'Microsoft YaHei'; "
                                                 "font-size:18px; color:rgb(11,132,32); }"));
    ui->yesBtn->setText(QStringLiteral("完成"));
    ui->yesBtn->setStyleSheet(QStringLiteral(
        "#yesBtn{ background-color:#0BA520; color:#FFFFFF; font-family:'Microsoft YaHei'; font-size:14px; "
        "border-style: solid; border-radius:4px; padding:1 1px; }"
        "#yesBtn::hover{ background-color:#13C02A; color:#FFFFFF; }"
        "#yesBtn::pressed{ background-color:#077616; color:#FFFFFF; }"));
    ui->yesBtn->show();
    ui->progressBar->hide();
}

void MorvInstallDotNetDialog::onRepairBtnClicked() {
    if (ui->yesBtn->text() != QString::fromUtf8(kRepairText)) {
        close();
        return;
    }
    ui->yesBtn->hide();
    if (m_repair)
        m_repair();
}
