/*
 * Gives a test an X server of its own, Xvfb, with an optional compositor or window manager on it,
 * and reads its screen back as images. start() comes first: it finds the display number and opens
 * the xcb connection that the later checks go through. Whether a helper is ready is judged by what
 * the X server shows, namely selection owners and small probe windows, and not by its process
 * having started. stop() takes things down in reverse and puts the exported environment variables
 * back.
 */
#include "PrivateDisplay.h"

#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <algorithm>

#include <cstdlib>

namespace {

// Limits only: every wait ends as soon as its condition holds, so they can be generous enough for
// a machine many times slower than an idle one.
constexpr int kStartTimeoutMs = 60000;
// Applies to each of the two waits in endProcess(), so one stubborn process can take up to a
// minute.
constexpr int kStopTimeoutMs = 30000;
constexpr int kPollMs = 20;
// Polls between two map requests of the window manager probe: 25 polls of 20 ms make about half a
// second.
constexpr int kRemapPolls = 25;

// The display that current() hands out to the whole process. It is a plain pointer with no
// ownership, so whoever sets it must clear it before the display goes.
PrivateDisplay *g_current = nullptr;

// Does nothing for a process that is not running, which lets the stop functions and failure paths
// call it freely. It asks politely first and kills only after the limit.
void endProcess(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}

// The 0 asks the server to create the atom if it does not exist, so a selection no one has used
// yet still gets a valid name. XCB_ATOM_NONE comes back only when there is no reply. The reply is
// malloc'ed by xcb, hence free().
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply)
        atom = reply->atom;
    free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t *connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// By X convention a window or compositing manager owns a selection for as long as it runs, and the
// server drops the ownership when that client disconnects. This makes the check work for both
// starting and ending. A missing reply counts as not owned.
bool selectionOwned(xcb_connection_t *connection, const QByteArray &selection) {
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, internAtom(connection, selection)), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

// Polls condition until it holds; false once the limit passes or owner (when given) has ended.
template <typename Condition> bool waitUntil(Condition condition, const QProcess *owner = nullptr) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Looked at only after the condition has failed, so a condition that already holds gives
        // true even if the owner has ended.
        if (timer.elapsed() > kStartTimeoutMs || (owner && owner->state() == QProcess::NotRunning))
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// A small top-level window of this connection, mapped; overrideRedirect keeps a window manager off it.
xcb_window_t mapProbeWindow(xcb_connection_t *connection, bool overrideRedirect) {
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {overrideRedirect ? 1u : 0u};
    // Override-redirect probes sit off the screen: nothing a test reads back shows them.
    const int16_t position = overrideRedirect ? -20 : 0;
    // The probe is 10 by 10, so at -20 it covers -20 to -10 in both directions and touches no
    // visible pixel.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, position, position, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    // xcb only buffers requests; without the flush the window might not exist yet for the programs
    // that are meant to react to it.
    xcb_flush(connection);
    return window;
}

void destroyWindow(xcb_connection_t *connection, xcb_window_t window) {
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
}

// Whether the window manager lists window among the windows it manages.
bool managedByWindowManager(xcb_connection_t *connection, xcb_window_t window) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, rootOf(connection),
                         internAtom(connection, QByteArrayLiteral("_NET_CLIENT_LIST")), XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    bool listed = false;
    // A property that is not set comes back with format 0, so a missing list simply means "not
    // listed".
    if (reply && reply->format == 32) {
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        // The length is in bytes and each window id takes 4: 12 bytes are three windows. The 4096
        // in the request counts 32-bit units, so up to 4096 windows are read.
        const int count = xcb_get_property_value_length(reply) / 4;
        listed = std::find(windows, windows + count, window) != windows + count;
    }
    free(reply);
    return listed;
}

