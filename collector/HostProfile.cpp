/*
 * Maps the host program to its special event names and its worker request, using nothing but the
 * stored enum value.
 */
#include "HostProfile.h"

#include <array>

namespace {

// Each host's start, exit-or-success and fail events.
std::array<const char *, 3> specialNames(CollectorHost host) {
    switch (host) {
    case CollectorHost::Setrova:
        return {"install_start", "install_success", "install_fail"};
    case CollectorHost::Uninstall:
        return {"uninstall_start", "uninstall_success", "uninstall_fail"};
    case CollectorHost::KX:
        break;
    }
    // KX breaks out of the switch to get here, so this set also serves as the default for a value
    // outside the enum.
    return {"client_start_success", "client_exit", "client_start_fail"};
}

} // namespace

HostProfile::HostProfile(CollectorHost host) : m_host(host) {}

bool HostProfile::isSpecial(const std::string &name) const {
    // The comparison is exact and case-sensitive, and another host's special names count as
    // ordinary events here.
    for (const char *special : specialNames(m_host)) {
        if (name == special)
            return true;
    }
    return false;
}

int HostProfile::workerRequest() const {
    return m_host == CollectorHost::KX ? 1 : 0;
}
