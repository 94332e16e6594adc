#pragma once
#include <QString>

// The user-facing text of an install failure code, and whether trying again may help.
namespace InstallDescriptions {
QString text(int code);
bool retryable(int code);
} // namespace InstallDescriptions
