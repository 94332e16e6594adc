/*
 * Runs a modal box whose whole face is drawn once into m_picture and then copied to the window at
 * each paint. showMessage() stores the texts, splits the style into button and icon numbers, lets
 * open() place the controls and draw the picture, then blocks in exec(). The three buttons and the
 * Enter and Escape keys go through finish(), which records the answer that showMessage() returns.
 */
#include "CMessBox.h"

#include "CMyMemDC.h"
#include "CSkinGdipButton.h"
#include "CSkinPngButton.h"
#include "WindowDrag.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

CMessBox::CMessBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_close(new CSkinGdipButton(this)),
      m_confirm(new CSkinPngButton(this)), m_cancel(new CSkinPngButton(this)) {
    m_close->setObjectName(QStringLiteral("7001"));
    m_confirm->setObjectName(QStringLiteral("7002"));
    m_cancel->setObjectName(QStringLiteral("7003"));
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { finish(1); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { finish(0); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { finish(0); });
    // The top strip drags the box.
    new WindowDrag(this, [this](const QPoint &at) { return at.y() < 30 && at.x() >= 0 && at.x() <= width(); });
}

int CMessBox::showMessage(const QString &message, quint32 style, const QString &caption) {
    m_message = message;
    m_caption = caption;
    // Style 0x24 gives buttons 4, which becomes 1 (two buttons), and icon 2, the question.
    int buttons = int(style & 0x0F);
    if (buttons > 2)
        buttons = 1;
    open(buttons, int((style >> 4) & 0xFF));
    exec();
    return m_result;
}

void CMessBox::open(int buttons, int icon) {
    setFixedSize(Width, Height);
    const QRect around = parentWidget()                     ? parentWidget()->frameGeometry()
                         : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                            : QRect(0, 0, Width, Height);
    move(around.center() - QPoint(Width / 2, Height / 2));

    m_background.load(9005);
    for (int i = 0; i < 3; ++i)
        m_icons[i].load(9006 + i);

    // The strip is cut into five frames at the first paint, so the count has to be set before
    // then; the default of 4 would make each frame too wide.
    m_close->setFrameCount(5);
    m_close->loadSkin(9002);
    m_close->setGeometry(width() - 33, 2, 30, 26);
    m_confirm->move(253, 153);
    m_cancel->move(339, 153);
    m_confirm->setImage(9003, false);
    m_cancel->setImage(9004, false);
    setWindowOpacity(230 / 255.0);

    m_picture = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_picture.fill(Qt::transparent);
    {
        // The inner scope matters: the drawing reaches m_picture only when dc is destroyed at its
        // end.
        CMyMemDC dc(&m_picture);
        if (m_background.isValid())
            m_background.draw(dc, 0, 0);
        QFont font(QStringLiteral("微软雅黑"));
        font.setPixelSize(17); // 12.5 points at 96 dots per inch
        dc.setFont(font);
        dc.setPen(QColor(134, 134, 134));
        const QRect text(80, 80, 270, 30);
        dc.setClipRect(text);
        dc.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_message);
        dc.setClipping(false);
        if (icon >= IconError && icon <= IconWarning && m_icons[icon - 1].isValid())
            m_icons[icon - 1].draw(dc, 21, 66, 50, 45);
    }

    // Both positions and the cancel button's visibility are set anew on each call, so one box can
    // ask with one button and later with two.
    if (buttons == 0) {
        m_confirm->move(160, 139);
        m_cancel->hide();
    } else {
        m_cancel->show();
    }
}

void CMessBox::finish(int result) {
    // Stored before done() ends the exec() that showMessage() waits in.
    m_result = result;
    done(result);
}

void CMessBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_picture);
}

void CMessBox::keyPressEvent(QKeyEvent *event) {
    // These keys must not reach QDialog, whose own Escape handling would end the box without
    // setting m_result.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish(1);
        break;
    case Qt::Key_Escape:
        // Escape keeps what runs going, like the box's own close button.
        finish(0);
        break;
    default:
        QDialog::keyPressEvent(event);
    }
}
