#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarrow::utf8 {

// File names are bytes, UTF-8 as a rule but not always. A byte that is not
// part of a valid sequence stands for itself as the lone surrogate
// U+DC00 + byte, which no valid sequence can decode to, so every name has one
// decoding and comes back from it byte for byte.
constexpr char32_t kStrayBase = 0xDC00;

constexpr bool IsStray(char32_t unit) {
    return unit >= kStrayBase + 0x80 && unit <= kStrayBase + 0xFF;
}

// Decodes the character at text[pos] into `unit` and returns its length in
// bytes (at least 1). Overlong forms, surrogates and truncated sequences give
// a stray byte.
std::size_t Next(std::string_view text, std::size_t pos, char32_t& unit);

// Appends the unit as UTF-8 (a stray byte as that byte).
void Append(char32_t unit, std::string& out);

// The unit with case folded away (stray bytes stay as they are).
char32_t Fold(char32_t unit);

inline bool IsAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

inline char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// Appends the case-folded form of `text` to `out` (stray bytes copied as they
// are). Comparing folded forms byte by byte orders names ignoring case.
void AppendFolded(std::string_view text, std::string& out);

}  // namespace quarrow::utf8
