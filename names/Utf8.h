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

// Writes the unit as UTF-8 (a stray byte as that byte), at most 4 bytes;
// returns how many.
std::size_t Encode(char32_t unit, char* out);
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

// The case-folded form of `text` (stray bytes copied as they are), written to
// `out`, which holds at least kFoldedMax(text.size()) bytes; returns its length.
// Comparing folded forms byte by byte orders names ignoring case.
std::size_t FoldInto(std::string_view text, char* out);
constexpr std::size_t kFoldedMax(std::size_t length) {
    return length * 3 / 2 + 4;  // a character of two bytes may fold to one of three
}

// The same, appended to a string.
void AppendFolded(std::string_view text, std::string& out);

}  // namespace quarrow::utf8
