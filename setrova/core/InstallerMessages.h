#pragma once
#include <QtGlobal>

// Posted to KX's main window (title "Kestrix助手") when a channel id was queued in channel.dat.
constexpr quint32 MSG_CHANNEL_ADDED = 3188;
// Inside the installer: the channel game's name (data: UTF-8 bytes, posted) or its icon file
// (data: the path, sent).
constexpr quint32 MSG_CHANNEL_GAME_INFO = 3189;
