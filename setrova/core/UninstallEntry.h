#pragma once
#include <QString>

// The product's entry in the system's list of installed programs: the key
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\KXshouyou with its text values
// (DisplayIcon is the installed KX.exe). Other programs read it; Update rewrites
// DisplayVersion and Uninstall deletes the key.
extern const QString ProductUninstallKey;

// One text value of the key; false when the key or value is missing, is not text, or is
// 260 characters or longer (the installer's path buffers hold 259).
bool ReadUninstallValue(const QString &name, QString *value);
// Creates the key when needed and writes one text value; false when the registry refused.
bool WriteUninstallValue(const QString &name, const QString &text);
