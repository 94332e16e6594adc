/*
 * Keeps the directory as one JSON file per window, which is the state that the processes share.
 * write() stores an entry together with the start time of its process. read() and readAll() both
 * go through load(), which parses strictly, checks the owner against /proc and deletes files that
 * are garbage or stale, so reading also cleans up. The start time is needed because the kernel
 * reuses pids: pid and start time together tell the real owner from a later process.
 */
#include "WindowEntryStore.h"

#include "ReplacingSaveFile.h"
#include "SystemRoot.h"
#include "WindowMessageServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <unistd.h>

namespace win::detail {

namespace {

// Replaced means that the pid is in use again by a later process. The functions are declared here
// because load() and write() need them before their definitions at the end.
enum class ProcessState { Alive, Gone, Replaced };
ProcessState processState(qint64 pid, qint64 startTime);
qint64 processStartTime(qint64 pid);

QString fileNameOf(WindowHandle handle) {
    // Handle 0x4D2000001 gives "00000004d2000001.json". The fixed 16 lower-case digits must agree
    // with the patterns in readAll() and removeUnfinishedSaves().
    return QStringLiteral("%1.json").arg(handle, 16, 16, QLatin1Char('0'));
}

// 64-bit values travel as decimal strings: JSON numbers are doubles and would lose bits.
QString number64(qint64 value) {
    // For example, 9007199254740993 (2^53 + 1) would come back from a double as 9007199254740992.
    return QString::number(value);
}

// Accepts only what number64() writes: a plain JSON number is refused, and so is a string with
// other text in it, such as "12x".
std::optional<qint64> parse64(const QJsonValue &value) {
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const qint64 result = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(result) : std::nullopt;
}

// The start time serves only the check in load(), which hands out the entry without it.
struct StoredEntry {
    WindowEntry entry;
    qint64 startTime = 0;
};

QByteArray serialize(const WindowEntry &entry, qint64 startTime) {
    QJsonObject properties;
    for (auto it = entry.properties.cbegin(); it != entry.properties.cend(); ++it)
        properties.insert(it.key(), number64(it.value()));
    // Handle and native id are unsigned but travel as signed: a value with the top bit set is
    // written as a negative number, and the cast in parse() restores the same bits.
    const QJsonObject object{
        {QStringLiteral("handle"), number64(qint64(entry.handle))},
        {QStringLiteral("pid"), number64(entry.pid)},
        {QStringLiteral("started"), number64(startTime)},
        {QStringLiteral("title"), entry.title},
        {QStringLiteral("class"), entry.className},
        {QStringLiteral("visible"), entry.visible},
        {QStringLiteral("z"), number64(entry.zStamp)},
        {QStringLiteral("nativeId"), number64(qint64(entry.nativeId))},
        {QStringLiteral("properties"), properties},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// error must not be null; it is set only on failure.
std::optional<StoredEntry> parse(const QByteArray &bytes, WindowHandle expected, QString *error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isObject()) {
        *error =
            parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("not an object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const auto handle = parse64(object.value(QStringLiteral("handle")));
    const auto pid = parse64(object.value(QStringLiteral("pid")));
    const auto started = parse64(object.value(QStringLiteral("started")));
    const auto z = parse64(object.value(QStringLiteral("z")));
    const auto nativeId = parse64(object.value(QStringLiteral("nativeId")));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue className = object.value(QStringLiteral("class"));
    const QJsonValue visible = object.value(QStringLiteral("visible"));
    const QJsonValue properties = object.value(QStringLiteral("properties"));
    // A missing key yields an undefined value, which fails these type tests as well. A field added
    // here as required makes files written without it count as garbage, and load() deletes those.
    if (!handle || !pid || !started || !z || !nativeId || !title.isString() || !className.isString() ||
        !visible.isBool() || !properties.isObject()) {
        *error = QStringLiteral("missing or mistyped field");
        return std::nullopt;
    }
    // The handle comes from the file name, so an entry copied to another name is not taken for a
    // second window.
    if (WindowHandle(*handle) != expected || *pid <= 0) {
        *error = QStringLiteral("handle or pid does not fit the file");
        return std::nullopt;
    }
    StoredEntry stored;
    stored.startTime = *started;
    stored.entry.handle = expected;
    stored.entry.pid = *pid;
    stored.entry.title = title.toString();
    stored.entry.className = className.toString();
    stored.entry.visible = visible.toBool();
    stored.entry.zStamp = *z;
    stored.entry.nativeId = quint64(*nativeId);
    const QJsonObject propertyObject = properties.toObject();
    for (auto it = propertyObject.constBegin(); it != propertyObject.constEnd(); ++it) {
        const auto value = parse64(it.value());
        // One bad property rejects the whole entry, so a reader never sees a partial set.
        if (!value) {
            *error = QStringLiteral("property %1 is not a number").arg(it.key());
            return std::nullopt;
        }
        stored.entry.properties.insert(it.key(), *value);
    }
    return stored;
}

// Reads one entry file; removes it when it is garbage or its owner is gone.
std::optional<WindowEntry> load(const QString &dir, WindowHandle handle) {
    const QString path = dir + QLatin1Char('/') + fileNameOf(handle);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // removed meanwhile
    QString error;
    const auto stored = parse(file.readAll(), handle, &error);
    file.close();
    if (!stored) {
        qWarning("window directory: dropping unreadable entry %s: %s", qPrintable(path), qPrintable(error));
        QFile::remove(path);
        return std::nullopt;
    }
    // A readable entry still proves nothing about its owner, which may have been killed before it
    // could remove the file.
    const ProcessState state = processState(stored->entry.pid, stored->startTime);
    if (state == ProcessState::Alive)
        return stored->entry;
    QFile::remove(path);
    // A reused pid may own a live socket of its own; only a vanished process leaves a stale one.
    if (state == ProcessState::Gone)
        QFile::remove(WindowMessageServer::socketPathFor(stored->entry.pid));
    return std::nullopt;
}

// Saves of entries whose writer was killed half-way; a save under way stays.
void removeUnfinishedSaves(const QString &dir) {
    // The group captures the name of the final file: ".00000004d2000001.json.kxsave-" and a suffix
    // yield "00000004d2000001.json". The set then asks once per target, however many leftovers it
    // has.
    static const QRegularExpression unfinishedName(QStringLiteral("^\\.([0-9a-f]{16}\\.json)\\.kxsave-"));
    QSet<QString> targets;
    // These names begin with a dot, so they are listed only with the Hidden filter.
    const QStringList names = QDir(dir).entryList({QStringLiteral(".*.json.kxsave-*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = unfinishedName.match(name);
        if (match.hasMatch())
            targets.insert(match.captured(1));
    }
    for (const QString &target : qAsConst(targets))
        ReplacingSaveFile::removeUnfinished(dir + QLatin1Char('/') + target);
}

bool isTopmostFirst(const WindowEntry &a, const WindowEntry &b) {
    // Stamps are unique only within a process. On a tie between processes the handle decides, so
    // that each reader sees the same order.
    if (a.zStamp != b.zStamp)
        return a.zStamp > b.zStamp;
    return a.handle > b.handle;
}

} // namespace

namespace WindowEntryStore {

QString directory() {
    const QString dir = runDir() + QStringLiteral("/windows");
    QDir().mkpath(dir);
    return dir;
}

// Whole or not at all, but never flushed to the disk: the entries describe running processes,
// stale after a machine's crash whatever they hold, while a flush per write held a window's
// showing up for as long as a busy disk took.
bool write(const WindowEntry &entry, QString *error) {
    // The start time of a running process does not change, so one read is enough. If it cannot be
    // read it is 0, and readers then go by the pid alone.
    static const qint64 ownStartTime = processStartTime(::getpid());
    const QString path = directory() + QLatin1Char('/') + fileNameOf(entry.handle);
    ReplacingSaveFile file(path);
    file.setFlushedToDisk(false);
    // The steps stop at the first failure, so commit() runs only after a complete write.
    if (!file.open() || !file.write(serialize(entry, ownStartTime)) || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write window entry %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void remove(WindowHandle handle) {
    // The file may already be gone, so the result is not checked.
    QFile::remove(directory() + QLatin1Char('/') + fileNameOf(handle));
}

QVector<WindowEntry> readAll() {
    static const QRegularExpression entryName(QStringLiteral("^([0-9a-f]{16})\\.json$"));
    const QString dir = directory();
    QVector<WindowEntry> entries;
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = entryName.match(name);
        if (!match.hasMatch())
            continue; // not ours (e.g. an atomic write in flight has another name)
        // The pattern guarantees 16 hex digits, which fit 64 bits, so the conversion cannot fail.
        // An entry that load() drops is simply left out.
        if (auto entry = load(dir, match.captured(1).toULongLong(nullptr, 16)))
            entries.append(*entry);
    }
    // Cleaning up leftovers of other processes happens on full reads only; read() looks at a
    // single file.
    removeUnfinishedSaves(dir);
    WindowMessageServer::removeAbandonedSockets();
    std::sort(entries.begin(), entries.end(), isTopmostFirst);
    return entries;
}

std::optional<WindowEntry> read(WindowHandle handle) {
    if (handle == 0)
        return std::nullopt;
    return load(directory(), handle);
}

} // namespace WindowEntryStore

namespace {
struct ProcStat {
    char state = 0;
    qint64 startTime = 0;
};

// Empty when the process does not exist or its line cannot be taken apart; callers treat both as
// gone.
std::optional<ProcStat> readProcStat(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The command name is in parentheses and may itself hold spaces and parentheses.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the parenthesis and the space after it: "1234 (a) b) S 1 ..." leaves "S 1 ...". The
    // first item is then field 3 of the line, so field 22 has index 19 and at least 20 items are
    // needed.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the line, starttime field 22.
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return std::nullopt;
    ProcStat stat;
    stat.state = fields.at(0).at(0);
    stat.startTime = fields.at(19).toLongLong();
    return stat;
}

// startTime 0: any process with that pid counts as the owner.
ProcessState processState(qint64 pid, qint64 startTime) {
    const auto stat = readProcStat(pid);
    // A zombie (Z) or dead (X) process may still be listed in /proc, but it answers no messages
    // any more.
    if (!stat || stat->state == 'Z' || stat->state == 'X')
        return ProcessState::Gone;
    // An entry stored with start time 5000 whose pid now shows 7000 belongs to an earlier process.
    if (startTime != 0 && stat->startTime != startTime)
        return ProcessState::Replaced;
    return ProcessState::Alive;
}

// Kernel start time (clock ticks since boot), 0 when the process is gone.
qint64 processStartTime(qint64 pid) {
    const auto stat = readProcStat(pid);
    return stat ? stat->startTime : 0;
}
} // namespace

} // namespace win::detail
