/*
 * Keeps one fault per path; the mutex spans each call, and take() returns a copy.
 */
#include "FaultTable.h"

void FaultTable::set(const QString &path, const Fault &fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.insert(path, Entry{fault, fault.count});
}

void FaultTable::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::optional<Fault> FaultTable::take(const QString &path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_faults.find(path);
    if (it == m_faults.end())
        return std::nullopt;
    const Fault fault = it->fault;
    // A count of 2 is erased by the second take; 0 never decrements.
    if (it->remaining > 0 && --it->remaining == 0)
        m_faults.erase(it);
    return fault;
}