// Whether the top-level window is redirected off the screen by a compositing manager: only a
// redirected window's contents can be named as a pixmap (the Composite extension's
// NameWindowPixmap answers BadMatch for any other). Sent raw: the extension's client library is
// not needed for this one request.
bool redirected(xcb_connection_t *connection, xcb_window_t window) {
    // Static because xcb keeps its own index for the extension in this structure and uses it to
    // find the cached data again on later calls.
    static xcb_extension_t composite = {"Composite", 0};
    // This data belongs to the connection's cache and must not be freed, unlike the replies
    // elsewhere here.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &composite);
    if (!extension || !extension->present)
        return false;
    constexpr uint8_t kNameWindowPixmap = 6;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    struct {
        uint8_t major = 0; // header fields xcb fills in
        uint8_t minor = 0;
        uint16_t length = 0;
        uint32_t window;
        uint32_t pixmap;
    } body;
    body.window = window;
    body.pixmap = pixmap;
    iovec parts[3]; // xcb keeps the two before the request's own for itself
    parts[2].iov_base = &body;
    parts[2].iov_len = sizeof body;
    // In order: one part to send, the extension the request belongs to, its number within that
    // extension, and 1 for a request that has no reply.
    const xcb_protocol_request_t request = {1, &composite, kNameWindowPixmap, 1};
    // Checked, so that an error is kept for xcb_request_check() instead of landing in the event
    // queue. That call waits for the server's verdict, which makes the answer final when it
    // returns.
    const xcb_void_cookie_t cookie = {xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request)};
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    const bool named = error == nullptr;
    free(error);
    // Only a successful request has created the pixmap; freeing the id after a failure would
    // itself be an error.
    if (named)
        xcb_free_pixmap(connection, pixmap);
    return named;
}

} // namespace

PrivateDisplay::PrivateDisplay() = default;

PrivateDisplay::~PrivateDisplay() {
    stop();
}

bool PrivateDisplay::start(Compositor compositor) {
    // A second call on a running display keeps the server and at most adds the compositor.
    if (isRunning())
        return compositor == NoCompositor || startCompositor();
    m_error.clear();
    // -displayfd: the server takes the first free number and writes it once it accepts clients.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start Xvfb: %1").arg(m_server.errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running && timer.elapsed() < kStartTimeoutMs)
        m_server.waitForReadyRead(200);
    bool ok = false;
    // If the server ended or the limit passed without a line, the text is empty, the conversion
    // fails and the start counts as failed.
    m_number = m_server.readLine().trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb reported no display number");
        endProcess(m_server);
        m_number = -1;
        return false;
    }
    m_connection = xcb_connect(name().toLatin1().constData(), nullptr);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for, and
    // the object still has to be given to xcb_disconnect().
    if (xcb_connection_has_error(m_connection)) {
        m_error = QStringLiteral("cannot connect to %1").arg(name());
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        endProcess(m_server);
        return false;
    }
    // Mapped for the display's whole life: a compositor would complain of one that vanishes under it.
    m_compositeProbe = mapProbeWindow(m_connection, true);
    // If only the compositor fails, the result is false but the server stays up until stop() or
    // the destructor ends it.
    return compositor == NoCompositor || startCompositor();
}

