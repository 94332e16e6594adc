/*
 * Reads and writes text values of the product's uninstall key, in both directions through the
 * 64-bit registry view, so that a value written here is found again by the next run.
 */
#include "UninstallEntry.h"

#include <win/Registry.h>

const QString ProductUninstallKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KXshouyou");

namespace {
constexpr int kPathUnits = 260;
}

bool ReadUninstallValue(const QString &name, QString *value) {
    win::Registry registry;
    const auto stored = registry.value(win::Hive::LocalMachine, ProductUninstallKey, name, win::View64);
    if (!stored || (stored->type != win::RegType::String && stored->type != win::RegType::ExpandString))
        return false;
    const QString text = stored->toString();
    // 259 UTF-16 units still pass, 260 do not; *value is left untouched on failure.
    if (text.size() >= kPathUnits)
        return false;
    *value = text;
    return true;
}

bool WriteUninstallValue(const QString &name, const QString &text) {
    win::Registry registry;
    return registry.setString(win::Hive::LocalMachine, ProductUninstallKey, name, text, win::View64);
}
