#pragma once
#include <QDialog>
#include <QPoint>
#include <QPointer>

// The frameless, translucent dialog base of KX's own windows: paints a 7-pixel shadow
// around the edge, fills the inside with the panel colour unless fillBackground is cleared,
// and moves with a left-button drag anywhere on its surface. Without a compositing manager
// the shadow margin is masked off the window, so no black frame shows around the body.
class MorvShadowDialog : public QDialog {
    Q_OBJECT
public:
    explicit MorvShadowDialog(QWidget *parent = nullptr);

    // The window the other shadowed dialogs belong to (the hall), null for none: a desktop lists
    // each of them with it (transient for it), not as a window of its own.
    static void setOwnerWindow(QWidget *owner);

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    bool fillBackground = true;
    QPoint dragOffset;
    bool dragging = false;

private:
    void fitShadowMargin();

    static QPointer<QWidget> s_owner;
};
