#pragma once
#include "ReportRequester.h"

#include <thread>

class UsageCollector;

// One worker thread's record, owned by the collector's worker list.
struct CollectorWorker {
    CollectorWorker(int index, UsageCollector *owner, const QString &usageLogHost)
        : index(index), owner(owner), requester(usageLogHost) {}

    int index;
    std::thread thread;
    UsageCollector *owner;
    ReportRequester requester; // never shared: each worker has its own transfer
};
