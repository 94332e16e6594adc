#pragma once
#include "CollectorHost.h"

#include <string>

// What the collector knows of its host: which event names are sent at once, and how many
// workers it asks for (0 stands for 2).
class HostProfile {
public:
    explicit HostProfile(CollectorHost host);

    bool isSpecial(const std::string &name) const;
    int workerRequest() const;

private:
    CollectorHost m_host;
};
