/*
 * Parses a key-map file line by line into a KeyMap. Each line of the [Keys] section has the form
 * "key = action", where the action's first word selects the kind of binding and its numbers come
 * from KeyMapNumbers. Lines that do not yield a complete binding are dropped without stopping the
 * rest.
 */
#include "KeyMapReader.h"
#include "KeyMapNumbers.h"

#include <QFile>

namespace {

const qint64 kMaxFileBytes = 1024 * 1024;

// Ignores case but returns the listed spelling, so "up" becomes "Up"; an unknown word gives an
// empty string, which makes parseLine() reject the line.
QString directionOf(const QString &word) {
    static const QStringList names{QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Left"),
                                   QStringLiteral("Right")};
    for (const QString &n : names)
        if (word.compare(n, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

// Tilt lines name the direction by their fixed vector.
QString tiltDirection(const QVector<int> &v) {
    // The first number decides before the second is looked at: (1,-1) is Up, (0,-1) is Left, and
    // (0,0) names no direction.
    if (v.size() < 2)
        return {};
    if (v[0] > 0)
        return QStringLiteral("Up");
    if (v[0] < 0)
        return QStringLiteral("Down");
    if (v[1] < 0)
        return QStringLiteral("Left");
    return v[1] > 0 ? QStringLiteral("Right") : QString();
}

// Fills *b as it goes, even for a line it then rejects, so the caller must use it only when the
// result is true.
bool parseLine(const QString &line, KeyBinding *b) {
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    const QString key = line.left(eq).simplified();
    const QString action = line.mid(eq + 1).simplified();
    const QStringList words = action.split(QLatin1Char(' '));
    const QVector<int> v = KeyMapNumbers::of(action);
    // A parsed point lies within 0 to 100, so (-1, -1) cannot be mistaken for a real position.
    if (!KeyMapNumbers::percentPoint(action, &b->position))
        b->position = QPoint(-1, -1);
    b->key = key;
    const QString verb = words.value(0).toLower();
    // These two names are matched by the key, in exact case, and before the verb, so whatever
    // action word follows them does not matter.
    if (key == QLatin1String("MouseMove") || key == QLatin1String("LeftClick")) {
        b->kind = key == QLatin1String("MouseMove") ? KeyBinding::AimCross : KeyBinding::Fire;
        b->key.clear();
        return v.size() >= 2;
    }
    if (verb == QLatin1String("tap")) {
        b->kind = KeyBinding::Tap;
        return v.size() >= 2;
    }
    if (verb == QLatin1String("swipehold")) {
        b->kind = KeyBinding::SwipeHold;
        b->direction = directionOf(words.value(1));
        // The third number is the radius: "SwipeHold Up (20,70,10)" gives position (20, 70) and
        // radius 10. Without a third number it is 0.
        b->radius = v.value(2);
        return v.size() >= 2 && !b->direction.isEmpty();
    }
    if (verb == QLatin1String("swipe")) {
        b->kind = KeyBinding::Swipe;
        b->direction = directionOf(words.value(1));
        return !b->direction.isEmpty();
    }
    if (verb == QLatin1String("tilt")) {
        b->kind = KeyBinding::Tilt;
        b->direction = tiltDirection(v);
        // A tilt's numbers are a vector, not a place on the screen, so the position read from them
        // above is discarded.
        b->position = QPoint(-1, -1);
        return !b->direction.isEmpty();
    }
    return false;
}

} // namespace

namespace KeyMapReader {

KeyMap parse(const QByteArray &text) {
    KeyMap map;
    bool inKeys = false;
    for (QByteArray raw : text.split('\n')) {
        // Trimming also removes the carriage return of files with Windows line ends; otherwise the
        // exact comparison below would fail.
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line == QLatin1String("# ENABLE_SHOOTING_MODE"))
            map.shootingMode = true;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header ends the key section, and a later [Keys] header opens it
            // again.
            inKeys = line.compare(QLatin1String("[Keys]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        KeyBinding b;
        if (inKeys && !line.startsWith(QLatin1Char('#')) && parseLine(line, &b))
            map.bindings.append(b);
    }
    return map;
}

KeyMap read(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes)
        return {};
    return parse(f.readAll());
}

} // namespace KeyMapReader
