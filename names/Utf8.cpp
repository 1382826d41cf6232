#include "Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quarrow::utf8 {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::size_t Encode(char32_t u, char* out) {
    if (IsStray(u)) {
        out[0] = char(u - kStrayBase);
        return 1;
    }
    if (u < 0x80) {
        out[0] = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = char(0xE0 | (u >> 12));
        out[1] = char(0x80 | ((u >> 6) & 0x3F));
        out[2] = char(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (u >> 18));
    out[1] = char(0x80 | ((u >> 12) & 0x3F));
    out[2] = char(0x80 | ((u >> 6) & 0x3F));
    out[3] = char(0x80 | (u & 0x3F));
    return 4;
}

void Append(char32_t u, std::string& out) {
    char bytes[4];
    out.append(bytes, Encode(u, bytes));
}

std::size_t Next(std::string_view text, std::size_t pos, char32_t& unit) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const unsigned char lead = p[0];
    unit = kStrayBase + lead;
    if (lead < 0x80) {
        unit = lead;
        return 1;
    }
    std::size_t length;
    char32_t value;
    char32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 1;
    }
    if (left < length) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i])) return 1;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    unit = value;
    return length;
}

namespace {

struct CaseFold {
    char32_t from;
    char32_t to;
};

// A character of two bytes (Latin, Greek, Cyrillic and the like, which most
// names that are not plain ASCII use): its fold and the fold's bytes.
struct TwoByteFold {
    char16_t unit;
    unsigned char length;
    char bytes[3];
};

#include "CaseFolds.inc"

char32_t FoldByTable(char32_t unit) {
    const auto* end = std::end(kCaseFolds);
    const auto* it =
        std::lower_bound(std::begin(kCaseFolds), end, unit,
                         [](const CaseFold& fold, char32_t u) { return fold.from < u; });
    return it != end && it->from == unit ? it->to : unit;
}

}  // namespace

char32_t Fold(char32_t unit) {
    if (unit < 0x80) return char32_t(FoldAscii(char(unit)));
    if (unit < 0x800) return kTwoByteFolds[unit - 0x80].unit;
    if (IsStray(unit)) return unit;
    return FoldByTable(unit);
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHigh = kOnes * 0x80;

// Each of 'A'..'Z' among the eight bytes gets 0x20 added; other bytes stay.
std::uint64_t FoldWord(std::uint64_t word) {
    const std::uint64_t low = word & ~kHigh;
    const std::uint64_t fromA = low + kOnes * (0x80 - 'A');
    const std::uint64_t beyondZ = low + kOnes * (0x80 - 'Z' - 1);
    return word | ((fromA & ~beyondZ & ~word & kHigh) >> 2);
}

}  // namespace

std::size_t FoldInto(std::string_view text, char* out) {
    // Plain ASCII, most names, eight bytes at a time; a byte with its high bit
    // set sends the name the long way.
    const std::size_t size = text.size();
    std::uint64_t seen = 0;
    if (size >= 4 && size < 8) {
        // Two words of four that overlap: the bytes both hold are the same.
        std::uint32_t first, last;
        std::memcpy(&first, text.data(), 4);
        std::memcpy(&last, text.data() + size - 4, 4);
        seen = first | last;
        const std::uint64_t folded = FoldWord(first | (std::uint64_t(last) << (8 * (size - 4))));
        first = std::uint32_t(folded);
        last = std::uint32_t(folded >> (8 * (size - 4)));
        std::memcpy(out, &first, 4);
        std::memcpy(out + size - 4, &last, 4);
    } else if (size < 4) {
        for (std::size_t i = 0; i < size; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            seen |= c;
            out[i] = FoldAscii(char(c));
        }
    } else {
        // The last word may overlap the one before: folding is done from the
        // text, so the bytes both cover come out the same.
        for (std::size_t i = 0;; i += 8) {
            const std::size_t at = std::min(i, size - 8);
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            seen |= word;
            word = FoldWord(word);
            std::memcpy(out + at, &word, 8);
            if (at == size - 8) break;
        }
    }
    if ((seen & kHigh) == 0) return text.size();
    char* end = out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80) {
            *end++ = FoldAscii(char(lead));
            ++pos;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() &&
            (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80) {
            const TwoByteFold& fold =
                kTwoByteFolds[(((lead & 0x1Fu) << 6) | (text[pos + 1] & 0x3Fu)) - 0x80];
            std::memcpy(end, fold.bytes, 3);  // the buffer has room for all three
            end += fold.length;
            pos += 2;
            continue;
        }
        char32_t unit;
        pos += Next(text, pos, unit);
        end += Encode(Fold(unit), end);
    }
    return std::size_t(end - out);
}

void AppendFolded(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + kFoldedMax(text.size()));
    out.resize(start + FoldInto(text, out.data() + start));
}

}  // namespace quarrow::utf8