// The order matters. The managers go first, while the connection can still show that they let go
// of their selections, and the probe goes only after the compositor that was watching it. A
// repeated call finds nothing left to do.
void PrivateDisplay::stop() {
    stopWindowManager();
    stopCompositor();
    if (m_connection) {
        destroyWindow(m_connection, m_compositeProbe);
        m_compositeProbe = 0;
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    endProcess(m_server);
    m_number = -1;
    restoreEnvironment();
}

bool PrivateDisplay::startCompositor() {
    if (!isRunning()) {
        m_error = QStringLiteral("the display is not running");
        return false;
    }
    if (m_compositor.state() != QProcess::NotRunning)
        return true;
    m_compositor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Carries this display's DISPLAY value; with the inherited one the compositor would go to
    // another screen.
    m_compositor.setProcessEnvironment(environment());
    m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
    if (!m_compositor.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start xcompmgr: %1").arg(m_compositor.errorString());
        return false;
    }
    if (!waitForCompositor(true, m_compositor)) {
        m_error = QStringLiteral("xcompmgr did not take the compositing selection");
        endProcess(m_compositor);
        return false;
    }
    return true;
}

void PrivateDisplay::stopCompositor() {
    if (m_compositor.state() == QProcess::NotRunning)
        return;
    endProcess(m_compositor);
    // Waits for the selection to be free, so that a later start does not take the old owner for
    // the new one.
    if (isRunning())
        waitForCompositor(false, m_compositor);
}

// Tells only that some client holds the compositing selection, be it xcmpmgr or xfwm4's own
// compositor.
bool PrivateDisplay::isCompositorRunning() const {
    return m_connection && selectionOwned(m_connection, QByteArrayLiteral("_NET_WM_CM_S0"));
}

// The owner matters only when waiting for a start, where its end makes further waiting pointless.
// When waiting for a stop, its end is often the very thing expected.
bool PrivateDisplay::waitForCompositor(bool running, const QProcess &owner) {
    if (!running)
        return waitUntil([this] { return !isCompositorRunning(); });
    if (!waitUntil([this] { return isCompositorRunning(); }, &owner))
        return false;
    // The selection is taken before the screen is redirected: the compositor is at work once the
    // display's own top-level probe is redirected too.
    return waitUntil([this] { return redirected(m_connection, m_compositeProbe); }, &owner);
}

bool PrivateDisplay::startWindowManager(WindowManager manager) {
    if (!isRunning()) {
        m_error = QStringLiteral("the display is not running");
        return false;
    }
    if (manager == NoWindowManager || manager == m_manager)
        return true;
    // A different manager may still hold the screen; it must release it before the next one can
    // take it.
    stopWindowManager();
    QProcessEnvironment environment = this->environment();
    QString program = QStringLiteral("openbox");
    QStringList arguments;
    if (manager == Xfwm4Compositor || manager == Xfwm4) {
        // xfwm4 gets a session bus made for it alone, so its settings traffic stays off the bus of
        // the user's desktop.
        m_sessionBus.setProcessChannelMode(QProcess::SeparateChannels);
        m_sessionBus.setStandardErrorFile(QProcess::nullDevice());
        m_sessionBus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                           QStringLiteral("--print-address=1")});
        QElapsedTimer timer;
        timer.start();
        while (!m_sessionBus.canReadLine() && m_sessionBus.state() != QProcess::NotRunning &&
               timer.elapsed() < kStartTimeoutMs)
            m_sessionBus.waitForReadyRead(200);
        // The daemon prints its address as a line on standard output, because of
        // --print-address=1. An empty text means it ended or the limit passed.
        const QString address = QString::fromLocal8Bit(m_sessionBus.readLine().trimmed());
        if (address.isEmpty()) {
            m_error = QStringLiteral("cannot start a session bus for xfwm4");
            endProcess(m_sessionBus);
            return false;
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // Kept for setWindowManagerCompositing(), whose xfconf-query has to reach this same bus.
        m_sessionEnvironment = environment;
        program = QStringLiteral("xfwm4");
        arguments =
            QStringList{manager == Xfwm4 ? QStringLiteral("--compositor=off") : QStringLiteral("--compositor=on")};
    } else {
        // No session bus for openbox: it needs none, and must not find the user's.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    m_windowManager.setProcessChannelMode(QProcess::SeparateChannels);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(QProcess::nullDevice());
    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.start(program, arguments);
    // Set before the waits because stopWindowManager() returns at once for NoWindowManager; the
    // failure paths below rely on it to end the manager and its session bus.
    m_manager = manager;
    if (!m_windowManager.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_windowManager.errorString());
        stopWindowManager();
        return false;
    }
    if (!waitForWindowManager(true) || (manager == Xfwm4Compositor && !waitForCompositor(true, m_windowManager))) {
        m_error = QStringLiteral("%1 did not take the screen").arg(program);
        stopWindowManager();
        return false;
    }
    return true;
}

