// hall_start_bench [rounds]: starts the real hall (KX.exe from a program folder laid out as an
// installed one, Halvex beside it, against the local service and the emulator stand-in) and a
// bare window of the hall's size with a QtWebKit view of the hall's store view's size on the
// hall's start page, each in a fresh process with the same raster-only widgets, on an X server of
// its own: first without a compositing manager, then with one. The two go in turn, the hall first
// in one round and the bare window first in the next. Times from the start of the process until
// its window is mapped on the X server, with the CPU time its main thread took until then (less
// sensitive than the wall time to other work on the machine), and until the store page is first
// painted (a store card's colour on the screen inside the window); takes the process's peak
// memory a few seconds later, once the page has loaded, and then ends the process and every
// process it started. Prints every round, the medians and the hall's ratios to the bare window
// (bare_webkit_window, a program of its own). Run by hand: bench-bin/hall_start_bench 9
#include "HallWorld.h"
#include "MorvStoreLink.h"
#include "PeakMemory.h"
#include "PrivateDisplay.h"

#include <win/Processes.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

namespace {

const char kTitle[] = "Kestrix助手";
// Long enough for the start page to load and the memory it takes to settle.
constexpr int kSettleMs = 3000;
constexpr int kWindowLimitMs = 60000;
// The background of a game's card on the store page, which nothing else of the hall shows; a
// run this long of it on one line is a card painted.
constexpr uint32_t kCardColour = 0x303646;
constexpr int kCardRun = 100;
// Lines of the window looked at, apart: less than a card's height.
constexpr int kLineStep = 24;

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds the process's main thread has run on a CPU so far.
double mainThreadCpuOf(pid_t pid) {
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return -1;
    return schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
}

// The processes whose parent is this one. The bench takes in every orphan among what it
// started (a child subreaper), so these are all that is left of them.
std::set<pid_t> ownChildren() {
    std::set<pid_t> children;
    const pid_t self = getpid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toInt() == self)
            children.insert(pid);
    }
    return children;
}

// Ends the process and every process it left, which come to this one as they are orphaned;
// keeps those in `keep` (started before it).
void endAllStartedBy(pid_t pid, const std::set<pid_t> &keep) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // A double fork's middle process may still be on its way out: look until none came for a while.
    double quietSince = now();
    while (now() - quietSince < 0.3) {
        bool found = false;
        for (pid_t child : ownChildren()) {
            if (keep.count(child))
                continue;
            found = true;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (found)
            quietSince = now();
        usleep(20000);
    }
}

// Watches the X server's top-level windows for the first one a process maps, and the screen
// inside it for a painted store page.
class ScreenWatch {
public:
    ScreenWatch() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_screenWidth = screen->width_in_pixels;
        m_screenHeight = screen->height_in_pixels;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pidAtom = atom("_NET_WM_PID");
        xcb_flush(m_connection);
        m_ok = screen->root_depth == 24 && xcb_get_setup(m_connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    }
    ~ScreenWatch() { xcb_disconnect(m_connection); }
    bool ok() const { return m_ok; }

    // Seconds from `started` until pid maps a window other than a popup, and that window; -1
    // past the limit.
    double waitForMap(pid_t pid, double started, xcb_window_t *window) {
        while (now() - started < kWindowLimitMs / 1000.0) {
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, 100);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const double at = now();
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                const bool ours = mapped && !map->override_redirect && pidOf(map->window) == pid;
                const xcb_window_t mappedWindow = mapped ? map->window : 0;
                free(event);
                if (ours) {
                    *window = mappedWindow;
                    return at - started;
                }
            }
            if (xcb_connection_has_error(m_connection))
                return -1;
        }
        return -1;
    }

    // Seconds from `started` until a store card shows on the screen inside the window; -1 past
    // the limit.
    double waitForStorePage(xcb_window_t window, double started) {
        while (now() - started < kWindowLimitMs / 1000.0) {
            discardEvents();
            const double at = now();
            if (showsCard(window))
                return at - started;
            usleep(5000);
        }
        return -1;
    }

private:
    void discardEvents() {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);
    }

    // The window's area on the screen, clipped to it; false while it has none.
    bool screenArea(xcb_window_t window, int *x, int *y, int *width, int *height) {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
        const bool known = geometry && origin;
        if (known) {
            *x = std::max(0, int(origin->dst_x));
            *y = std::max(0, int(origin->dst_y));
            *width = std::min(int(origin->dst_x) + geometry->width, m_screenWidth) - *x;
            *height = std::min(int(origin->dst_y) + geometry->height, m_screenHeight) - *y;
        }
        free(geometry);
        free(origin);
        return known && *width > 0 && *height > 0;
    }

    // Some line of the screen inside the window holds a card's run of colour. Read off the
    // screen, so that what counts is what was drawn there.
    bool showsCard(xcb_window_t window) {
        int x = 0, y = 0, width = 0, height = 0;
        if (!screenArea(window, &x, &y, &width, &height))
            return false;
        std::vector<xcb_get_image_cookie_t> lines;
        for (int line = y + kLineStep / 2; line < y + height; line += kLineStep)
            lines.push_back(xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x), int16_t(line),
                                          uint16_t(width), 1, ~0u));
        bool found = false;
        for (const xcb_get_image_cookie_t &cookie : lines) {
            xcb_get_image_reply_t *image = xcb_get_image_reply(m_connection, cookie, nullptr);
            if (image && !found && xcb_get_image_data_length(image) >= width * 4)
                found = holdsRun(reinterpret_cast<const uint32_t *>(xcb_get_image_data(image)), width);
            free(image);
        }
        return found;
    }

    static bool holdsRun(const uint32_t *pixels, int width) {
        int run = 0;
        for (int i = 0; i < width; ++i) {
            run = (pixels[i] & 0xFFFFFF) == kCardColour ? run + 1 : 0;
            if (run >= kCardRun)
                return true;
        }
        return false;
    }

    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }
    pid_t pidOf(xcb_window_t window) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    bool m_ok = false;
};

