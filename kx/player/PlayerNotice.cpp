/*
 * Builds a label that destroys itself: the timer's close also deletes it, so it must live on the
 * heap and holders need a guarded pointer.
 */
#include "PlayerNotice.h"

#include <QTimer>

namespace {
constexpr int kShownMs = 4000;
} // namespace

PlayerNotice::PlayerNotice(const QString &text, const QRect &viewRect, QWidget *parent)
    : QLabel(text, parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    // Opaque: a see-through notice shows black where no compositing manager runs.
    setObjectName(QStringLiteral("playerNotice"));
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("#playerNotice{background-color:#191C26;color:white;border:1px solid #0BA520;"
                                 "font-family:'Microsoft YaHei';font-size:14px;padding:6px;}"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    // Must follow the style sheet, whose font and padding determine the size.
    adjustSize();
    move(viewRect.topLeft() + QPoint(10, 10));
    QTimer::singleShot(kShownMs, this, &QWidget::close);
}