// Switches the compositor of a running xfwm4 without restarting it. m_manager doubles as the
// record of the current state, so a request for the state already reached returns true at once.
bool PrivateDisplay::setWindowManagerCompositing(bool on) {
    if (m_manager != Xfwm4Compositor && m_manager != Xfwm4) {
        m_error = QStringLiteral("xfwm4 does not run");
        return false;
    }
    if ((m_manager == Xfwm4Compositor) == on)
        return true;
    // As its settings dialog does it: through xfconf, on xfwm4's own session bus.
    QProcess setting;
    setting.setProcessEnvironment(m_sessionEnvironment);
    setting.setProcessChannelMode(QProcess::ForwardedChannels);
    setting.start(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), QStringLiteral("xfwm4"), QStringLiteral("-p"),
                                                   QStringLiteral("/general/use_compositing"), QStringLiteral("-n"),
                                                   QStringLiteral("-t"), QStringLiteral("bool"), QStringLiteral("-s"),
                                                   on ? QStringLiteral("true") : QStringLiteral("false")});
    // A program that could not be started also makes waitForFinished() return false, so this one
    // test covers that case, a crash and an error code.
    if (!setting.waitForFinished(kStartTimeoutMs) || setting.exitStatus() != QProcess::NormalExit ||
        setting.exitCode() != 0) {
        m_error = QStringLiteral("xfconf-query did not set xfwm4's compositing: %1").arg(setting.errorString());
        endProcess(setting);
        return false;
    }
    // Changed as soon as the setting is stored, even if the wait below fails, so that
    // stopWindowManager() knows whether to wait for a compositor as well.
    m_manager = on ? Xfwm4Compositor : Xfwm4;
    if (!waitForCompositor(on, m_windowManager)) {
        m_error = QStringLiteral("xfwm4 did not %1 its compositor")
                      .arg(on ? QStringLiteral("start") : QStringLiteral("stop"));
        return false;
    }
    return true;
}

void PrivateDisplay::stopWindowManager() {
    if (m_manager == NoWindowManager)
        return;
    // Noted down now, since m_manager is reset before the waits that need to know it.
    const bool composited = m_manager == Xfwm4Compositor;
    endProcess(m_windowManager);
    // Ended after the window manager, which is its client and would otherwise lose its bus while
    // still running.
    endProcess(m_sessionBus);
    m_manager = NoWindowManager;
    if (isRunning()) {
        waitForWindowManager(false);
        if (composited)
            waitForCompositor(false, m_windowManager);
    }
}

bool PrivateDisplay::isWindowManagerRunning() const {
    return m_connection && selectionOwned(m_connection, QByteArrayLiteral("WM_S0"));
}

// Waits for the manager to be gone, or to be ready to handle new windows. Readiness takes three
// steps: the selection is owned, a probe window is managed, and the probe has left the list again.
bool PrivateDisplay::waitForWindowManager(bool running) {
    if (!running)
        return waitUntil([this] { return !isWindowManagerRunning(); });
    if (!waitUntil([this] { return isWindowManagerRunning(); }, &m_windowManager))
        return false;
    // The selection is taken before the manager has adopted the windows already mapped; it
    // manages a window mapped afterwards once it is done with those. A map asked for while it is
    // still starting can go unanswered, so the probe asks again until it is managed. It is gone
    // from the manager's list again before any test window comes, so it takes no part in their
    // placement.
    const xcb_window_t probe = mapProbeWindow(m_connection, false);
    int polls = 0;
    const bool ready = waitUntil(
        [this, probe, &polls] {
            if (managedByWindowManager(m_connection, probe))
                return true;
            // Every 25th failed poll maps the probe again; in between the manager gets time to
            // answer the last request.
            if (++polls % kRemapPolls == 0) {
                xcb_map_window(m_connection, probe);
                xcb_flush(m_connection);
            }
            return false;
        },
        &m_windowManager);
    destroyWindow(m_connection, probe);
    // The wait stands before "ready" on purpose: the probe's removal is awaited even if it was
    // never managed, and the result is true only if both steps succeeded.
    return waitUntil([this, probe] { return !managedByWindowManager(m_connection, probe); }, &m_windowManager) && ready;
}

QVector<qint64> PrivateDisplay::processIds() const {
    QVector<qint64> ids;
    for (const QProcess *process : {&m_server, &m_compositor, &m_windowManager, &m_sessionBus})
        if (process->state() != QProcess::NotRunning)
            ids << process->processId();
    return ids;
}

