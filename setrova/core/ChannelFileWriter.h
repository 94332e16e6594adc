#pragma once
#include <QByteArray>
#include <QString>

// channel.dat, the record of the distribution channel in the program folder (SQLite):
//   source  (`source` TEXT)                                  the first installer's channel id
//   channel (`ID` INTEGER PRIMARY KEY, `channel` TEXT UNIQUE) ids queued for KX to look up
// A fresh install adds a `source` row; every run adds its id to `channel`. The statements
// run one after another and the first failure ends the sequence: an id already queued fails
// on UNIQUE and leaves the table as it was. A symbolic link at path is replaced by the file,
// its target left alone. A file that is no database or a damaged one is kept aside as
// <path>.broken (with a warning naming both) and a new one made. True only when every statement
// succeeded; error says why the file could not be written (an id queued already is no error).
bool WriteChannelFile(const QString &path, const QByteArray &channelId, bool freshInstall, QString *error = nullptr);
