/*
 * Turns the emulator library's asynchronous completions into blocking steps for a test. The
 * library's callback appends each completion to a queue shared by the whole process, and waitFor
 * takes them off again, so a step makes its call and then waits for the event type that answers
 * it. prepareEnvironment has to come first because it sets the variables and writes the control
 * file, and install has to precede the other steps because it loads the library. What the library
 * and the front end did is read back from the trace file, and settledPicture checks that trace
 * against the window's position and the captured pixels.
 */
#include "EmulatorSession.h"

#include "GamePlayer.h"
#include "MorvaneApi.h"
#include "NativeWindowProbe.h"
#include "PrivateDisplay.h"

#include <win/Processes.h>
#include <win/WindowDirectory.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>

namespace {

// Guards s_events, which onEvent fills and waitFor empties. Both live at file level because the
// callback is a plain function with no session argument.
QMutex s_mutex;
QVector<EmulatorEvent> s_events;

void onEvent(int32_t type, int32_t code, char *) {
    QMutexLocker lock(&s_mutex);
    s_events.append({type, code});
}

QString programDir() {
    return QStringLiteral(KX_PROGRAM_DIR);
}

QString serviceFiles() {
    return programDir() + QStringLiteral("/service-data/files/");
}

// A file that cannot be opened, or holds no JSON object, gives an empty object rather than an
// error.
QJsonObject readJsonObject(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Read from the environment at each call, so it follows what prepareEnvironment set.
QString tracePath() {
    return qEnvironmentVariable("KX_MORV_TRACE");
}

} // namespace

void EmulatorSession::prepareEnvironment(const QString &folder) {
    QDir().mkpath(folder + QStringLiteral("/system"));
    QDir().mkpath(folder + QStringLiteral("/home/Pictures"));
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(folder + QStringLiteral("/system")));
    // The screenshot folder lies under the user's Pictures: keep it inside the test.
    qputenv("HOME", QFile::encodeName(folder + QStringLiteral("/home")));
    qputenv("KX_MORV_CONTROL", QFile::encodeName(folder + QStringLiteral("/control.ini")));
    qputenv("KX_MORV_TRACE", QFile::encodeName(folder + QStringLiteral("/trace.jsonl")));
    qputenv("KX_MORV_ICON_DIR", QFile::encodeName(folder + QStringLiteral("/icon")));
    QFile control(folder + QStringLiteral("/control.ini"));
    control.open(QIODevice::WriteOnly);
    control.write("[DotNet]\ndelay=0\n[Morv_InstallApk]\ndelay=0\n[Morv_LaunchApp]\ndelay=0\n"
                  "[Morv_StopApp]\ndelay=0\n[Morv_Shake]\ndelay=0\n[Morv_GoBack]\ndelay=0\n");
}

bool EmulatorSession::install(QString *error) {
    MorvaneApi &api = MorvaneApi::instance();
    if (!api.load(programDir() + QStringLiteral("/libMorvane.so"), &onEvent)) {
        *error = api.errorString();
        return false;
    }
    if (win::runAndWait(serviceFiles() + QStringLiteral("DotNet.exe"), {QStringLiteral("/q")}, 60000).exitCode != 0) {
        *error = QStringLiteral("DotNet.exe /q failed");
        return false;
    }
    const QString installer =
        serviceFiles() + readJsonObject(serviceFiles() + QStringLiteral("emulator.json")).value("file").toString();
    api.Morv_InstallEmulator(QFile::encodeName(installer).constData(), 0);
    const EmulatorEvent done = waitFor(7);
    // A timeout comes back as type 0 with code 0, so the code alone would pass for success.
    // Testing the type as well turns it into the error "event 0 code 0".
    if (done.type != 7 || done.code != 0) {
        *error = QStringLiteral("emulator install: event %1 code %2").arg(done.type).arg(done.code);
        return false;
    }
    return true;
}

bool EmulatorSession::launchVm(QString *error) {
    MorvaneApi::instance().Morv_LaunchVm();
    const EmulatorEvent done = waitFor(3);
    if (done.type != 3 || done.code != 0) {
        *error = QStringLiteral("launch vm: event %1 code %2").arg(done.type).arg(done.code);
        return false;
    }
    return true;
}

// Any completion of type 4 counts as success, whatever its code; only a timeout gives false.
bool EmulatorSession::shutdownVm() {
    MorvaneApi::instance().Morv_ShutdownVm();
    return waitFor(4).type == 4;
}

