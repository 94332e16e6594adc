#pragma once
// The usage collector's plain interface for KX, Setrova and Uninstall. Every function may be
// called from any thread, returns at once (except collectorStop) and never fails towards the
// caller. Texts are NUL-terminated bytes in the system code page.
#include "CollectorHost.h"

#include <string>
#include <vector>

// Creates the process's collector on the first call (later calls only copy the settings of
// collect.ini into the report fields again) and starts its threads. host picks the special
// event names and the worker count of that program.
void collectorStart(CollectorHost host = CollectorHost::KX);
// Queues one usage event; ignored before collectorStart. gameId -1: none; data may be null.
void collectorEvent(const char *name, int gameId = -1, const char *data = nullptr);
// The channel source sent with every later report (at most 63 bytes are kept).
void collectorSetSource(const char *source);
// Gives pending reports up to a second to go out, then stops the workers and waits for them
// (a report in transfer is finished first, at most its 30 s time-out).
void collectorStop();

void reportGameSetup(int gameId);
void reportGameOpen(int gameId);
void reportGameClose(int gameId);
void reportGameDownloadActive(int gameId);
void reportGameDownloadPassive(int gameId, const char *channelKey);

// The first `source` row of channel.dat beside the host program, "" when there is none.
// The first text found is kept for the life of the process and so is the returned pointer.
// The file is never created by reading it.
const char *channelSource();
// Replaces list by the channel ids that the installer queued in channel.dat and removes them
// from the file in the same transaction; empty when the file is missing or stays locked.
void takeChannelList(std::vector<std::string> &list);
