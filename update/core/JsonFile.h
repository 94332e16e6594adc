#pragma once
#include <json/value.h>

#include <QString>

// Update's small JSON settings files ("PathInfo", "Info").
namespace JsonFile {
enum class ReadResult { Ok, Missing, Unreadable };
// Unreadable: the file exists but cannot be read or is not a JSON object; value is then null.
ReadResult read(const QString &path, Json::Value *value, QString *error = nullptr);
// Indented, one key per line, keys sorted; written atomically.
bool write(const QString &path, const Json::Value &value);
} // namespace JsonFile
