/*
 * Lays four one-character key fields over a picture and passes key changes, typed or set by code,
 * to the subclass through reportKey. The numbers 0 to 3 tie each field to its reports in both
 * directions. Dragging keeps the offset taken at the press and lets OverlayRules limit the target.
 */
#include "DirectionKeyPanel.h"

#include "IgnoreEscape.h"
#include "OverlayRules.h"
#include "ui_DirectionKeyPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegExpValidator>

DirectionKeyPanel::DirectionKeyPanel(QWidget *parent, const QString &name, const QString &hint)
    : QDialog(parent), m_ui(new Ui::DirectionKeyPanel), m_picture(QStringLiteral(":/res/res/keymap/%1.png").arg(name)) {
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ignoreEscape(this);
    // Set before setupUi, which gives the form's name only to an object that has none.
    if (objectName().isEmpty())
        setObjectName(name);
    m_ui->setupUi(this);
    for (int type = 0; type < 4; ++type) {
        QLineEdit *edit = field(type);
        edit->setMaxLength(1);
        edit->setAlignment(Qt::AlignHCenter);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setValidator(new QRegExpValidator(OverlayRules::keyPattern(), edit));
    }
    connect(m_ui->closeBtn, &QPushButton::clicked, this, &DirectionKeyPanel::closeBtn_clicked);
    m_ui->lb_txt->setText(hint);
    m_ui->lb_txt->setAlignment(Qt::AlignHCenter);
    resize(375, 374);
}

DirectionKeyPanel::~DirectionKeyPanel() {
    delete m_ui;
}

void DirectionKeyPanel::setDirectionKey(int type, const QString &key) {
    const QString upper = key.toUpper();
    // setText does not emit textEdited, so the slots below stay quiet and the key is reported
    // once, by the call that follows.
    if (QLineEdit *edit = field(type))
        edit->setText(upper);
    reportKey(upper, type);
}

void DirectionKeyPanel::clearKeys() {
    for (QLineEdit *edit : {m_ui->lineEdit_top, m_ui->lineEdit_bottom, m_ui->lineEdit_left, m_ui->lineEdit_right})
        edit->clear();
}

void DirectionKeyPanel::mousePressEvent(QMouseEvent *event) {
    emit sendlock(true);
    // With the panel at (100, 50) and a press at (400, 300) the offset is (-300, -250); moving the
    // pointer to (410, 300) then asks for (110, 50).
    m_dragOffset = pos() - event->globalPos();
}

void DirectionKeyPanel::mouseMoveEvent(QMouseEvent *event) {
    move(OverlayRules::clampedTarget(this, event->globalPos() + m_dragOffset));
    emit sendDrag(true);
}

void DirectionKeyPanel::paintEvent(QPaintEvent *event) {
    QPainter(this).drawPixmap(QRect(0, 0, 375, 375), QPixmap(m_picture));
    event->accept();
}

void DirectionKeyPanel::closeBtn_clicked() {
    // Closed first, so the subclass reports a panel that is already hidden.
    close();
    reportClose();
}

// This slot and the next three are connected by name in setupUi: renaming a field or a slot breaks
// the link without a compile error.
void DirectionKeyPanel::on_lineEdit_top_textEdited(const QString &text) {
    edited(0, text);
}

void DirectionKeyPanel::on_lineEdit_bottom_textEdited(const QString &text) {
    edited(1, text);
}

void DirectionKeyPanel::on_lineEdit_left_textEdited(const QString &text) {
    edited(2, text);
}

void DirectionKeyPanel::on_lineEdit_right_textEdited(const QString &text) {
    edited(3, text);
}

QLineEdit *DirectionKeyPanel::field(int type) const {
    switch (type) {
    case 0:
        return m_ui->lineEdit_top;
    case 1:
        return m_ui->lineEdit_bottom;
    case 2:
        return m_ui->lineEdit_left;
    case 3:
        return m_ui->lineEdit_right;
    default:
        return nullptr;
    }
}

// Type must be 0 to 3, as field's result is used unchecked. Deleting the character reports an
// empty key.
void DirectionKeyPanel::edited(int type, const QString &text) {
    const QString key = text.toUpper();
    field(type)->setText(key);
    reportKey(key, type);
}
