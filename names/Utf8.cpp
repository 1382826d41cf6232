/*
 * Converts one character at a time between UTF-8 bytes and code points, keeping no state between
 * calls. The caller advances by the length Next returns and must keep pos below text.size(), since
 * the lead byte is read unchecked. Encode reverses Next, stray bytes included.
 */
#include "Utf8.h"

namespace quarrow::utf8 {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::size_t Encode(char32_t u, char* out) {
    // Tested first, as the three-byte branch would otherwise take a stray: U+DCFF must give FF,
    // not ED B3 BF.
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
    // Set up front, so that each early return 1 below reports the lead as stray and the bytes
    // after it are decoded afresh.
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
    // E0 80 80 passes the checks above but gives 0, below 0x800, so E0 is stray.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    unit = value;
    return length;
}

}  // namespace quarrow::utf8
