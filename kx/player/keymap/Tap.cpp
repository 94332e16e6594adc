/*
 * Shows one key as a 60 x 60 marker that can be dragged, typed into and closed. Letters and digits
 * arrive through the field's textEdited signal, while arrows and Space are caught as key presses
 * by the event filter; both routes store the key in m_key and report it with sendTapData. The
 * tapped point, m_point, is kept apart from the widget's position, because near an edge the marker
 * stops while the point can still reach the border.
 */
#include "Tap.h"

#include "IgnoreEscape.h"
#include "OverlayRules.h"
#include "ui_Tap.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPainter>
#include <QRegExpValidator>

namespace {
// An empty result tells eventFilter that the key has no word and is left to the field's own
// typing.
QString keyWord(int key) {
    switch (key) {
    case Qt::Key_Up:
        return QStringLiteral("Up");
    case Qt::Key_Down:
        return QStringLiteral("Down");
    case Qt::Key_Left:
        return QStringLiteral("Left");
    case Qt::Key_Right:
        return QStringLiteral("Right");
    case Qt::Key_Space:
        return QStringLiteral("Space");
    default:
        return {};
    }
}

// Held with other keys, never a key of their own: pressing one alone leaves the field as it is.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}
} // namespace

Tap::Tap(QWidget *parent, const QString &key) : QDialog(parent), m_ui(new Ui::Tap), m_key(key) {
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ignoreEscape(this);
    m_ui->setupUi(this);
    if (m_key.isEmpty()) {
        m_ui->lineEdit->setFocus();
    } else if (m_key.size() == 1) {
        m_key = m_key.toUpper();
        setWordLook(QString());
    } else {
        setWordLook(m_key);
    }
    // Follows setWordLook, which sets the length limit: under a limit of 1, "Space" would be cut
    // to "S".
    m_ui->lineEdit->setText(m_key);
    m_ui->lineEdit->installEventFilter(this);
    m_ui->lineEdit->setAlignment(Qt::AlignHCenter);
    m_ui->lineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_ui->lineEdit->setValidator(new QRegExpValidator(OverlayRules::keyPattern(), m_ui->lineEdit));
    setGeometry(0, 0, 60, 60);
    m_point = OverlayRules::centerOf(this);
}

Tap::~Tap() {
    delete m_ui;
}

void Tap::setCenterPoint(QPoint point) {
    if (const QWidget *parent = parentWidget())
        point = QPoint(qBound(0, point.x(), parent->width()), qBound(0, point.y(), parent->height()));
    m_point = point;
    // In a view 960 wide, a point at x = 950 stays there, while the marker stops at x = 900 with
    // its middle at 930.
    move(OverlayRules::clampedTarget(this, point - QPoint(width() / 2, height() / 2)));
}

void Tap::closeIfKey(const QString &k) {
    // Compares the text shown, not m_key, and closes without sendTapDelete, unlike the close
    // button.
    if (m_ui->lineEdit->text().simplified() == k)
        close();
}

bool Tap::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_ui->lineEdit)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        m_ui->lineEdit->selectAll();
        m_ui->lineEdit->setFocus(Qt::OtherFocusReason);
        qDebug("------------>FocusIn key:%s!", qPrintable(m_key));
    } else if (event->type() == QEvent::KeyPress && !isModifierKey(static_cast<QKeyEvent *>(event)->key())) {
        const QString word = keyWord(static_cast<QKeyEvent *>(event)->key());
        setWordLook(word);
        if (!word.isEmpty()) {
            m_key = word;
            m_ui->lineEdit->setText(m_key);
            // setText does not emit textEdited, so the word has to be reported from here.
            emit sendTapData(m_key, centerPoint());
        }
    }
    // False lets the field go on to handle the event itself, which is how letters and digits get
    // typed.
    return false;
}

void Tap::mousePressEvent(QMouseEvent *event) {
    // Moves are measured from the press, not from the last move, so a point held at an edge picks
    // the pointer up again without drift. Global positions are used because the marker moves under
    // the pointer.
    m_pressPoint = m_point;
    m_pressGlobalPos = event->globalPos();
}

// The point follows the pointer; the marker follows the point as far as the parent has room.
void Tap::mouseMoveEvent(QMouseEvent *event) {
    setCenterPoint(m_pressPoint + event->globalPos() - m_pressGlobalPos);
    emit sendDrag(true);
}

void Tap::paintEvent(QPaintEvent *event) {
    QPainter(this).drawPixmap(QRect(0, 0, 60, 60), QPixmap(QStringLiteral(":/res/res/keymap/Tap.png")));
    event->accept();
}

void Tap::on_closeBtn_clicked() {
    close();
    emit sendTapDelete(m_key);
}

void Tap::on_lineEdit_textEdited(const QString &text) {
    // Emptying the field reports an empty key; a save skips such a tap.
    m_key = text.toUpper();
    m_ui->lineEdit->setText(m_key);
    emit sendTapData(m_key, centerPoint());
}

// A word shows whole: wider than the field, the field would scroll and cut its first letter off.
// The field keeps two pixels each side and room for its font's widest overhangs, and the text one
// more pixel for the cursor.
int Tap::wordPixelSize(const QString &word) const {
    const int field =
        m_ui->lineEdit->width() - m_ui->lineEdit->textMargins().left() - m_ui->lineEdit->textMargins().right() - 2 * 2;
    int size = 15;
    // Takes the largest size that fits, from 15 down; 6 is the floor and is returned without being
    // measured.
    for (; size > 6; --size) {
        QFont font(QStringLiteral("Microsoft YaHei"));
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        const int room = field - qMax(0, -metrics.minLeftBearing()) - qMax(0, -metrics.minRightBearing());
        if (metrics.horizontalAdvance(word) + 1 <= room)
            break;
    }
    return size;
}

void Tap::setWordLook(const QString &word) {
    const int size = word.isEmpty() ? 30 : wordPixelSize(word);
    // Five letters hold the longest words, "Right" and "Space"; an empty word means a single
    // character, drawn at 30 pixels.
    m_ui->lineEdit->setMaxLength(word.isEmpty() ? 1 : 5);
    m_ui->lineEdit->setStyleSheet(
        QStringLiteral("QLineEdit{background: transparent;border:none;font-family:'Microsoft YaHei';"
                       "font-size:%1px;color:white;}")
            .arg(size));
}
