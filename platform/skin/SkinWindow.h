#pragma once
#include "Control.h"
#include "SkinBuilder.h"
#include "SkinMessage.h"
#include "SkinResources.h"

#include <QHash>
#include <QWidget>
#include <memory>
#include <optional>

class ForeignDestroyWatch;
class QEventLoop;

namespace win {
class RegisteredWidget;
}

namespace skin {

class Option;
class SkinShadow;

namespace detail {
struct HandleState;
}

// A notification from a control to its window: "windowinit" (sender: the root, once, when
// the window is first shown), "click", "selectchanged", "tabselect".
struct SkinNotify {
    QString type;
    Control *sender = nullptr;
    quint64 wParam = 0;
    qint64 lParam = 0;
};

// A frameless top-level window built from one XML file of a skin zip. The controls inside
// are windowless: the window lays them out, paints them and hands them the mouse, and they
// report back through notify(). Subclasses react in notify(), onTimer(), handleMessage()
// and onSystemClose(), and add their own tags through createControl().
//
// Once created, the window is findable by title and class name in the machine's window
// directory, as other programs look windows up. GUI thread only; other threads use handle().
class SkinWindow : public QWidget {
public:
    // zipPath: the skin zip (a ":/" resource or a file); skinFile: the XML file in it;
    // owner: the window this one belongs to (it stays above it, and a modal run blocks it).
    SkinWindow(const QString &zipPath, const QString &skinFile, const QString &className, QWidget *owner = nullptr);
    ~SkinWindow() override;

    // Reads the skin and builds the controls. False with error() when the zip, the file or the
    // XML is bad; the window is then empty and must not be shown.
    bool create(const QString &title);
    QString error() const { return m_error; }
    QString windowClassName() const { return m_className; }
    const WindowAttributes &attributes() const { return m_attributes; }
    SkinResources &resources() { return m_resources; }
    // The skin's drop shadow, when it asks for one (shown only while a compositor runs).
    SkinShadow *shadow() const { return m_shadow; }

    Control *root() const { return m_root.get(); }
    Control *findControl(const QString &name) const;
    template <class T> T *findControl(const QString &name) const { return dynamic_cast<T *>(findControl(name)); }

    // Shows the window and waits (running events) until it closes; returns closeWindow()'s result.
    // A window another X client destroys counts as closed with 0, and so do the boxes over it.
    int showModal();
    // Hides the window with result and ends a modal run.
    void closeWindow(int result);
    int result() const { return m_result; }
    // Centres the window over its owner, or on the screen without one.
    void centerWindow();

    void sendNotify(Control *sender, const QString &type, quint64 wParam = 0, qint64 lParam = 0);
    // Window timers by the caller's own ids; setting an id again restarts it.
    void setTimer(int id, int intervalMs);
    void stopTimer(int id);
    bool isTimerActive(int id) const { return m_timers.contains(id); }

    SkinWindowHandle handle() const;

    // Called by the controls.
    void ensureLayout();
    void needUpdate();
    void invalidate(const QRect &rect);
    void clearOptionGroup(const QString &group, Option *except);

protected:
    // Builder callback: a control for a tag the kit does not know, or null.
    virtual Control *createControl(const QString &tag);
    virtual void notify(const SkinNotify &notification);
    virtual void onTimer(int id);
    // A message posted or sent to the window (also from other processes through the window
    // directory); nullopt leaves it unanswered (WM_CLOSE then closes the window).
    virtual std::optional<qint64> handleMessage(const SkinMessage &message);
    // The system's close command (Alt+F4, the task bar, WM_CLOSE): the result to close with,
    // or nullopt to stay open. Default: close with 0.
    virtual std::optional<int> onSystemClose();
    // The kit's conventional names: a click on "closebtn" closes with 1, on "minbtn" minimizes.
    void defaultNotify(const SkinNotify &notification);
    // Makes handle() fail from now on and drops the messages not yet handled (their senders get
    // no answer). The destructor does it; a subclass whose threads use the handle does it first,
    // before it waits for them.
    void detachHandle();

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Control *interactiveAt(const QPoint &point) const;
    bool inCaption(const QPoint &point) const;
    void setHotControl(Control *control);
    void finish(int result);
    void closeDestroyedWindow();

    QString m_zipPath;
    QString m_skinFile;
    QString m_className;
    QString m_error;
    SkinResources m_resources;
    WindowAttributes m_attributes;
    std::unique_ptr<Control> m_root;
    std::shared_ptr<detail::HandleState> m_handle;
    win::RegisteredWidget *m_directoryEntry = nullptr;
    SkinShadow *m_shadow = nullptr; // a child object
    std::unique_ptr<ForeignDestroyWatch> m_destroyWatch;
    QHash<int, int> m_timers;       // caller id -> Qt timer id
    bool m_layoutDirty = true;
    bool m_inLayout = false;
    bool m_initialised = false;
    bool m_closing = false;
    int m_result = 0;
    QEventLoop *m_modalLoop = nullptr;
    Control *m_hot = nullptr;
    Control *m_pushed = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace skin
