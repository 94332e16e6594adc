#pragma once
#include <json/value.h>

#include <QString>

// Update's small JSON settings files ("PathInfo", "Info").
namespace JsonFile {
enum class ReadResult { Ok, Missing, Unreadable };
// A symbolic link at path counts as Missing: write() replaces it, whatever it points at.
// Unreadable: the file exists but cannot be read or is not a JSON object; value is then null.
// Texts and keys that are not valid UTF-8 come back with their invalid bytes replaced.
ReadResult read(const QString &path, Json::Value *value, QString *error = nullptr);
// Indented by three blanks, one key per line, keys sorted; written atomically by
// win::ReplacingSaveFile, whose removeUnfinished() clears what a killed save left.
bool write(const QString &path, const Json::Value &value);
} // namespace JsonFile
