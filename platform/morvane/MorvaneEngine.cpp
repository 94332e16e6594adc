/*
 * Carries out the library's calls in two ways. Operations go through start() into a queue, run
 * there after a delay, and report through deliver() to the registered callback; immediate calls
 * run in the caller's thread and return their result directly. Both first ask TestControl for a
 * scripted result and record the call in its trace. The packages, the foreground app and the
 * volume live in the shared edition state, and a change to them is followed by a message to the
 * front end, which is told only that something changed.
 */
#include "MorvaneEngine.h"
#include "ApkReader.h"
#include "EditionPaths.h"
#include "EmulatorInstaller.h"
#include "PackageInfoRecord.h"
#include "TestControl.h"

#include "win/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

namespace {

// Default time from a call to its completion, as the emulator takes it.
const int kInstallApkMs = 800;
const int kUninstallApkMs = 300;
const int kLaunchAppMs = 500;
const int kStopAppMs = 100;
const int kShakeMs = 300;
const int kGoBackMs = 100;
// Longest wait, in milliseconds, for the front end's answer to setMappingVisible().
const int kMappingAnswerMs = 3000;

QString iconFolder() {
    const QString env = qEnvironmentVariable("KX_MORV_ICON_DIR");
    if (!env.isEmpty())
        return env;
    // Without the override the folder lies beside the program that loaded the library, found
    // through its /proc link, so the working directory does not matter.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() + QStringLiteral("/icon");
}

} // namespace

MorvaneEngine &MorvaneEngine::instance() {
    // A function-local static: C++ builds it once, even when several threads make the first call
    // together.
    static MorvaneEngine engine;
    return engine;
}

MorvaneEngine::MorvaneEngine()
    : m_control(TestControl::instance()), m_vm(m_state), m_packages(m_state),
      m_queue([this](int event, int code, char *data, const QString &entry) { deliver(event, code, data, entry); }) {}

// Receives each completion from the queue. The trace is written before the callback runs, so the
// event is on record whatever the callback does.
void MorvaneEngine::deliver(int event, int code, char *data, const QString &entry) {
    QJsonObject fields{{QStringLiteral("type"), event}, {QStringLiteral("code"), code}, {QStringLiteral("op"), entry}};
    // Only a successful app launch carries text in data. In other events it may be the caller's
    // own context pointer, which must not be read as a string.
    if (event == morvane::LaunchAppDone && code == morvane::Ok && data)
        fields[QStringLiteral("data")] = QString::fromLatin1(data);
    m_control.trace(QStringLiteral("event"), entry, fields);
    // A VM that was already running counts as success and gets no warning.
    if (code != morvane::Ok && code != morvane::VmAlreadyRunning)
        qWarning("[Morvane] %s failed with code %d", qPrintable(entry), code);
    // The pointer is loaded once, so the test and the call use the same callback even if another
    // thread replaces it in between.
    if (MorvaneEventCallback cb = m_callback.load())
        cb(event, code, data);
}

// vmBound marks work that loses its meaning when the VM goes away; cancelVmBound() ends such
// entries with the code it is given.
void MorvaneEngine::start(const char *entry, int event, void *context, int defaultDelayMs, bool vmBound,
                          const QJsonArray &args, OperationQueue::Work work) {
    TestControl &control = m_control;
    const QString name = QString::fromLatin1(entry);
    // The scripted result and the delay are taken when the call is made, not when the work runs,
    // so scripted results go to calls in the order of the calls.
    const std::optional<int> scripted = control.nextResult(name);
    const int delay = control.delayMs(name, defaultDelayMs);
    control.trace(QStringLiteral("call"), name, {{QStringLiteral("args"), args}});
    m_queue.post(name, event, context, delay, vmBound, [scripted, work]() {
        // A scripted failure replaces the work, so the state stays as it was. A scripted Ok still
        // runs the work, whose own result then counts.
        if (scripted && *scripted != morvane::Ok)
            return Completion::of(*scripted);
        return work();
    });
}

int MorvaneEngine::immediate(const char *entry, const QJsonArray &args, const std::function<int()> &fn) {
    TestControl &control = m_control;
    const QString name = QString::fromLatin1(entry);
    const std::optional<int> scripted = control.nextResult(name);
    // Any scripted result, Ok included, takes the place of fn here, so its side effects and output
    // buffers are skipped. This differs from start(), where a scripted Ok lets the work run.
    const int result = scripted ? *scripted : fn();
    control.trace(QStringLiteral("call"), name, {{QStringLiteral("args"), args}, {QStringLiteral("result"), result}});
    return result;
}

