/*
 * Turns stored texts into 32-bit numbers and switches. ParseIniInteger strips leading spaces and
 * the sign, then lets the prefix choose between ParseHex and ParseDecimal. These report bad text
 * as an empty optional, which becomes the caller's default. The sign is applied last, in unsigned
 * arithmetic, where negating cannot overflow.
 */
#include "IniInteger.h"

#include <cstdint>
#include <optional>

namespace quarrow {

namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

std::optional<uint32_t> ParseHex(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    uint32_t value = 0;
    int significant = 0;
    for (QChar c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        // Leading zeros do not count towards the eight digits, so "$000000001F" is still 31.
        if (value == 0 && digit == 0) continue;
        if (++significant > 8) return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

// The magnitude, up to 2^31 so that the most negative number still fits.
std::optional<uint32_t> ParseDecimal(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    constexpr uint64_t limit = uint64_t{1} << 31;
    uint64_t value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9') return std::nullopt;
        value = value * 10 + (u - u'0');
        // Checked after each digit, so the value is at most 2^31 before the next multiplication
        // and 64 bits suffice for a text of any length.
        if (value > limit) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool StartsWithHexPrefix(QStringView text, qsizetype& prefixLength) {
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X')) {
        prefixLength = 1;
        return true;
    }
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
        prefixLength = 2;
        return true;
    }
    return false;
}

}  // namespace

// Nothing may follow the digits: "12 " with a trailing space gives the default.
int ParseIniInteger(QStringView text, int defaultValue) {
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == u' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    const QStringView rest = text.mid(pos);
    qsizetype prefixLength = 0;
    if (StartsWithHexPrefix(rest, prefixLength)) {
        const auto bits = ParseHex(rest.mid(prefixLength));
        if (!bits) return defaultValue;
        // "$FFFFFFFF" gives -1, and "-$FFFFFFFF" gives 1.
        return static_cast<int32_t>(negative ? 0u - *bits : *bits);
    }
    const auto magnitude = ParseDecimal(rest);
    if (!magnitude) return defaultValue;
    // 2147483648 fits only with a minus sign, where 0u - 0x80000000 is the same pattern again and
    // reads as the smallest int.
    if (!negative && *magnitude > uint32_t{INT32_MAX}) return defaultValue;
    return static_cast<int32_t>(negative ? 0u - *magnitude : *magnitude);
}

bool ParseIniBool(QStringView text, bool defaultValue) {
    // The default travels as 1 or 0, so unreadable text such as "true" comes back as the default
    // itself.
    return ParseIniInteger(text, defaultValue ? 1 : 0) != 0;
}

QString IniBoolText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace quarrow
