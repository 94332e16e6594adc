#include "SkinShadow.h"

#include "SkinImage.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <QX11Info>

namespace skin {

namespace {

class ShadowWindow : public QWidget {
public:
    ShadowWindow(const QImage &picture, const QMargins &corner)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          m_picture(picture), m_corner(corner) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        SkinImage image;
        image.corner = m_corner;
        image.draw(painter, m_picture, rect());
    }

private:
    const QImage &m_picture;
    QMargins m_corner;
};

} // namespace

SkinShadow::SkinShadow(QWidget *owner, QImage picture, QMargins corner)
    : QObject(owner), m_owner(owner), m_picture(std::move(picture)), m_corner(corner) {
    owner->installEventFilter(this);
}

SkinShadow::~SkinShadow() = default;

QWidget *SkinShadow::window() const {
    return m_window && m_window->isVisible() ? m_window.get() : nullptr;
}

bool SkinShadow::compositing() {
    return QX11Info::isPlatformX11() && QX11Info::isCompositingManagerRunning();
}

bool SkinShadow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_owner) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            follow();
            break;
        default:
            break;
        }
    }
    return false;
}

void SkinShadow::follow() {
    const bool wanted = m_owner->isVisible() && !m_owner->isMinimized() && !m_picture.isNull() && compositing();
    if (!wanted) {
        if (m_window)
            m_window->hide();
        return;
    }
    if (!m_window)
        m_window = std::make_unique<ShadowWindow>(m_picture, m_corner);
    m_window->setGeometry(m_owner->geometry().marginsAdded(m_corner));
    if (!m_window->isVisible()) {
        // Shown first, so the body (mapped after it, or raised now) lies above it.
        m_window->show();
        m_owner->raise();
    }
}

} // namespace skin