// Number 7 gives ":7". Before a start and after stop() the number is -1 and the name is a null
// string.
QString PrivateDisplay::name() const {
    return m_number < 0 ? QString() : QStringLiteral(":%1").arg(m_number);
}

// A changed copy for child processes; this process's own variables stay as they are. The xcb
// platform makes Qt programs started with it use the X display.
QProcessEnvironment PrivateDisplay::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

void PrivateDisplay::exportToEnvironment() {
    // The old values are saved on the first call only. A second export would otherwise save this
    // display's own values, and restoreEnvironment() would put those back.
    if (!m_exported) {
        // Recorded apart from the value, so that restoring can tell a variable that was empty from
        // one that was not set.
        m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
        m_savedDisplay = qgetenv("DISPLAY");
        m_hadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
        m_savedPlatform = qgetenv("QT_QPA_PLATFORM");
        m_exported = true;
    }
    qputenv("DISPLAY", name().toLatin1());
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

void PrivateDisplay::restoreEnvironment() {
    if (!m_exported)
        return;
    const auto restore = [](const char *variable, bool had, const QByteArray &value) {
        if (had)
            qputenv(variable, value);
        else
            qunsetenv(variable);
    };
    restore("DISPLAY", m_hadDisplay, m_savedDisplay);
    restore("QT_QPA_PLATFORM", m_hadPlatform, m_savedPlatform);
    m_exported = false;
}

// The point is relative to the window's upper left corner. With --sync the tool waits for the
// pointer to move before it presses button 1, so the click lands at the new place. False means the
// tool did not start, did not finish in time or reported an error.
bool PrivateDisplay::clickAt(quint64 window, const QPoint &point) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                QString::number(window), QString::number(point.x()), QString::number(point.y()),
                QStringLiteral("click"), QStringLiteral("1")});
    return tool.waitForFinished(kStartTimeoutMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QImage PrivateDisplay::grab(const QRect &area) const {
    if (!m_connection)
        return {};
    const QRect screen(QPoint(0, 0), screenSize());
    // A null area means the whole screen. Any other is cut to the screen, because the server
    // refuses to read the root window beyond its edges; an area wholly outside gives a null image.
    return readImage(rootOf(m_connection), area.isNull() ? screen : area.intersected(screen));
}

// Here the area is in window coordinates and is passed on uncut: a null or empty one gives a null
// image, not the whole window.
QImage PrivateDisplay::grabWindow(quint64 window, const QRect &area) const {
    return m_connection ? readImage(static_cast<xcb_window_t>(window), area) : QImage();
}

QImage PrivateDisplay::readImage(quint32 drawable, const QRect &rect) const {
    // Also keeps the division by the height below from dividing by zero.
    if (rect.isEmpty())
        return {};
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), ~0u),
        nullptr);
    // The server refused the request, for instance because the window is gone or not visible; the
    // caller gets a null image.
    if (!reply)
        return {};
    // Depth 24 comes as 32 bits a pixel, 0x00RRGGBB in the machine's order.
    QImage image(rect.size(), QImage::Format_RGB32);
    const uchar *data = xcb_get_image_data(reply);
    // The bytes of one row, taken from the reply itself: an image 100 wide and 50 high comes as
    // 20000 bytes, which makes 400 a row.
    const int stride = xcb_get_image_data_length(reply) / rect.height();
    for (int y = 0; y < rect.height(); ++y) {
        const auto *source = reinterpret_cast<const quint32 *>(data + y * stride);
        auto *target = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Format_RGB32 expects the top byte to be 0xff, which the server does not supply:
        // 0x00336699 is stored as 0xff336699.
        for (int x = 0; x < rect.width(); ++x)
            target[x] = 0xff000000u | source[x];
    }
    free(reply);
    return image;
}

PrivateDisplay *PrivateDisplay::current() {
    return g_current;
}

// Only stores the pointer; a null one clears it. It neither starts the display nor exports its
// environment.
void PrivateDisplay::setCurrent(PrivateDisplay *display) {
    g_current = display;
}
