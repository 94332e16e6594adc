#pragma once
#include "ParsedKeyMap.h"

#include <QPoint>
#include <QString>
#include <QStringList>

// Writer and reader of a game's key-map file <key-map folder>/<package>.cfg, which the emulator
// applies after Morv_RefreshMapping. `exists` forms the path and must come first. `reset` starts
// the text with its header, the other writers append their lines to it, and `save` replaces the
// file with the whole text at once: the emulator and the next editor see the old map or the new
// one, never part of one. Without a key-map folder (the emulator's shared folder unset), or for a
// name that is not a valid Android package name, there is no path: nothing is read or written.
class KeyMapCfgFile {
public:
    explicit KeyMapCfgFile(const QString &packageName);

    const QString &packageName() const { return m_packageName; }
    const QString &filePath() const { return m_filePath; }

    bool exists();
    // False when exists() found no place for the file: save() then writes nothing.
    bool hasPath() const { return !m_filePath.isEmpty(); }
    void reset(bool shootingMode);
    void writeShooting(QPoint cross, QPoint fire, unsigned a, unsigned b, unsigned c);
    // keys: up, down, left and right, or empty for W, S, A, D.
    void writeDirectionPad(const QStringList &keys, QPoint centre, unsigned r);
    void writeSwipe(int direction, const QString &key);
    void writeTilt(int direction, const QString &key);
    void writeTap(const QString &key, QPoint centre);
    // Replaces the file with the text built since reset; false when it could not.
    bool save();
    // Removes what a save killed half-way left beside the file: only files of the writer's own
    // name form (see win::ReplacingSaveFile), never a user's <package>.cfg.backup or the like.
    void removeUnfinishedSaves() const;
    ParsedKeyMap read() const;

private:
    QString m_packageName;
    QString m_filePath;
    QString m_text;
};
