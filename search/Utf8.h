#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarrow::utf8 {

// Characters of a name that is not valid UTF-8 throughout: each stray byte b
// stands for itself as the unit kStrayByte + b, outside the Unicode range.
constexpr char32_t kStrayByte = 0x110000;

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
