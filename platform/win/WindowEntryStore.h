#pragma once
#include "WindowDirectory.h"

#include <QString>
#include <QVector>
#include <optional>

namespace win::detail {

// The entry files of <run>/windows: one JSON file per window, written atomically. Reading
// drops (and deletes) entries whose owner is gone and files that are not entries.
namespace WindowEntryStore {
// <run>/windows, created on demand.
QString directory();
// Writes the entry of a window of this process.
bool write(const WindowEntry &entry, QString *error);
void remove(WindowHandle handle);
// Live entries, topmost first.
QVector<WindowEntry> readAll();
std::optional<WindowEntry> read(WindowHandle handle);
} // namespace WindowEntryStore

} // namespace win::detail
