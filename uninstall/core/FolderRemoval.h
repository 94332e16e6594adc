#pragma once
#include <QString>

// Removes folder with everything below it. A symbolic link is removed as itself and never
// followed, also when it is swapped in while the removal runs. keep names one file that stays
// (the running uninstaller), and with it the folders above it. What cannot be removed is
// passed over silently. True when folder is gone.
bool RemoveFolderTree(const QString &folder, const QString &keep = {});
