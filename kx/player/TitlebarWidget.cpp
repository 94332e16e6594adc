/*
 * Keeps the player's title bar in step with the app in front in the emulator, and turns its
 * buttons into actions on the player window. A new title and a new width both go through
 * showTitle, which elides the stored title to the label's current width. The form's own logo look
 * is saved at construction, so that it can be put back after a game's icon has replaced it.
 */
#include "TitlebarWidget.h"
#include "ui_TitlebarWidget.h"

#include "EmulatorControl.h"
#include "EmulatorPaths.h"

#include <win/WindowDirectory.h>

#include <QFileInfo>
#include <QIcon>

namespace {
const int kMargin = 5;
const int kButton = 26;
} // namespace

TitlebarWidget::TitlebarWidget(QWidget *parent) : QWidget(parent), ui(new Ui::TitlebarWidget) {
    ui->setupUi(this);
    m_formLogoGeometry = ui->lb_logo->geometry();
    m_formLogoStyle = ui->lb_logo->styleSheet();
    // No title is stored yet, so this only places the buttons and the label; the form's text
    // stays.
    relayout();
    // May be null, which is why the uses below check it first.
    m_player = parent;
    for (QWidget *w : {static_cast<QWidget *>(ui->closeBtn), static_cast<QWidget *>(ui->maxBtn),
                       static_cast<QWidget *>(ui->setBtn), static_cast<QWidget *>(ui->minBtn),
                       static_cast<QWidget *>(ui->lb_title), static_cast<QWidget *>(ui->lb_logo)})
        w->setAttribute(Qt::WA_InputMethodEnabled);
}

TitlebarWidget::~TitlebarWidget() {
    delete ui;
}

void TitlebarWidget::refreshTitle(const QString &title) {
    m_title = title;
    showTitle();
    const QString package = EmulatorControl::frontPackage();
    const QString iconPath = QStringLiteral("%1/icon/%2").arg(appDirPath(), package);
    // Without a package the path names the icon folder itself, which is no icon.
    if (!package.isEmpty() && QFileInfo(iconPath).isFile()) {
        ui->lb_logo->setGeometry(9, 9, 20, 20);
        ui->lb_logo->setStyleSheet(QStringLiteral("#lb_logo{border-image: url(%1);}").arg(iconPath));
        if (m_player) {
            m_player->setWindowIcon(QIcon(iconPath));
            m_player->setWindowTitle(title);
        }
        return;
    }
    // Not the icon of the game shown before.
    ui->lb_logo->setGeometry(m_formLogoGeometry);
    ui->lb_logo->setStyleSheet(m_formLogoStyle);
    if (m_player)
        m_player->setWindowIcon(QIcon(QStringLiteral(":/res/res/logo.png")));
}

void TitlebarWidget::relayout() {
    const int w = width();
    // With a width of 400, close starts at 400 - 26 - 5 = 369 and minimize at 400 - 62 = 338. The
    // title's last pixel is then 332, which leaves 333 to 337 free as the margin.
    ui->closeBtn->setGeometry(w - kButton - kMargin, kMargin, kButton, kButton);
    ui->maxBtn->close();
    ui->minBtn->setGeometry(w - 2 * (kButton + kMargin), kMargin, kButton, kButton);
    ui->setBtn->close();
    QRect title = ui->lb_title->geometry();
    // On a bar too narrow for a title, the label keeps one pixel of width instead of turning
    // inside out.
    title.setRight(qMax(title.left(), ui->minBtn->x() - kMargin - 1));
    ui->lb_title->setGeometry(title);
    showTitle();
}

void TitlebarWidget::showTitle() {
    if (m_title.isEmpty())
        return;
    // The style sheet's font must be applied before measuring, or the text would be cut for
    // another font.
    ui->lb_title->ensurePolished();
    ui->lb_title->setText(
        ui->lb_title->fontMetrics().elidedText(m_title, Qt::ElideRight, ui->lb_title->contentsRect().width()));
}

int TitlebarWidget::minButtonX() const {
    return ui->minBtn->x();
}

void TitlebarWidget::on_closeBtn_clicked() {
    if (m_player)
        m_player->hide();
    // The game hall, wherever it is: restored when it is there, nothing otherwise.
    if (const win::WindowHandle hall = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手")))
        win::WindowDirectory::setForeground(hall);
    QString package;
    // Both calls answer 0 on success. stopApp runs only with a package that frontApp has named; a
    // failure of either falls through to goHome.
    if (EmulatorControl::frontApp(&package) == 0 && EmulatorControl::stopApp(package) == 0) {
        qDebug("getlastdisplayedapp and stop app success");
        return;
    }
    if (EmulatorControl::goHome() != 0)
        qDebug("getlastdisplayedapp and stop app failed");
}

void TitlebarWidget::on_minBtn_clicked() {
    // Sent first, so that directly connected slots run before this click changes the window state.
    emit minimiseRequested();
    if (m_player)
        m_player->setWindowState(Qt::WindowMinimized);
}
