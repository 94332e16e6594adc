#pragma once
#include <QImage>
#include <QMargins>
#include <QObject>
#include <memory>

class QWidget;
class DropShadowWindow;

namespace skin {

// The drop shadow of a skinned window (the skin's showshadow, shadowimage, shadowcorner): a
// translucent window of its own just below the body, larger by the picture's corners on every
// side, with the picture drawn around the body (corners kept, edges stretched). It shows only
// while a compositing manager runs, and follows one that starts or stops: without one a
// translucent window is drawn black, so then nothing but the body shows. It follows the body as
// it moves, hides and shows; it never takes the pointer.
class SkinShadow : public QObject {
public:
    SkinShadow(QWidget *owner, QImage picture, QMargins corner);
    ~SkinShadow() override;

    // The shadow's own window, while it shows; null otherwise.
    QWidget *window() const;
    static bool compositing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *m_owner;
    QImage m_picture;
    QMargins m_corner;
    std::unique_ptr<DropShadowWindow> m_window;
};

} // namespace skin
