#pragma once
#include <cstddef>
#include <string>

namespace xl {

// UTF-8 of a NUL-terminated UTF-16 text of at most `capacity` units, the NUL included.
// False when there is no NUL within capacity or the text is not valid UTF-16.
bool readText(const char16_t *text, std::size_t capacity, std::string *utf8);

// Texts handed over as bare pointers are read with this bound.
constexpr std::size_t kMaxLooseText = 8264;

} // namespace xl