void MorvaneEngine::launchVm() {
    // The delay defaults to 0 because launching takes its own time. The predicate lets a launch in
    // progress notice that the queue is stopping.
    start("Morv_LaunchVm", morvane::LaunchVmDone, nullptr, 0, true, {},
          [this] { return Completion::of(m_vm.launch([this] { return m_queue.stopping(); })); });
}

void MorvaneEngine::shutdownVm() {
    start("Morv_ShutdownVm", morvane::ShutdownVmDone, nullptr, 0, false, {}, [this] {
        // Pending VM-bound operations are cancelled before the VM goes down. The shutdown itself
        // is not VM-bound, so it does not fall under its own cancellation.
        m_queue.cancelVmBound(morvane::Cancelled);
        return Completion::of(m_vm.shutdown());
    });
}

void MorvaneEngine::installApk(const QString &path, void *context) {
    start("Morv_InstallApk", morvane::InstallApkDone, context, kInstallApkMs, true, {path}, [this, path] {
        // Checked when the work runs, not at the call, because the VM may start or stop while the
        // operation waits in the queue.
        if (!m_vm.isRunning())
            return Completion::of(morvane::VmNotRunning);
        const int code = m_packages.install(path);
        // Sent whether or not the install succeeded; the code is reported unchanged.
        m_vm.notify(FrontendMessage::StateChanged);
        return Completion::of(code);
    });
}

void MorvaneEngine::uninstallApk(const QString &packageName, void *context) {
    start("Morv_UninstallApk", morvane::UninstallApkDone, context, kUninstallApkMs, true, {packageName},
          [this, packageName] {
              if (!m_vm.isRunning())
                  return Completion::of(morvane::VmNotRunning);
              const int code = m_packages.uninstall(packageName);
              m_vm.notify(FrontendMessage::StateChanged);
              return Completion::of(code);
          });
}

void MorvaneEngine::launchApp(const QString &packageAndActivity, void *context) {
    start("Morv_LaunchApp", morvane::LaunchAppDone, context, kLaunchAppMs, true, {packageAndActivity},
          [this, packageAndActivity] {
              // Takes the part before the first slash: "com.a.b/.Main" gives "com.a.b". Text
              // without a slash is used whole.
              const QString package = packageAndActivity.section(QLatin1Char('/'), 0, 0);
              if (!m_vm.isRunning())
                  return Completion::of(morvane::VmNotRunning);
              if (!m_packages.isInstalled(package))
                  return Completion::of(morvane::AppNotInstalled);
              // The foreground is stored before the message goes out, because the message itself
              // names no package.
              m_state.update([&](EditionStateData &d) { d.foreground = package; });
              m_vm.notify(FrontendMessage::StateChanged);
              return Completion::withText(morvane::Ok, package.toLatin1());
          });
}

void MorvaneEngine::installEmulator(const QString &installerPath) {
    start("Morv_InstallEmulator", morvane::InstallEmulatorDone, nullptr, 0, false, {installerPath},
          [this, installerPath] {
              // Comes first so that a missing .NET leaves the VM and its pending operations alone.
              if (!m_state.read().netFx)
                  return Completion::of(morvane::NetFxMissing);
              // The VM-bound operations are cancelled and the VM stopped before install() replaces
              // the folder the emulator runs from.
              m_queue.cancelVmBound(morvane::Cancelled);
              m_vm.shutdown();
              QString error;
              const int code = EmulatorInstaller::install(installerPath, &error);
              if (code != morvane::Ok) {
                  qWarning("[Morvane] emulator install: %s", qPrintable(error));
                  m_control.trace(QStringLiteral("note"), QStringLiteral("Morv_InstallEmulator"),
                                  {{QStringLiteral("error"), error}});
              }
              return Completion::of(code);
          });
}

void MorvaneEngine::shake() {
    // notify() reports whether the message could be delivered, so no separate check for a running
    // VM is needed.
    start("Morv_Shake", morvane::ShakeDone, nullptr, kShakeMs, true, {},
          [this] { return Completion::of(m_vm.notify(FrontendMessage::Shake) ? morvane::Ok : morvane::VmNotRunning); });
}

void MorvaneEngine::goBack() {
    start("Morv_GoBack", morvane::GoBackDone, nullptr, kGoBackMs, true, {}, [this] {
        return Completion::of(m_vm.notify(FrontendMessage::GoBack) ? morvane::Ok : morvane::VmNotRunning);
    });
}

