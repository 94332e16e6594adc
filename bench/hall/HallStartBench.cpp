// hall_start_bench [rounds]: starts the real hall (KX.exe against the local service and the
// emulator stand-in) and a bare QtWebKit window on the hall's start page, alternating them
// round by round, each in a fresh process. Times from the start of the process until its
// window is mapped on the X server, with the CPU time its main thread took until then (less
// sensitive than the wall time to other work on the machine), and takes the process's peak memory a few seconds later,
// once the page has loaded. Prints every round, the medians and the hall's ratios to the bare
// window (bare_webkit_window, a program of its own). Run by hand under an X server of its own: xvfb-run -a bench-bin/hall_start_bench 9
#include "HallWorld.h"
#include "MorvStoreLink.h"
#include "PeakMemory.h"

#include <win/Processes.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

namespace {

const char kTitle[] = "Kestrix助手";
// Long enough for the start page to load and the memory it takes to settle.
constexpr int kSettleMs = 3000;
constexpr int kMapLimitMs = 60000;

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

// Watches the X server's top-level windows for the first one a process maps.
class MapWatch {
public:
    MapWatch() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pidAtom = atom("_NET_WM_PID");
        xcb_flush(m_connection);
        m_ok = true;
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    bool ok() const { return m_ok; }

    // Seconds from `started` until pid maps a window other than a popup; -1 past the limit.
    double waitForMap(pid_t pid, double started) {
        while (now() - started < kMapLimitMs / 1000.0) {
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, 100);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const double at = now();
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                const bool ours = mapped && !map->override_redirect && pidOf(map->window) == pid;
                free(event);
                if (ours)
                    return at - started;
            }
            if (xcb_connection_has_error(m_connection))
                return -1;
        }
        return -1;
    }

private:
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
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
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    bool m_ok = false;
};

struct Sample {
    double mapSeconds = -1;
    double cpuSeconds = -1;
    double peakMiB = -1;
};

Sample runRound(MapWatch &watch, const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    Sample sample;
    pid_t pid = 0;
    const double started = now();
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return sample;
    sample.mapSeconds = watch.waitForMap(pid, started);
    sample.cpuSeconds = mainThreadCpuOf(pid);
    const double settleUntil = now() + kSettleMs / 1000.0;
    while (now() < settleUntil) {
        sample.peakMiB = std::max(sample.peakMiB, peakResidentMiB(pid));
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 9);
    HallWorld world;
    if (!world.start()) {
        std::fprintf(stderr, "cannot start the local service\n");
        return 1;
    }
    world.writeSettings();
    const QString program = world.programDir();
    const bool copied = QFile::copy(QStringLiteral(KX_PROGRAM_DIR "/KX.exe"), program + QStringLiteral("/KX.exe")) &&
                        QFile::link(QStringLiteral(KX_PROGRAM_DIR "/libxldl.so"), program + QStringLiteral("/libxldl.so"));
    // The .NET runtime is there already, as on a machine that has run the hall before.
    const bool dotNet =
        win::runAndWait(world.servedDir() + QStringLiteral("/files/DotNet.exe"), {QStringLiteral("/q")}, 60000).exitCode == 0;
    MapWatch watch;
    if (!copied || !dotNet || !watch.ok()) {
        std::fprintf(stderr, "cannot prepare the hall's program folder or reach the X server\n");
        return 1;
    }
    const std::string page = MorvStoreLink::homePage(world.service().host()).toString().toStdString();
    const std::vector<std::vector<std::string>> runs{
        {(program + QStringLiteral("/KX.exe")).toStdString()},
        {(QCoreApplication::applicationDirPath() + QStringLiteral("/bare_webkit_window")).toStdString(), page, kTitle},
    };
    const char *names[] = {"hall", "bare QtWebKit window"};
    std::vector<double> times[2], cpu[2], peaks[2];
    std::printf("start page %s, %d rounds, hall and bare window in turn\n", page.c_str(), rounds);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const Sample s = runRound(watch, runs[i]);
            if (s.mapSeconds < 0) {
                std::fprintf(stderr, "the %s mapped no window\n", names[i]);
                return 1;
            }
            times[i].push_back(s.mapSeconds);
            cpu[i].push_back(s.cpuSeconds);
            peaks[i].push_back(s.peakMiB);
            std::printf("  round %d %-22s mapped after %.3f s (main thread CPU %.3f s), peak memory %.1f MiB\n",
                        round + 1, names[i], s.mapSeconds, s.cpuSeconds, s.peakMiB);
        }
    }
    for (int i = 0; i < 2; ++i)
        std::printf("%-22s median %.3f s to the mapped window (main thread CPU %.3f s), median peak memory %.1f MiB\n",
                    names[i], median(times[i]), median(cpu[i]), median(peaks[i]));
    std::printf("hall / bare window: cold start %.2fx (main thread CPU %.2fx), memory %.2fx\n",
                median(times[0]) / median(times[1]), median(cpu[0]) / median(cpu[1]), median(peaks[0]) / median(peaks[1]));
    return 0;
}
