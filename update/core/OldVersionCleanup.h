#pragma once
#include <QString>

class UpdatePaths;

// Compares dotted versions number by number ("1.0.10.0" > "1.0.9.0"); a missing component
// counts as 0. Returns <0, 0 or >0. Both texts must be IsNumericVersion.
int CompareVersions(const QString &a, const QString &b);
// Digits in non-empty components separated by dots.
bool IsNumericVersion(const QString &version);

// Deletes, beside the program folder, the folders of versions older than newVersion: names of
// four numbers ("1.0.600.0"), other than both versions, holding a file "chrome.dll". False when
// either version is empty.
bool RemoveOldVersionFolders(const UpdatePaths &paths, const QString &installedVersion, const QString &newVersion);
