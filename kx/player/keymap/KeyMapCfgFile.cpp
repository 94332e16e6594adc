/*
 * Builds a game's key map as text in memory and reads such a file back into a ParsedKeyMap.
 * Writing begins with exists(), which forms the path; reset() then lays down the header, the write
 * methods append lines, and save() puts the result on disk. Reading takes the file line by line
 * and recognises entries by their text, so the words and vectors the writers emit must stay the
 * ones readLine looks for. The two direction tables serve both ways and keep them in step.
 */
#include "KeyMapCfgFile.h"

#include "EmulatorPaths.h"

#include <morvane/KeyMapNumbers.h>
#include <win/ReplacingSaveFile.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The name becomes a file name: segments of letters, digits and underscores between single dots.
bool isPackageName(const QString &name) {
    // Compiled once and kept. "com.game.app" passes; an empty name, "a..b" or anything with a
    // slash does not, so a name cannot lead out of the key-map folder.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$"));
    return pattern.match(name).hasMatch();
}

// The last segment of the home path stands for the user: "C:/Users/player" gives "player".
QString userName() {
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).split(QLatin1Char('/')).last();
}

QString point(QPoint p) {
    return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
}

// The text before the first "=" is kept with its blanks: "W = Swipe Up" gives "W " with a trailing
// space, so whoever compares or shows the key has to simplify it. A line without "=" comes back
// whole.
QString keyOf(const QString &line) {
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

// Indexed by KeyDirection, as is kTiltVectors below; reordering either changes what existing files
// mean.
const char *const kDirectionNames[4] = {"Up", "Down", "Left", "Right"};
const char *const kTiltVectors[4] = {"(10,0)", "(-10,0)", "(0,-10)", "(0,10)"};

// The tests are independent of each other, and a later line of the same kind overwrites what an
// earlier one set. Lines that match nothing, such as the header, leave the map alone.
void readLine(const QString &line, ParsedKeyMap *map) {
    const bool mouseMove = line.startsWith(QLatin1String("MouseMove"));
    const bool leftClick = line.startsWith(QLatin1String("LeftClick"));
    QPoint p;
    if (mouseMove && KeyMapNumbers::percentPoint(line, &p)) {
        map->cross = p;
        qDebug("found cross:  point( %d, %d)", p.x(), p.y());
    }
    if (leftClick && KeyMapNumbers::percentPoint(line, &p)) {
        map->fire = p;
        qDebug("found fire: point( %d, %d)", p.x(), p.y());
    }
    // The four pad lines share one centre, so the Up line is enough. They do not count as swipe
    // keys either: "SwipeHold Up" does not contain "Swipe Up".
    if (line.contains(QLatin1String("SwipeHold Up"), Qt::CaseInsensitive) && KeyMapNumbers::percentPoint(line, &p)) {
        map->directionPad = p;
        qDebug("found DirectionPad: point( %d, %d)", p.x(), p.y());
    }
    const QString key = keyOf(line);
    for (int d = 0; d < 4; ++d) {
        if (line.contains(QStringLiteral("Swipe %1").arg(QLatin1String(kDirectionNames[d])), Qt::CaseInsensitive)) {
            map->swipeKeys[d] = key;
            qDebug("found Swipe %s key: %s", kDirectionNames[d], qPrintable(key));
        }
    }
    // The opening bracket is part of the search text, which keeps "(10,0)" from matching inside
    // "(-10,0)".
    for (int d = 0; d < 4; ++d) {
        if (line.contains(QStringLiteral("Tilt Absolute %1").arg(QLatin1String(kTiltVectors[d])),
                          Qt::CaseInsensitive)) {
            map->tiltKeys[d] = key;
            qDebug("found Tilt %s key: %s", kDirectionNames[d], qPrintable(key));
        }
    }
    // The aim and fire lines are written with "Tap" too; without the first two conditions they
    // would also become ordinary tap keys.
    if (!mouseMove && !leftClick && line.contains(QLatin1String("Tap"), Qt::CaseInsensitive) &&
        KeyMapNumbers::percentPoint(line, &p)) {
        // A repeated key keeps its first place in the order but takes the point of its last line.
        if (!map->taps.contains(key))
            map->tapOrder.append(key);
        map->taps[key] = p;
        qDebug("found Tap key: %s point(%d,%d)", qPrintable(key), p.x(), p.y());
    }
}
} // namespace

KeyMapCfgFile::KeyMapCfgFile(const QString &packageName) : m_packageName(packageName) {}

