/*
 * Converts UTF-16 units to UTF-8 in one forward pass, joining surrogate pairs into one code point
 * before encoding. Bytes are appended as the pass goes, so a false result can leave a converted
 * prefix in *utf8. Success is reported only from inside the loop, on reaching the NUL.
 */
#include "XlText.h"

namespace xl {

namespace {

void appendUtf8(char32_t c, std::string *out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

bool readText(const char16_t *text, std::size_t capacity, std::string *utf8) {
    utf8->clear();
    if (!text)
        return false;
    for (std::size_t i = 0; i < capacity; ++i) {
        const char16_t u = text[i];
        if (u == 0)
            return true;
        if (isLow(u))
            return false;
        if (isHigh(u)) {
            // The bound is tested first, so the second half is never read beyond capacity.
            if (i + 1 >= capacity || !isLow(text[i + 1]))
                return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00), utf8);
            ++i;
            continue;
        }
        appendUtf8(u, utf8);
    }
    return false;
}

} // namespace xl