struct Sample {
    double mapSeconds = -1;
    double cpuSeconds = -1;
    double pageSeconds = -1;
    double peakMiB = -1;
};

Sample runRound(ScreenWatch &watch, const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    Sample sample;
    const std::set<pid_t> before = ownChildren();
    pid_t pid = 0;
    const double started = now();
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return sample;
    xcb_window_t window = 0;
    sample.mapSeconds = watch.waitForMap(pid, started, &window);
    sample.cpuSeconds = mainThreadCpuOf(pid);
    if (sample.mapSeconds >= 0)
        sample.pageSeconds = watch.waitForStorePage(window, started);
    const double settleUntil = now() + kSettleMs / 1000.0;
    while (now() < settleUntil) {
        sample.peakMiB = std::max(sample.peakMiB, peakResidentMiB(pid));
        usleep(20000);
    }
    endAllStartedBy(pid, before);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

const char *const kNames[] = {"hall", "bare QtWebKit window"};

// Rounds of both sides in turn, each side first in every other round; false when one of them
// showed nothing.
bool measure(const char *condition, int rounds, const std::vector<std::vector<std::string>> &runs) {
    ScreenWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "cannot reach a 24-bit X server\n");
        return false;
    }
    std::vector<double> times[2], cpu[2], pages[2], peaks[2];
    std::printf("%s: %d rounds, hall and bare window in turn\n", condition, rounds);
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int i = (round + turn) % 2;
            const Sample s = runRound(watch, runs[i]);
            if (s.mapSeconds < 0 || s.pageSeconds < 0) {
                std::fprintf(stderr, "the %s %s\n", kNames[i],
                             s.mapSeconds < 0 ? "mapped no window" : "painted no store page");
                return false;
            }
            times[i].push_back(s.mapSeconds);
            cpu[i].push_back(s.cpuSeconds);
            pages[i].push_back(s.pageSeconds);
            peaks[i].push_back(s.peakMiB);
            std::printf("  round %d %-22s mapped after %.3f s (main thread CPU %.3f s), store page painted after "
                        "%.3f s, peak memory %.1f MiB\n",
                        round + 1, kNames[i], s.mapSeconds, s.cpuSeconds, s.pageSeconds, s.peakMiB);
            std::fflush(stdout);
        }
    }
    for (int i = 0; i < 2; ++i)
        std::printf("%-22s median %.3f s to the mapped window (main thread CPU %.3f s), %.3f s to the painted store "
                    "page, median peak memory %.1f MiB\n",
                    kNames[i], median(times[i]), median(cpu[i]), median(pages[i]), median(peaks[i]));
    std::printf("%s, hall / bare window: mapped window %.2fx (main thread CPU %.2fx), painted store page %.2fx, "
                "memory %.2fx\n",
                condition, median(times[0]) / median(times[1]), median(cpu[0]) / median(cpu[1]),
                median(pages[0]) / median(pages[1]), median(peaks[0]) / median(peaks[1]));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // What a round starts and leaves behind (the emulator's front end, started detached) comes
    // to this process, which ends it with the round.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 9);
    PrivateDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "cannot start an X server: %s\n", qPrintable(display.error()));
        return 1;
    }
    display.exportToEnvironment();
    HallWorld world;
    if (!world.start()) {
        std::fprintf(stderr, "cannot start the local service\n");
        return 1;
    }
    world.writeSettings();
    const QString program = world.programDir();
    bool copied = QFile::copy(QStringLiteral(KX_PROGRAM_DIR "/KX.exe"), program + QStringLiteral("/KX.exe"));
    // As an installed hall has them: it loads Halvex and starts its check before its window shows.
    for (const char *library : {"/libxldl.so", "/libHalvex.so"})
        copied = copied &&
                 QFile::link(QStringLiteral(KX_PROGRAM_DIR) + QLatin1String(library), program + QLatin1String(library));
    // The .NET runtime is there already, as on a machine that has run the hall before.
    const bool dotNet =
        win::runAndWait(world.servedDir() + QStringLiteral("/files/DotNet.exe"), {QStringLiteral("/q")}, 60000)
            .exitCode == 0;
    if (!copied || !dotNet) {
        std::fprintf(stderr, "cannot prepare the hall's program folder\n");
        return 1;
    }
    const std::string page = MorvStoreLink::homePage(world.service().host()).toString().toStdString();
    const std::vector<std::vector<std::string>> runs{
        {(program + QStringLiteral("/KX.exe")).toStdString()},
        {(QCoreApplication::applicationDirPath() + QStringLiteral("/bare_webkit_window")).toStdString(), page, kTitle},
    };
    std::printf("start page %s\n", page.c_str());
    if (!measure("without a compositing manager", rounds, runs))
        return 1;
    if (!display.startCompositor()) {
        std::fprintf(stderr, "cannot start a compositing manager: %s\n", qPrintable(display.error()));
        return 1;
    }
    return measure("with a compositing manager", rounds, runs) ? 0 : 1;
}
