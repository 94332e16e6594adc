#pragma once
#include <string>

// Texts of the collector live in fixed-size slots: longer ones are cut to maxBytes, never in
// the middle of a multi-byte character.
inline std::string limitedText(const char *text, size_t maxBytes) {
    if (!text)
        return {};
    std::string s(text);
    if (s.size() <= maxBytes)
        return s;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
    return s;
}

inline std::string limitedText(const std::string &text, size_t maxBytes) {
    return limitedText(text.c_str(), maxBytes);
}