// Works in two steps: an immediate check that can refuse the request, then a queued operation that
// reports the event. A refusal returns its code and posts nothing.
int MorvaneEngine::stopApp(const QString &packageName) {
    const int accepted = immediate("Morv_StopApp", {packageName}, [&] {
        if (!m_vm.isRunning())
            return int(morvane::VmNotRunning);
        return m_state.read().foreground == packageName ? int(morvane::Ok) : int(morvane::AppNotInFront);
    });
    if (accepted != morvane::Ok)
        return accepted;
    // Posts directly instead of using start(), which would ask for a second scripted result and
    // trace the call twice.
    m_queue.post(QStringLiteral("Morv_StopApp"), morvane::StopAppDone, nullptr,
                 m_control.delayMs(QStringLiteral("Morv_StopApp"), kStopAppMs), true, [this, packageName] {
                     m_state.update([&](EditionStateData &d) {
                         // Checked again because another app may have come to the front during the
                         // delay; that one must not be cleared.
                         if (d.foreground == packageName)
                             d.foreground.clear();
                     });
                     m_vm.notify(FrontendMessage::StateChanged);
                     return Completion::of(morvane::Ok);
                 });
    return morvane::Ok;
}

int MorvaneEngine::isAppInstalled(const QString &packageName) {
    return immediate("Morv_IsAppInstalled", {packageName}, [&] { return m_packages.isInstalled(packageName) ? 0 : 1; });
}

int MorvaneEngine::packageInfo(const QString &path, MorvanePackageInfo *info) {
    return immediate("Morv_getPackageInfo", {path}, [&] {
        const std::optional<ApkPackage> apk = ApkReader::read(path);
        // The archive is read before info is tested, but a null info gives the same code as an
        // unreadable package. A record that cannot be filled ends in that code too.
        if (!info || !apk)
            return int(morvane::NotAPackage);
        return PackageInfoRecord::fill(*apk, info) ? int(morvane::Ok) : int(morvane::NotAPackage);
    });
}

int MorvaneEngine::packageIcon(const QString &path) {
    return immediate("Morv_getPackageIcon", {path}, [&] {
        const std::optional<ApkPackage> apk = ApkReader::read(path);
        if (!apk)
            return int(morvane::NotAPackage);
        const QByteArray icon = ApkReader::icon(path, *apk);
        if (icon.isEmpty())
            return int(morvane::NoIcon);
        const QString dir = iconFolder();
        QSaveFile out(dir + QLatin1Char('/') + apk->packageName);
        // The order matters: the folder must exist before the file is opened. QSaveFile writes to
        // a temporary file and replaces the target only on commit, so a failed write leaves an
        // earlier icon intact.
        if (!QDir().mkpath(dir) || !out.open(QIODevice::WriteOnly) || out.write(icon) != icon.size() || !out.commit())
            return int(morvane::IconWriteFailed);
        return int(morvane::Ok);
    });
}

bool MorvaneEngine::emulatorInstalled() {
    return immediate("Morv_EmulatorInstalled", {}, [] { return EmulatorInstaller::isInstalled() ? 1 : 0; }) != 0;
}

int MorvaneEngine::emulatorVersion(char *buffer, int size) {
    return immediate("Morv_GetEmuVersion", {size}, [&] {
        const QString version = EmulatorInstaller::installedVersion();
        // Called with an empty version too, so the buffer is handled the same way whether or not
        // an edition is installed.
        PackageInfoRecord::copyText(buffer, size, version.toUtf8());
        return version.isEmpty() ? int(morvane::EmulatorMissing) : int(morvane::Ok);
    });
}

bool MorvaneEngine::netFxInstalled() {
    return immediate("Morv_NetFxInstalled", {}, [this] { return m_state.read().netFx ? 1 : 0; }) != 0;
}

int MorvaneEngine::lastDisplayedApp(char *buffer) {
    return immediate("Morv_GetLastDisplayedApp", {}, [&] {
        if (!m_vm.isRunning())
            return int(morvane::VmNotRunning);
        // An empty foreground means that no app is in front, the state goHome() and a completed
        // stopApp() leave behind.
        const QString front = m_state.read().foreground;
        if (front.isEmpty())
            return int(morvane::AppNotInFront);
        PackageInfoRecord::copyText(buffer, 256, front.toLatin1());
        return int(morvane::Ok);
    });
}

int MorvaneEngine::goHome() {
    return immediate("Morv_GoHome", {}, [this] {
        if (!m_vm.isRunning())
            return int(morvane::VmNotRunning);
        m_state.update([](EditionStateData &d) { d.foreground.clear(); });
        m_vm.notify(FrontendMessage::StateChanged);
        return int(morvane::Ok);
    });
}

int MorvaneEngine::volume() {
    // Polled ten times a second by the player: not traced.
    const std::optional<int> scripted = m_control.nextResult(QStringLiteral("Morv_GetVolume"));
    // A scripted value wins over the stored one, and the stored one is returned even when no VM is
    // running.
    return scripted ? *scripted : m_state.read().volume;
}

