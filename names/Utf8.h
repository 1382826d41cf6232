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

// The form in which names are matched (MatchKey.cpp): case folded away,
// canonically composed, so that a name saved decomposed ("cafe" and a
// combining acute) is taken as its composed form ("café"), and ё as е, as
// Russian is often written. Stray bytes are copied as they are. Written to
// `out`, which holds at least kFoldedMax(text.size()) bytes; returns its length.
// Comparing the forms byte by byte orders names ignoring case. ASCII text is
// its own form but for the case of its letters.
std::size_t FoldInto(std::string_view text, char* out);
constexpr std::size_t kFoldedMax(std::size_t length) {
    // A character may take three times its bytes: U+0344 is two marks, and a
    // character the tables never compose back (U+1D160) is three.
    return length * 3 + 4;
}

// The same, appended to a string.
void AppendFolded(std::string_view text, std::string& out);

// A character that shows nothing where it stands: the format characters
// (zero-width spaces and joiners, direction marks, the soft hyphen, the
// byte-order mark...) and the few letters and marks that draw nothing.
bool IsInvisible(char32_t unit);

}  // namespace quarrow::utf8
