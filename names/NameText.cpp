/*
 * Converts names between UTF-8 bytes and UTF-16 text. DisplayName and VisibleName share one
 * decoding loop, Decoded, and differ in the function that appends each character: the first writes
 * it as it is, the second puts visible signs in place of control, reordering and invisible
 * characters. NameBytes goes the other way, joining surrogate pairs, but does not turn those signs
 * back, so VisibleName's result is for showing only.
 */
#include "NameText.h"

#include <array>

#include "Utf8.h"

namespace quarrow {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf16(char32_t unit, std::u16string& out) {
    if (unit < 0x10000) {
        out.push_back(char16_t(unit));
        return;
    }
    // For U+1F600 the rest is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    unit -= 0x10000;
    out.push_back(char16_t(0xD800 + (unit >> 10)));
    out.push_back(char16_t(0xDC00 + (unit & 0x3FF)));
}

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The formatting characters that reorder what follows them.
std::u16string_view BidiMarker(char32_t unit) {
    static constexpr std::array<std::u16string_view, 5> embeddings = {
        u"\u2039LRE\u203A", u"\u2039RLE\u203A", u"\u2039PDF\u203A", u"\u2039LRO\u203A",
        u"\u2039RLO\u203A"};
    static constexpr std::array<std::u16string_view, 4> isolates = {
        u"\u2039LRI\u203A", u"\u2039RLI\u203A", u"\u2039FSI\u203A", u"\u2039PDI\u203A"};
    // The code's distance from the start of its range is the index, so the arrays must keep code
    // point order: 0x202E gives index 4, RLO.
    if (unit >= 0x202A && unit <= 0x202E) return embeddings[unit - 0x202A];
    if (unit >= 0x2066 && unit <= 0x2069) return isolates[unit - 0x2066];
    return {};
}

// The short names of the invisible characters most often met; the others are
// shown by their code.
std::u16string_view InvisibleName(char32_t unit) {
    struct Named {
        char32_t unit;
        std::u16string_view name;
    };
    static constexpr Named kNames[] = {{0x00AD, u"SHY"}, {0x034F, u"CGJ"},  {0x061C, u"ALM"},
                                       {0x180E, u"MVS"}, {0x200B, u"ZWSP"}, {0x200C, u"ZWNJ"},
                                       {0x200D, u"ZWJ"}, {0x200E, u"LRM"},  {0x200F, u"RLM"},
                                       {0x2060, u"WJ"},  {0xFEFF, u"BOM"}};
    for (const Named& named : kNames)
        if (named.unit == unit) return named.name;
    return {};
}

void AppendInvisible(char32_t unit, std::u16string& out) {
    out.push_back(u'\u2039');
    if (const auto name = InvisibleName(unit); !name.empty()) {
        out.append(name);
    } else {
        static constexpr char16_t kHex[] = u"0123456789ABCDEF";
        out.append(u"U+");
        // Four digits with leading zeros, or five above 0xFFFF: 0x00AD starts at shift 12, 0xE0001
        // at shift 16.
        for (int shift = unit > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4)
            out.push_back(kHex[(unit >> shift) & 0xF]);
    }
    out.push_back(u'\u203A');
}

void AppendVisible(char32_t unit, std::u16string& out) {
    if (utf8::IsStray(unit) || (unit >= 0x80 && unit <= 0x9F)) {
        out.push_back(kReplacement);
    } else if (unit < 0x20) {
        // Tab, 0x09, becomes the control picture U+2409. 0x7F lies outside this run of pictures
        // and has its own case below.
        out.push_back(char16_t(0x2400 + unit));
    } else if (unit == 0x7F) {
        out.push_back(u'\u2421');
    } else if (unit == 0x2028 || unit == 0x2029) {
        out.push_back(u'\u2424');
    } else if (const auto marker = BidiMarker(unit); !marker.empty()) {
        out.append(marker);
    } else if (utf8::IsInvisible(unit)) {
        AppendInvisible(unit, out);
    } else {
        AppendUtf16(unit, out);
    }
}

template <class Append>
std::u16string Decoded(std::string_view bytes, Append append) {
    std::u16string text;
    // Enough for DisplayName, as UTF-8 takes at least one byte for each UTF-16 unit; VisibleName
    // may outgrow it, since three bytes of U+200B can become the six units of ‹ZWSP›.
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t unit;
        pos += utf8::Next(bytes, pos, unit);
        append(unit, text);
    }
    return text;
}

}  // namespace

std::u16string DisplayName(std::string_view bytes) {
    return Decoded(bytes, AppendUtf16);
}

std::string NameBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // Pairs are joined before lone halves are looked at: 0xD83D and 0xDE00 give 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. A lone surrogate that IsStray accepts passes on unchanged.
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (!utf8::IsStray(unit) && (IsHighSurrogate(unit) || IsLowSurrogate(unit))) {
            unit = kReplacement;  // typed text has no lone surrogates of its own
        }
        utf8::Append(unit, bytes);
    }
    return bytes;
}

std::u16string VisibleName(std::string_view bytes) {
    return Decoded(bytes, AppendVisible);
}

}  // namespace quarrow
