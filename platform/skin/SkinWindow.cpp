/*
 * Builds a window from a skin and runs it. create() reads the archive, fills the control tree
 * under m_root and registers the window under its class name. Changes mark the layout dirty, and
 * ensureLayout() settles it before painting, showing or a mouse press. Mouse events are hit-tested
 * against the tree, and controls answer through sendNotify() into notify(). Both closing paths,
 * closeWindow() and closeEvent(), end in finish(), which stores the result and stops the loop of
 * showModal(). Other threads reach the window through the shared handle state, whose messages
 * arrive in event().
 */
#include "SkinWindow.h"

#include "Button.h"
#include "Containers.h"
#include "SkinMessageEvent.h"
#include "SkinShadow.h"

#include <ForeignDestroyWatch.h>
#include <win/widgets/RegisteredWidget.h>

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <functional>

namespace skin {

using detail::SkinMessageEvent;

SkinWindow::SkinWindow(const QString &zipPath, const QString &skinFile, const QString &className, QWidget *owner)
    // An owned window is a dialog of its owner: transient for it, with no task-bar button of its own.
    : QWidget(owner, (owner ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint), m_zipPath(zipPath),
      m_skinFile(skinFile), m_className(className), m_handle(std::make_shared<detail::HandleState>()) {
    m_handle->window = this;
    // Without tracking, Qt reports moves only while a button is held, and controls would not turn
    // hot under a bare pointer.
    setMouseTracking(true);
    m_destroyWatch = std::make_unique<ForeignDestroyWatch>(*this, [this] { closeDestroyedWindow(); });
}

SkinWindow::~SkinWindow() {
    // The handle goes first, so no other thread finds a window whose controls are being freed. The
    // hot and pushed pointers refer into the tree and are cleared before it goes.
    detachHandle();
    m_hot = m_pushed = nullptr;
    m_root.reset();
}

void SkinWindow::detachHandle() {
    {
        // The pointer is cleared under the lock before the queue is emptied; in the other order a
        // message posted in between would stay queued.
        std::lock_guard<std::mutex> guard(m_handle->lock);
        m_handle->window = nullptr;
    }
    // Deleting the queued events releases senders waiting for them.
    QCoreApplication::removePostedEvents(this, SkinMessageEvent::eventType());
}

bool SkinWindow::create(const QString &title) {
    QString problem;
    const auto archive = SkinArchive::open(m_zipPath, &problem);
    if (!archive) {
        m_error = problem;
        return false;
    }
    if (!archive->contains(m_skinFile)) {
        m_error = QStringLiteral("the skin %1 has no %2").arg(m_zipPath, m_skinFile);
        return false;
    }
    // The builder takes the resources as an argument, so they must be bound to this archive before
    // the build starts.
    m_resources = SkinResources(archive);
    // The build runs here and not in the constructor because createControl() is virtual: during
    // construction a subclass's override would not be reached.
    SkinBuilder::Result built = SkinBuilder::build(archive->file(m_skinFile), m_resources,
                                                   [this](const QString &tag) { return createControl(tag); });
    if (!built.root) {
        m_error = QStringLiteral("%1: %2").arg(m_skinFile, built.error);
        return false;
    }
    m_attributes = built.window;
    m_root = std::move(built.root);
    m_root->setWindow(this);
    if (m_attributes.bkTrans || !m_attributes.roundCorner.isEmpty())
        setAttribute(Qt::WA_TranslucentBackground);
    // A skin without a size box gets a fixed size; with one, the size is just the starting size.
    if (m_attributes.size.isValid()) {
        if (m_attributes.sizeBox.isNull())
            setFixedSize(m_attributes.size);
        else
            resize(m_attributes.size);
    }
    if (m_attributes.showShadow && !m_attributes.shadowImage.isEmpty())
        m_shadow = new SkinShadow(this, m_resources.image(m_attributes.shadowImage), m_attributes.shadowCorner);
    setWindowTitle(title);
    // Registration comes after the failure returns, so a failed create() leaves no entry. Messages
    // from the directory go straight to handleMessage(), without passing through event().
    m_directoryEntry = new win::RegisteredWidget(this, m_className, [this](quint32 id, quint64 w, qint64 l) {
        return handleMessage(SkinMessage{id, w, l, {}});
    });
    needUpdate();
    return true;
}

Control *SkinWindow::findControl(const QString &name) const {
    return m_root ? m_root->findByName(name) : nullptr;
}

int SkinWindow::showModal() {
    // Modality must be set before show(), as Qt does not apply a change to a window that is
    // already visible.
    if (parentWidget())
        setWindowModality(Qt::ApplicationModal);
    m_closing = false;
    show();
    QEventLoop loop;
    // A close during show() found no loop to quit, hence the visibility test before exec(). The
    // pointer refers to a local and is cleared before that goes out of scope.
    m_modalLoop = &loop;
    // A window closed while it was being shown has no run left to wait for.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    return m_result;
}

void SkinWindow::closeWindow(int result) {
    // The flag makes closeEvent() accept without asking onSystemClose(), so this close cannot be
    // refused. A hidden window skips close() but still records the result and ends the run.
    m_closing = true;
    if (isVisible())
        close();
    m_closing = false;
    finish(result);
}

void SkinWindow::closeDestroyedWindow() {
    // A box's run is nested in this window's run: it must end first, or neither would.
    for (QDialog *box : findChildren<QDialog *>()) {
        if (box->isVisible())
            box->reject();
    }
    for (SkinWindow *box : findChildren<SkinWindow *>()) {
        if (box->isVisible())
            box->closeWindow(0);
    }
    closeWindow(0);
}

void SkinWindow::finish(int result) {
    // The result is stored before the loop quits because showModal() returns it afterwards.
    // Without a modal run, storing it is all that happens.
    m_result = result;
    if (m_modalLoop)
        m_modalLoop->quit();
}

void SkinWindow::centerWindow() {
    QRect area;
    if (parentWidget() && parentWidget()->isVisible())
        area = parentWidget()->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // On a 1920 x 1080 area at 0,0 the centre is 959,539, so a 400 x 300 window moves to 759,389.
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void SkinWindow::sendNotify(Control *sender, const QString &type, quint64 wParam, qint64 lParam) {
    // The notification is delivered directly, not queued: the handler has run by the time the
    // sending control gets control back.
    notify(SkinNotify{type, sender, wParam, lParam});
}

void SkinWindow::setTimer(int id, int intervalMs) {
    stopTimer(id);
    m_timers.insert(id, startTimer(intervalMs));
}

void SkinWindow::stopTimer(int id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(*it);
    m_timers.erase(it);
}

SkinWindowHandle SkinWindow::handle() const {
    return SkinWindowHandle(m_handle);
}

void SkinWindow::ensureLayout() {
    // m_inLayout stops a control that asks for layout from inside setPos() from recursing; its
    // request sets the dirty flag again and the loop picks it up. A layout still dirty after four
    // rounds stays marked for the next call.
    if (!m_layoutDirty || m_inLayout || !m_root)
        return;
    m_inLayout = true;
    // Layouts may change visibility (tab pages) and ask again; a few rounds settle it.
    for (int round = 0; round < 4 && m_layoutDirty; ++round) {
        m_layoutDirty = false;
        m_root->setPos(rect());
    }
    m_inLayout = false;
}

void SkinWindow::needUpdate() {
    // Layout is put off until the next paint, so several changes in a row cost one pass.
    m_layoutDirty = true;
    update();
}

void SkinWindow::invalidate(const QRect &rect) {
    // Repaints without a new layout. An empty or default rectangle is not valid and repaints the
    // whole window.
    if (rect.isValid())
        update(rect);
    else
        update();
}

namespace {
void forEachControl(Control *control, const std::function<void(Control *)> &visit) {
    // Depth first, with a container visited before its items.
    visit(control);
    if (auto *container = dynamic_cast<Container *>(control)) {
        for (int i = 0; i < container->count(); ++i)
            forEachControl(container->itemAt(i), visit);
    }
}
} // namespace

void SkinWindow::clearOptionGroup(const QString &group, Option *except) {
    if (!m_root)
        return;
    // Searches the whole tree, so options of one group need not share a container. The one passed
    // as except keeps its state.
    forEachControl(m_root.get(), [&](Control *control) {
        auto *option = dynamic_cast<Option *>(control);
        if (option && option != except && option->group() == group)
            option->setSelected(false);
    });
}

Control *SkinWindow::createControl(const QString &) {
    return nullptr;
}

void SkinWindow::notify(const SkinNotify &) {}
void SkinWindow::onTimer(int) {}

std::optional<qint64> SkinWindow::handleMessage(const SkinMessage &) {
    return std::nullopt;
}

std::optional<int> SkinWindow::onSystemClose() {
    return 0;
}

void SkinWindow::defaultNotify(const SkinNotify &n) {
    // The base notify() is empty, so these names work where a subclass passes its notifications on
    // to this method. The close button goes through closeWindow() and does not ask
    // onSystemClose().
    if (n.type != QLatin1String("click") || !n.sender)
        return;
    if (n.sender->name() == QLatin1String("closebtn"))
        closeWindow(1);
    else if (n.sender->name() == QLatin1String("minbtn"))
        showMinimized();
}

bool SkinWindow::event(QEvent *e) {
    if (e->type() != SkinMessageEvent::eventType())
        return QWidget::event(e);
    auto *message = static_cast<SkinMessageEvent *>(e);
    // An event carries either work to run on the GUI thread or a message. A waiting sender must be
    // released even when the message is unanswered, and then gets 0.
    if (message->work) {
        message->work(*this);
        return true;
    }
    const std::optional<qint64> answer = handleMessage(message->message);
    if (message->wait)
        message->wait->finish(answer.value_or(0));
    return true;
}

void SkinWindow::paintEvent(QPaintEvent *) {
    ensureLayout();
    QPainter painter(this);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        // Source mode replaces the old pixels; blending transparent over them would leave the
        // previous frame visible.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (m_root && m_root->isVisible())
        m_root->paint(painter);
}

void SkinWindow::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    // Layout comes before "windowinit" so that its handler sees placed controls. The flag is set
    // before sending, so a handler that hides and shows the window does not cause a second one.
    ensureLayout();
    if (!m_initialised && m_root) {
        m_initialised = true;
        sendNotify(m_root.get(), QStringLiteral("windowinit"));
    }
}

void SkinWindow::closeEvent(QCloseEvent *e) {
    // Set when closeWindow() is the caller, which calls finish() itself with its own result.
    if (m_closing) {
        e->accept();
        return;
    }
    const std::optional<int> answer = onSystemClose();
    if (!answer) {
        e->ignore();
        return;
    }
    e->accept();
    finish(*answer);
}

void SkinWindow::timerEvent(QTimerEvent *e) {
    // Qt reports its own timer id, so the caller's id is found by value. The loop ends right after
    // onTimer(), which may change m_timers and invalidate the iterator.
    for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it) {
        if (it.value() == e->timerId()) {
            onTimer(it.key());
            return;
        }
    }
    QWidget::timerEvent(e);
}

Control *SkinWindow::interactiveAt(const QPoint &point) const {
    if (!m_root)
        return nullptr;
    Control *control = m_root->findControlAt(point);
    // A control that ignores the mouse, such as a label on a button, passes it to its nearest
    // accepting ancestor. Null leaves the point free for dragging by the caption.
    while (control && !control->acceptsMouse())
        control = control->parent();
    return control;
}

bool SkinWindow::inCaption(const QPoint &p) const {
    const QMargins &c = m_attributes.caption;
    // Left and right are insets from the sides, but bottom is measured from the window's top. With
    // margins 0,0,0,30 and width 400, x runs 0 to 399 and y 0 to 29.
    return p.x() >= c.left() && p.x() < width() - c.right() && p.y() >= c.top() && p.y() < c.bottom();
}

void SkinWindow::setHotControl(Control *control) {
    if (m_hot == control)
        return;
    if (m_hot)
        m_hot->setHot(false);
    m_hot = control;
    if (m_hot)
        m_hot->setHot(true);
}

void SkinWindow::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return;
    ensureLayout();
    if (Control *target = interactiveAt(e->pos())) {
        m_pushed = target;
        target->setPushed(true);
    } else if (inCaption(e->pos())) {
        m_dragging = true;
        // Pressing at 130,110 on a window at 100,100 keeps 30,10; moving to 150,140 then puts the
        // window at 120,130.
        m_dragOffset = e->globalPos() - pos();
    }
}

void SkinWindow::mouseMoveEvent(QMouseEvent *e) {
    if (m_dragging) {
        move(e->globalPos() - m_dragOffset);
        return;
    }
    Control *target = interactiveAt(e->pos());
    // While a control is held it keeps the mouse: it looks pushed when the pointer is over it, and
    // no other control turns hot.
    if (m_pushed) {
        m_pushed->setPushed(target == m_pushed);
        return;
    }
    setHotControl(target);
}

void SkinWindow::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    Control *pressed = m_pushed;
    if (!pressed)
        return;
    // Cleared before activate(), whose handler may close the window or run another one. Releasing
    // elsewhere cancels the click.
    m_pushed = nullptr;
    pressed->setPushed(false);
    if (interactiveAt(e->pos()) == pressed && pressed->isEnabled())
        pressed->activate();
}

void SkinWindow::leaveEvent(QEvent *) {
    setHotControl(nullptr);
}

} // namespace skin