bool EmulatorSession::launchGame(const QString &package, QString *error) {
    MorvaneApi &api = MorvaneApi::instance();
    const QJsonObject app = sample(package);
    if (!m_installed.contains(package)) {
        const QString apk = programDir() + QStringLiteral("/service-data/apks/") + app.value("file").toString();
        api.Morv_InstallApk(QFile::encodeName(apk).constData(), nullptr);
        const EmulatorEvent done = waitFor(1);
        if (done.code != 0 || done.type != 1) {
            *error = QStringLiteral("install %1: event %2 code %3").arg(package).arg(done.type).arg(done.code);
            return false;
        }
        // Recorded only after a successful install, so a failed one is tried again at the next
        // launch, while a later launch of the same package skips straight to Morv_LaunchApp.
        m_installed.append(package);
    }
    const QByteArray target = (package + QLatin1Char('/') + app.value("activity").toString()).toLatin1();
    api.Morv_LaunchApp(target.constData(), nullptr);
    const EmulatorEvent done = waitFor(5);
    if (done.code != 0 || done.type != 5) {
        *error = QStringLiteral("launch %1: event %2 code %3").arg(package).arg(done.type).arg(done.code);
        return false;
    }
    return true;
}

// Takes events from the front until one matches and leaves those behind it queued: waiting for 7
// with 5, 7, 3 queued drops 5, returns 7 and keeps 3. A completion that arrived before the wait
// began therefore still counts.
EmulatorEvent EmulatorSession::waitFor(int type, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        {
            // The lock ends with this block, before events are processed; held any longer, it
            // would block onEvent, and deadlock if the callback ran on this thread.
            QMutexLocker lock(&s_mutex);
            while (!s_events.isEmpty()) {
                const EmulatorEvent e = s_events.takeFirst();
                if (e.type == type)
                    return e;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns early when nothing is pending, so this pause keeps the loop from
        // spinning.
        QThread::msleep(5);
    }
    return {};
}

// Parses the whole file anew at each call, in file order. A missing file gives no lines, and a
// line that does not parse becomes an empty object, which the filters on kind pass over.
QVector<QJsonObject> EmulatorSession::traceLines() const {
    QVector<QJsonObject> lines;
    QFile f(tracePath());
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

QVector<QJsonObject> EmulatorSession::calls(const QString &name) const {
    QVector<QJsonObject> out;
    for (const QJsonObject &o : traceLines())
        if (o.value("kind").toString() == QLatin1String("call") && o.value("name").toString() == name)
            out.append(o);
    return out;
}

QVector<QJsonObject> EmulatorSession::frontEndReports(const QString &name) const {
    QVector<QJsonObject> out;
    for (const QJsonObject &o : traceLines())
        if (o.value("kind").toString() == QLatin1String("frontend") && o.value("name").toString() == name)
            out.append(o);
    return out;
}

QImage EmulatorSession::settledPicture(const QRect &area) const {
    const quint64 frontEnd = frontEndNativeId();
    const QVector<QJsonObject> placed = frontEndReports(QStringLiteral("placed"));
    const std::optional<QPoint> at = NativeWindowProbe::screenPosition(frontEnd);
    // Only the latest "placed" report counts. An empty position never equals a point, so past this
    // check at holds a value and can be dereferenced below.
    if (!frontEnd || placed.isEmpty() || !placed.constLast().value(QStringLiteral("shown")).toBool() ||
        at != GamePlayer::emulatorViewRect().topLeft())
        return {};
    const PrivateDisplay *display = PrivateDisplay::current();
    if (MorvaneApi::instance().Morv_SetMappingVisible(1) != 0)
        return {};
    const QImage first = display->grab(area);
    if (MorvaneApi::instance().Morv_SetMappingVisible(1) != 0)
        return {};
    // grab takes screen coordinates, grabWindow the window's own: with the window at (480, 238),
    // an area starting at (480, 238) becomes one starting at (0, 0).
    const QImage drawn = display->grabWindow(frontEnd, area.translated(-*at));
    const QImage second = display->grab(area);
    return !second.isNull() && second == first && second == drawn ? second : QImage();
}

quint64 EmulatorSession::frontEndNativeId() {
    const win::WindowHandle handle = win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器"));
    const auto entry = handle ? win::WindowDirectory::entry(handle) : std::nullopt;
    return entry ? entry->nativeId : 0;
}

// The first entry with this package wins; an unknown package gives an empty object, whose fields
// read as empty strings.
QJsonObject EmulatorSession::sample(const QString &package) {
    QFile f(programDir() + QStringLiteral("/service-data/apks/apks.json"));
    f.open(QIODevice::ReadOnly);
    for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array())
        if (v.toObject().value("package").toString() == package)
            return v.toObject();
    return {};
}
