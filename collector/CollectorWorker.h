#pragma once
#include "ReportRequester.h"

#include <thread>

// One worker thread's record, owned by the collector's worker list.
struct CollectorWorker {
    CollectorWorker(int index, const QString &usageLogHost) : index(index), requester(usageLogHost) {}

    int index;
    std::thread thread;
    ReportRequester requester; // never shared: each worker has its own transfer
};
