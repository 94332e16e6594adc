#pragma once
#include "ParsedKeyMap.h"

#include <QPoint>
#include <QString>
#include <QStringList>

// Writer and reader of a game's key-map file <key-map folder>/<package>.cfg, which the emulator
// applies after Morv_RefreshMapping. `exists` forms the path and must come first. `reset`
// rewrites the header, the other writers append one line each; every writer replaces the file
// atomically, so the emulator never reads half a line. Failures are silent: the writers write
// nothing, `read` returns an empty map. A package name that is not a valid Android package name
// gives no path at all (nothing is read or written).
class KeyMapCfgFile {
public:
    explicit KeyMapCfgFile(const QString &packageName);

    const QString &packageName() const { return m_packageName; }
    const QString &filePath() const { return m_filePath; }

    bool exists();
    void reset(bool shootingMode);
    void writeShooting(QPoint cross, QPoint fire, unsigned a, unsigned b, unsigned c);
    // keys: up, down, left and right, or empty for W, S, A, D.
    void writeDirectionPad(const QStringList &keys, QPoint centre, unsigned r);
    void writeSwipe(int direction, const QString &key);
    void writeTilt(int direction, const QString &key);
    void writeTap(const QString &key, QPoint centre);
    ParsedKeyMap read() const;

private:
    void append(const QString &lines);
    bool replaceWith(const QByteArray &content) const;

    QString m_packageName;
    QString m_filePath;
};