bool KeyMapCfgFile::exists() {
    // A relative name would land in the current folder: without the key-map folder there is no file.
    const QString folder = keyMapFolder();
    // The path is kept even when the file does not exist yet, so that save() can create it; a
    // false result alone does not mean that there is no path.
    m_filePath =
        !folder.isEmpty() && isPackageName(m_packageName) ? folder + m_packageName + QStringLiteral(".cfg") : QString();
    return hasPath() && QFile::exists(m_filePath);
}

void KeyMapCfgFile::reset(bool shootingMode) {
    qDebug("-------------------->cfg reset");
    // Outside shooting mode the second line stays blank, so the header has the same number of
    // lines either way.
    const QStringList header{QStringLiteral("# ALWAYS_SEND_UNMAPPED_KEY"),
                             shootingMode ? QStringLiteral("# ENABLE_SHOOTING_MODE") : QString(),
                             QString(),
                             QStringLiteral("[Origin]"),
                             QStringLiteral("Author = ") + userName(),
                             QStringLiteral("Origin = 5.0"),
                             QString(),
                             QStringLiteral("[Keys]")};
    // Assigns rather than appends, dropping text from an earlier build. The closing line break
    // lets the next writer start on its own line.
    m_text = header.join(kCrLf) + kCrLf;
}

void KeyMapCfgFile::writeShooting(QPoint cross, QPoint fire, unsigned a, unsigned b, unsigned c) {
    m_text +=
        QStringLiteral("MouseMove =  Tap %1\nLeftClick =  Tap %2\nShootSensitivity =  LowHighThreshold (%3,%4,%5)\n")
            .arg(point(cross), point(fire))
            .arg(a)
            .arg(b)
            .arg(c);
}

void KeyMapCfgFile::writeDirectionPad(const QStringList &keys, QPoint centre, unsigned r) {
    static const QStringList defaults{QStringLiteral("W"), QStringLiteral("S"), QStringLiteral("A"),
                                      QStringLiteral("D")};
    // Any count other than four falls back to W, S, A, D, listed in KeyDirection order. With
    // centre (20,70) and r 10 the first line is "W = SwipeHold Up (20,70,10)".
    const QStringList &used = keys.size() == 4 ? keys : defaults;
    QString lines;
    for (int d = 0; d < 4; ++d)
        lines += QStringLiteral("%1 = SwipeHold %2 (%3,%4,%5)\n")
                     .arg(used[d], QLatin1String(kDirectionNames[d]))
                     .arg(centre.x())
                     .arg(centre.y())
                     .arg(r);
    m_text += lines;
}

void KeyMapCfgFile::writeSwipe(int direction, const QString &key) {
    // The number comes as a plain int; one outside 0 to 3 would index past the table, so it writes
    // nothing.
    const bool known = direction >= 0 && direction < 4;
    if (known)
        m_text += QStringLiteral("%1 = Swipe %2\n").arg(key, QLatin1String(kDirectionNames[direction]));
}

// Direction 2 with key J gives "J = Tilt Absolute (0,-10) Return"; readLine matches only up to the
// vector.
void KeyMapCfgFile::writeTilt(int direction, const QString &key) {
    const bool known = direction >= 0 && direction < 4;
    if (known)
        m_text += QStringLiteral("%1 = Tilt Absolute %2 Return\n").arg(key, QLatin1String(kTiltVectors[direction]));
}

void KeyMapCfgFile::writeTap(const QString &key, QPoint centre) {
    m_text += QStringLiteral("%1 = Tap %2\n").arg(key, point(centre));
}

// Needs the path from exists(). A missing or unreadable file gives the same untouched ParsedKeyMap
// as a file without entries.
ParsedKeyMap KeyMapCfgFile::read() const {
    ParsedKeyMap map;
    QFile file(m_filePath);
    if (m_filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return map;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line))
        readLine(line, &map);
    return map;
}

void KeyMapCfgFile::removeUnfinishedSaves() const {
    if (hasPath())
        win::ReplacingSaveFile::removeUnfinished(m_filePath);
}

bool KeyMapCfgFile::save() {
    if (!hasPath())
        return false;
    // The emulator's shared folder is no folder of ours: a link at the name is replaced.
    win::ReplacingSaveFile file(m_filePath);
    // The chain stops at the first failure, so commit is not reached after a failed open or write.
    return file.open() && file.write(m_text.toLocal8Bit()) && file.commit();
}
