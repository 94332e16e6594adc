#pragma once
#include <QByteArray>
#include <QString>

// The distribution channel an installer was downloaded through, written into its file name:
// Setrova_1024.exe is channel 1024. The id is the text after the last "_" of the file name up
// to the last "." after it (to the end without one); empty without "_". 8-bit text in the
// system code page.
QByteArray channelIdFromFileName(const QString &filePath);
// The running program's channel id, computed once; never null.
const char *ChannelIdFromModuleName();
