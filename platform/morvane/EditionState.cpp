/*
 * Keeps the edition's state as JSON on disk and guards it with a lock on a separate file. read()
 * asks for a shared lock and update() for an exclusive one, then both go through load(). update()
 * applies the caller's change to what it has just loaded and writes the result before the lock
 * goes. The state is not cached between calls; the object keeps only its folder and the last
 * error, the latter behind a mutex.
 */
#include "EditionState.h"
#include "EditionPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds an flock on the lock file for its lifetime.
class FileLock {
public:
    // Waits until the lock is granted. Each instance opens the file anew, and flock belongs to
    // that opening, so two threads of one process exclude each other just as two processes do.
    FileLock(const QString &path, bool exclusive) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0 && ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            ::close(m_fd);
            // Marks the failure for locked() and keeps the destructor from closing the descriptor
            // twice.
            m_fd = -1;
        }
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

QJsonObject toJson(const EditionStateData &d) {
    QJsonObject packages;
    for (auto it = d.packages.constBegin(); it != d.packages.constEnd(); ++it) {
        QJsonObject p;
        p[QStringLiteral("label")] = it->label;
        // Widened to 64 bits because a code such as 3000000000 does not fit a signed int.
        p[QStringLiteral("versionCode")] = qint64(it->versionCode);
        p[QStringLiteral("versionName")] = it->versionName;
        p[QStringLiteral("activity")] = it->activity;
        p[QStringLiteral("orientation")] = it->orientation;
        packages[it.key()] = p;
    }
    QJsonObject o;
    o[QStringLiteral("netFx")] = d.netFx;
    o[QStringLiteral("frontendPid")] = d.frontendPid;
    o[QStringLiteral("foreground")] = d.foreground;
    o[QStringLiteral("volume")] = d.volume;
    o[QStringLiteral("packages")] = packages;
    return o;
}

// A whole number within [low, high]; a fraction, a number out of range or anything else is
// invalid and reads as fallback.
qint64 wholeNumber(const QJsonValue &v, qint64 low, qint64 high, qint64 fallback) {
    // Anything but a number becomes NaN, which fails both comparisons below and so ends as the
    // fallback. The range is checked before the cast, since converting a double that the integer
    // cannot hold is undefined.
    const double d = v.toDouble(qQNaN());
    if (!(d >= double(low) && d <= double(high)) || std::floor(d) != d)
        return fallback;
    return qint64(d);
}

EditionStateData fromJson(const QJsonObject &o) {
    EditionStateData d;
    d.netFx = o.value(QStringLiteral("netFx")).toBool();
    d.frontendPid = wholeNumber(o.value(QStringLiteral("frontendPid")), 0, std::numeric_limits<qint32>::max(), 0);
    d.foreground = o.value(QStringLiteral("foreground")).toString();
    // The fallback is the struct's own default: a missing volume, 70000 or 12.5 reads as 35000,
    // not as muted.
    d.volume = int(wholeNumber(o.value(QStringLiteral("volume")), 0, 65535, d.volume));
    const QJsonObject packages = o.value(QStringLiteral("packages")).toObject();
    for (auto it = packages.constBegin(); it != packages.constEnd(); ++it) {
        const QJsonObject p = it.value().toObject();
        InstalledPackage ip;
        ip.label = p.value(QStringLiteral("label")).toString();
        ip.versionCode =
            quint32(wholeNumber(p.value(QStringLiteral("versionCode")), 0, std::numeric_limits<quint32>::max(), 0));
        ip.versionName = p.value(QStringLiteral("versionName")).toString();
        ip.activity = p.value(QStringLiteral("activity")).toString();
        ip.orientation =
            int(wholeNumber(p.value(QStringLiteral("orientation")), -1, std::numeric_limits<qint32>::max(), -1));
        d.packages.insert(it.key(), ip);
    }
    return d;
}

} // namespace

EditionState::EditionState(const QString &dataDir) : m_fixedDir(dataDir) {}

EditionState::EditionState() = default;

QString EditionState::dataDir() const {
    return m_fixedDir.isEmpty() ? EditionPaths::dataDir() : m_fixedDir;
}

QString EditionState::error() const {
    QMutexLocker lock(&m_errorLock);
    return m_error;
}

// Returns false so that a caller can report and leave in one statement. A later success does not
// clear the text, so error() means something only after a failure.
bool EditionState::fail(const QString &why) {
    QMutexLocker lock(&m_errorLock);
    m_error = why;
    return false;
}

QString EditionState::packageDir(const QString &packageName) const {
    return dataDir() + QStringLiteral("/packages/") + packageName;
}

// Takes no lock itself; that is up to the caller. A missing file counts as success with default
// values, and so does one that does not parse, with damaged set. Only a file that cannot be opened
// returns false, which stops update() from replacing contents it never saw.
bool EditionState::load(EditionStateData *data, bool *damaged) {
    *data = EditionStateData();
    *damaged = false;
    QFile f(dataDir() + QStringLiteral("/state.json"));
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        *damaged = true;
        return true;
    }
    *data = fromJson(doc.object());
    return true;
}

EditionStateData EditionState::read() {
    EditionStateData data;
    const QString dir = dataDir();
    // Reading creates no folder; without one there is no state yet and the defaults are returned.
    if (!QDir(dir).exists())
        return data;
    FileLock lock(dir + QStringLiteral("/state.lock"), false);
    bool damaged = false;
    load(&data, &damaged);
    return data;
}

// The change runs while the exclusive lock is held, so it must not call read() or update() on the
// same folder: that call would wait for this one forever.
bool EditionState::update(const std::function<void(EditionStateData &)> &change) {
    const QString dir = dataDir();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create ") + dir);
    // The lock needs its own file because commit() puts a new file in place of state.json, and a
    // lock on the old one would no longer guard that path.
    FileLock lock(dir + QStringLiteral("/state.lock"), true);
    if (!lock.locked())
        return fail(QStringLiteral("cannot lock the edition state"));
    EditionStateData data;
    bool damaged = false;
    if (!load(&data, &damaged))
        return false;
    const QString path = dir + QStringLiteral("/state.json");
    if (damaged) {
        // An earlier .bad file goes first, as QFile::rename does not overwrite. The change then
        // starts from the defaults.
        QFile::remove(path + QStringLiteral(".bad"));
        QFile::rename(path, path + QStringLiteral(".bad"));
    }
    change(data);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(toJson(data)).toJson()) < 0 || !out.commit())
        return fail(out.errorString());
    return true;
}
