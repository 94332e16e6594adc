/*
 * Runs the upgrade check on a detached thread: start downloads the answer, Receiver turns it into
 * an upgrade type, and report passes that to the callback kept by store.
 */
#include "HalvexCheck.h"

#include <ConfigFileDownLoad.h>
#include <UpgradeCheckAnswer.h>

#include <mutex>
#include <thread>

namespace {

std::mutex g_mutex;
UpgradeCallback g_callback = nullptr;
void *g_context = nullptr;

// Its initial -1 stands if no answer is delivered.
class Receiver : public ConfigFileDownLoad::ConfigFileDownLoadEntrust {
public:
    void OnConfigFileDownLoaded(bool ok, const QByteArray &body) override {
        upgradeType = HalvexCheck::upgradeTypeOf(ok, body);
    }
    int upgradeType = -1;
};

void report(int upgradeType) {
    UpgradeResult result{};
    UpgradeCallback callback = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        callback = g_callback;
        result.context = g_context;
    }
    result.upgradeType = upgradeType;
    // Called without the lock: a callback that starts another check gets to store, which locks the
    // same mutex.
    if (callback)
        callback(&result);
}

} // namespace

void HalvexCheck::store(UpgradeCallback callback, void *context) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_callback = callback;
    g_context = context;
}

void HalvexCheck::start(const QString &url) {
    std::thread([url] {
        // Declared before download and so destroyed after it, since download is given its address.
        Receiver receiver;
        ConfigFileDownLoad download;
        download.SetEntrust(&receiver);
        AutoDownLoad(download.Prepare(url)).Run();
        report(receiver.upgradeType);
    }).detach();
}

// Code 0 with type 2 gives 2; code 1 with type 2 gives -1.
int HalvexCheck::upgradeTypeOf(bool ok, const QByteArray &body) {
    UpgradeCheckAnswer answer;
    if (!ok || !UpgradeCheckAnswer::parseOutcome(body, &answer) || answer.code != 0)
        return -1;
    return answer.type;
}
