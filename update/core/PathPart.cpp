/*
 * Checks texts against a short list of ASCII characters, which rules out slashes, colons and
 * spaces.
 */
#include "PathPart.h"

namespace {

bool onlySafeCharacters(const QByteArray &text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool PathPart::isValidVersion(const QByteArray &version) {
    return onlySafeCharacters(version) && !version.contains("..");
}

bool PathPart::isValidFileName(const QByteArray &name) {
    // Only the whole names are refused: "a..b" passes here but fails as a version.
    return onlySafeCharacters(name) && name != "." && name != "..";
}