int MorvaneEngine::setVolume(int volume) {
    return immediate("Morv_SetVolume", {volume}, [&] {
        // Out-of-range values are brought to the nearest end: 70000 becomes 65535 and -1 becomes
        // 0, which is muted. The trace keeps the value the caller asked for.
        const int v = qBound(0, volume, 65535);
        // If the state cannot be saved, the front end is not told, so it does not reload for a
        // change that was never stored.
        if (!m_state.update([v](EditionStateData &d) { d.volume = v; }))
            return int(morvane::StateWriteFailed);
        m_vm.notify(FrontendMessage::StateChanged);
        return int(morvane::Ok);
    });
}

int MorvaneEngine::refreshMapping() {
    return immediate("Morv_RefreshMapping", {}, [this] {
        return m_vm.notify(FrontendMessage::ReloadKeyMap) ? int(morvane::Ok) : int(morvane::VmNotRunning);
    });
}

// Answered once the front end's screen shows the change, so a picture of it taken afterwards
// shows it too. Bounded: a front end that hangs does not hold the caller for long.
int MorvaneEngine::setMappingVisible(bool visible) {
    return immediate("Morv_SetMappingVisible", {visible}, [&] {
        // A false answer is reported as VmNotRunning whatever its cause, so the caller cannot tell
        // a missing VM from one that did not reply in time.
        return m_vm.ask(FrontendMessage::SetMappingVisible, visible ? 1 : 0, kMappingAnswerMs)
                   ? int(morvane::Ok)
                   : int(morvane::VmNotRunning);
    });
}

int MorvaneEngine::packagesCount() {
    return immediate("Morv_getPackagesInfoCount", {}, [this] { return int(m_state.read().packages.size()); });
}

int MorvaneEngine::packagesInfo(MorvanePackageInfo *infos, int capacity) {
    return immediate("Morv_getPackagesInfo", {capacity}, [&] {
        if (!infos || capacity <= 0)
            return 0;
        // The loop works on one snapshot, so changes made meanwhile do not disturb it.
        const EditionStateData d = m_state.read();
        int n = 0;
        for (auto it = d.packages.constBegin(); it != d.packages.constEnd() && n < capacity; ++it) {
            ApkPackage p;
            p.packageName = it.key();
            p.versionCode = it->versionCode;
            p.versionName = it->versionName;
            p.launchActivity = it->activity;
            p.label = it->label;
            // n moves on only after a successful fill, so a package that does not fit the record
            // leaves no gap: its slot is reused by the next one. The result can therefore be
            // smaller than packagesCount() even with enough capacity.
            if (PackageInfoRecord::fill(p, &infos[n]))
                ++n;
        }
        return n;
    });
}

int MorvaneEngine::frontendSize(int32_t *width, int32_t *height) {
    return immediate("Morv_GetFrontendSize", {}, [&] {
        if (!width || !height)
            return int(morvane::EmulatorMissing);
        win::Registry reg;
        const QString key = EditionPaths::frameBufferKey();
        // A missing value falls back to 960 by 600, the same defaults the installer writes.
        const auto w = reg.value(win::Hive::LocalMachine, key, QStringLiteral("WindowWidth"));
        const auto h = reg.value(win::Hive::LocalMachine, key, QStringLiteral("WindowHeight"));
        *width = w ? int32_t(w->toDWord()) : 960;
        *height = h ? int32_t(h->toDWord()) : 600;
        const EditionStateData d = m_state.read();
        // For a foreground app with orientation 1, a wide frame is reported upright: 960 by 600
        // becomes 600 by 960. A frame that is already upright stays as it is, and with no app in
        // front the lookup yields a default entry.
        if (d.packages.value(d.foreground).orientation == 1 && *width > *height)
            std::swap(*width, *height);
        return int(morvane::Ok);
    });
}

int MorvaneEngine::setFrontendVisible(bool visible) {
    return immediate("Morv_SetFrontendVisible", {visible}, [&] {
        // Passes the wish on as 1 or 0 and does not wait for the window to change, unlike
        // setMappingVisible().
        return m_vm.notify(FrontendMessage::SetVisible, visible ? 1 : 0) ? int(morvane::Ok)
                                                                         : int(morvane::VmNotRunning);
    });
}

int MorvaneEngine::launchMappingTool() {
    return immediate("Morv_LaunchMappingTool", {}, [this] {
        // Asks the running front end to show its key-map legend; no separate program is started.
        return m_vm.notify(FrontendMessage::ShowKeyMapLegend) ? int(morvane::Ok) : int(morvane::VmNotRunning);
    });
}
