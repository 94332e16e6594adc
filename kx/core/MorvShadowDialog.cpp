/*
 * Paints a frameless window's shadow and body, and moves the window when it is dragged. Painting
 * and masking are laid out from the same margin, so the body lines up with the visible part
 * whether or not a compositor runs. The mask depends on the size and on compositing, so it is
 * refitted whenever either changes. One owner window is shared by the dialogs and is read when
 * each is shown, so it has to be set before that.
 */
#include "MorvShadowDialog.h"
#include "CompositorWatch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

namespace {
// Width of the margin on each side. The corner pictures are drawn at their own size while the
// edges are scaled to this, so the two meet only if the corners are this wide too.
constexpr int kShadow = 7;

QPixmap shadowPiece(const char *name) {
    return QPixmap(QStringLiteral(":/MorvLudora/Resources/res/shadow-%1.png").arg(QLatin1String(name)));
}
} // namespace

// A guarded pointer: it reads null once the owner is destroyed, and later dialogs then show
// without one.
QPointer<QWidget> MorvShadowDialog::s_owner;

MorvShadowDialog::MorvShadowDialog(QWidget *parent) : QDialog(parent) {
    // A dialog, so that a desktop keeps it with its owner instead of listing it on its own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    connect(CompositorWatch::instance(), &CompositorWatch::compositingChanged, this, [this] {
        fitShadowMargin();
        update();
    });
}

void MorvShadowDialog::setOwnerWindow(QWidget *owner) {
    s_owner = owner;
}

void MorvShadowDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Before the window is mapped: a window manager reads the owner when it takes the window.
    QWidget *owner = s_owner.data();
    if (owner && owner != this && windowHandle()) {
        // Forces the owner's native window into being; until then its windowHandle() can be null
        // and the link would be lost.
        owner->winId();
        windowHandle()->setTransientParent(owner->windowHandle());
    }
}

void MorvShadowDialog::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        // Pressing at (500, 300) with the window at (400, 250) keeps (100, 50); moving the cursor
        // to (520, 310) then puts the window at (420, 260).
        dragOffset = event->globalPos() - pos();
    }
    event->accept();
}

void MorvShadowDialog::mouseMoveEvent(QMouseEvent *event) {
    if (dragging && event->buttons() != Qt::NoButton)
        move(event->globalPos() - dragOffset);
    event->accept();
}

void MorvShadowDialog::mouseReleaseEvent(QMouseEvent *event) {
    dragging = false;
    event->accept();
}

void MorvShadowDialog::paintEvent(QPaintEvent *event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const QPixmap left = shadowPiece("left");
    const QPixmap right = shadowPiece("right");
    const QPixmap top = shadowPiece("top");
    const QPixmap bottom = shadowPiece("bottom");
    painter.drawPixmap(0, 0, shadowPiece("top-left"));
    painter.drawPixmap(w - kShadow, 0, shadowPiece("top-right"));
    painter.drawPixmap(0, h - kShadow, shadowPiece("bottom-left"));
    painter.drawPixmap(w - kShadow, h - kShadow, shadowPiece("bottom-right"));
    // A 300 by 200 window leaves 286 by 186 inside. At 14 pixels or less a side gives 0, and the
    // edges that would be scaled to it are skipped.
    const int innerW = qMax(0, w - 2 * kShadow);
    const int innerH = qMax(0, h - 2 * kShadow);
    if (innerH > 0) {
        painter.drawPixmap(0, kShadow, left.scaled(kShadow, innerH, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        painter.drawPixmap(w - kShadow, kShadow,
                           right.scaled(kShadow, innerH, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    if (innerW > 0) {
        painter.drawPixmap(kShadow, 0, top.scaled(innerW, kShadow, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        painter.drawPixmap(kShadow, h - kShadow,
                           bottom.scaled(innerW, kShadow, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    // Without a pen the rectangle covers exactly the inner area; an outline would spill into the
    // margin.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillBackground ? QColor(40, 44, 56, 255) : QColor(0, 0, 0, 0));
    painter.drawRect(kShadow, kShadow, innerW, innerH);
    event->accept();
}

void MorvShadowDialog::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    fitShadowMargin();
}

void MorvShadowDialog::fitShadowMargin() {
    if (CompositorWatch::instance()->isCompositing())
        clearMask();
    else
        setMask(QRect(kShadow, kShadow, qMax(0, width() - 2 * kShadow), qMax(0, height() - 2 * kShadow)));
}
