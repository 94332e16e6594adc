#pragma once
// The two programs' shadowed windows, built from their compiled-in skins for a window test.
#include "CInstallationFrameWnd.h"
#include "CUninstallFrameWnd.h"

#include <memory>

// program: "Setrova" or "Uninstall"; null when the skin cannot be built.
inline std::unique_ptr<skin::SkinWindow> makeShadowedWindow(const QString &program) {
    std::unique_ptr<skin::SkinWindow> window;
    if (program == QLatin1String("Setrova")) {
        InstallerEnvironment environment;
        environment.freeBytes = [](const QString &) { return qint64(10) << 30; };
        window = std::make_unique<CInstallationFrameWnd>(environment);
    } else {
        window = std::make_unique<CUninstallFrameWnd>();
    }
    if (!window->create(program + QStringLiteral(" window test")))
        return nullptr;
    return window;
}
