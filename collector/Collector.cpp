/*
 * Forwards plain function calls to one UsageCollector kept in a static holder. Events, source
 * changes and stop fetch the pointer under the holder's lock but use it after releasing it, so a
 * slow stop does not block other callers. That works because the collector is never replaced or
 * reset once created. The channel.dat functions need no collector and open the file themselves.
 */
#include "Collector.h"

#include "ChannelFile.h"
#include "UsageCollector.h"

#include <QDir>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The process's one collector, created by the first collectorStart and destroyed at exit
// (which stops it when the host did not).
struct CollectorHolder {
    // Guards the pointer below, not the work done inside the collector.
    std::mutex lock;
    std::unique_ptr<UsageCollector> collector;
};

CollectorHolder &holder() {
    static CollectorHolder instance;
    return instance;
}

UsageCollector *collector() {
    CollectorHolder &h = holder();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.collector.get();
}

QString channelFilePath() {
    return QDir(hostProgramFolder()).filePath(QStringLiteral("channel.dat"));
}

} // namespace

// Creation happens under the lock, so simultaneous first calls make one collector. Once it exists,
// host is ignored.
void collectorStart(CollectorHost host) {
    CollectorHolder &h = holder();
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.collector)
        h.collector->applyConfig();
    else
        h.collector = std::make_unique<UsageCollector>(CollectorSetup::forHost(host));
}

void collectorEvent(const char *name, int gameId, const char *data) {
    if (UsageCollector *c = collector())
        c->addEvent(name, gameId, data);
}

void collectorSetSource(const char *source) {
    if (UsageCollector *c = collector())
        c->setSource(source);
}

void collectorStop() {
    if (UsageCollector *c = collector())
        c->stop();
}

void reportGameSetup(int gameId) {
    collectorEvent("game_setup", gameId);
}

void reportGameOpen(int gameId) {
    collectorEvent("game_open", gameId);
}

void reportGameClose(int gameId) {
    collectorEvent("game_close", gameId);
}

void reportGameDownloadActive(int gameId) {
    collectorEvent("game_download_active", gameId);
}

void reportGameDownloadPassive(int gameId, const char *channelKey) {
    collectorEvent("game_download_passive", gameId, channelKey);
}

const char *channelSource() {
    static std::mutex lock;
    static char cache[260];
    static bool cached = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!cached) {
        std::string source;
        // A failure is not cached: the next call tries the file again. An empty source that was
        // read successfully does count as found.
        if (!ChannelFile(channelFilePath()).readSource(source))
            return "";
        std::memcpy(cache, source.c_str(), source.size() + 1);
        cached = true;
    }
    return cache;
}

// The result can be dropped because takeChannels leaves the list empty on failure.
void takeChannelList(std::vector<std::string> &list) {
    ChannelFile(channelFilePath()).takeChannels(list);
}
