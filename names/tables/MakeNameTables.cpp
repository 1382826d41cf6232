// Writes the Unicode tables the name code is built with, from Qt's character
// data: case folding, the canonical decompositions and compositions and the
// combining classes that matching needs to take canonically equivalent names
// alike, and the format characters a name's display shows as markers. Run at
// build time, so that the search core (and quarrow-walk) need no Qt at run
// time.
#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using Units = std::vector<char32_t>;

constexpr char32_t kLast = 0x10FFFF;
constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulLast = 0xD7A3;
// Cyrillic е and the diaeresis that makes it ё.
constexpr char32_t kIe = 0x0435;
constexpr char32_t kDiaeresis = 0x0308;

bool IsSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

bool IsHangulSyllable(char32_t u) {
    return u >= kHangulFirst && u <= kHangulLast;
}

// The UTF-8 bytes of a character.
int Encode(char32_t u, unsigned char* out) {
    if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (u >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 4;
}

int Bytes(const Units& units) {
    unsigned char ignored[4];
    int bytes = 0;
    for (char32_t u : units) bytes += Encode(u, ignored);
    return bytes;
}

Units ToUnits(const QString& text) {
    const QList<uint> ucs4 = text.toUcs4();
    return Units(ucs4.begin(), ucs4.end());
}

// Not by QString::fromUcs4, which takes a leading U+FEFF for a byte-order mark.
QString FromUnits(const Units& units) {
    QString text;
    for (char32_t u : units) {
        if (QChar::requiresSurrogates(u)) {
            text += QChar(QChar::highSurrogate(u));
            text += QChar(QChar::lowSurrogate(u));
        } else {
            text += QChar(char16_t(u));
        }
    }
    return text;
}

Units Normalized(const Units& units, QString::NormalizationForm form) {
    return ToUnits(FromUnits(units).normalized(form));
}

// The character case-folded in canonical decomposition: what the matching
// puts in a character's place before it orders marks and composes.
Units Expansion(char32_t u) {
    if (!IsHangulSyllable(u) && QChar::decompositionTag(u) != QChar::Canonical) {
        const char32_t folded = QChar::toCaseFolded(u);
        if (QChar::decompositionTag(folded) != QChar::Canonical) return {folded};
    }
    Units folded;
    for (char32_t d : Normalized({u}, QString::NormalizationForm_D))
        folded.push_back(QChar::toCaseFolded(d));
    return Normalized(folded, QString::NormalizationForm_D);
}

// What matching makes of the character alone: case folded, canonically
// composed, ё as е.
Units Key(char32_t u) {
    Units expanded = Expansion(u);
    if (expanded.size() == 1 && QChar::decompositionTag(expanded[0]) != QChar::Canonical)
        return expanded;
    Units kept;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] == kDiaeresis && i > 0 && expanded[i - 1] == kIe) continue;
        kept.push_back(expanded[i]);
    }
    return Normalized(kept, QString::NormalizationForm_C);
}

struct Composition {
    char32_t first;
    char32_t second;
    char32_t composite;
};

// The pairs canonical composition joins, Hangul left to its arithmetic.
std::vector<Composition> Compositions() {
    std::vector<Composition> pairs;
    for (char32_t u = 0x80; u <= kLast; ++u) {
        if (IsSurrogate(u) || IsHangulSyllable(u)) continue;
        if (QChar::decompositionTag(u) != QChar::Canonical) continue;
        const Units parts = ToUnits(QChar::decomposition(u));
        if (parts.size() != 2) continue;
        if (Normalized(parts, QString::NormalizationForm_C) != Units{u}) continue;
        pairs.push_back({parts[0], parts[1], u});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Composition& a, const Composition& b) {
        return std::pair(a.first, a.second) < std::pair(b.first, b.second);
    });
    return pairs;
}

std::set<char32_t> Seconds(const std::vector<Composition>& pairs) {
    std::set<char32_t> seconds;
    for (const Composition& pair : pairs) seconds.insert(pair.second);
    for (char32_t v = 0x1161; v <= 0x1175; ++v) seconds.insert(v);  // Hangul vowels
    for (char32_t t = 0x11A8; t <= 0x11C2; ++t) seconds.insert(t);  // Hangul finals
    return seconds;
}

// A character whose key can be put beside its neighbours' as it is: it
// begins, decomposed and folded alike, with a character that neither a mark
// before it may be ordered behind nor a character before it may compose with.
bool Stands(char32_t u, const std::set<char32_t>& seconds) {
    if (IsHangulSyllable(u)) return true;
    const char32_t decomposed = Normalized({u}, QString::NormalizationForm_D).front();
    const char32_t expanded = Expansion(u).front();
    return QChar::combiningClass(decomposed) == 0 && QChar::combiningClass(expanded) == 0 &&
           seconds.count(expanded) == 0;
}

// The format characters that are drawn: signs spanning the digits after them.
bool IsPrependedMark(char32_t u) {
    return (u >= 0x0600 && u <= 0x0605) || u == 0x06DD || u == 0x070F || u == 0x0890 ||
           u == 0x0891 || u == 0x08E2 || u == 0x110BD || u == 0x110CD;
}

bool IsInvisible(char32_t u) {
    if (QChar::category(u) == QChar::Other_Format) return !IsPrependedMark(u);
    // Letters and a mark that draw nothing.
    switch (u) {
        case 0x034F:  // combining grapheme joiner
        case 0x115F:  // Hangul fillers
        case 0x1160:
        case 0x3164:
        case 0xFFA0:
        case 0x17B4:  // Khmer inherent vowels
        case 0x17B5:
            return true;
        default:
            return false;
    }
}

void PrintRanges(const char* name, const std::vector<std::pair<char32_t, char32_t>>& ranges) {
    std::printf("constexpr CodeRange %s[] = {\n", name);
    for (const auto& [from, to] : ranges)
        std::printf("    {0x%X, 0x%X},\n", unsigned(from), unsigned(to));
    std::puts("};");
}

template <class Has>
std::vector<std::pair<char32_t, char32_t>> RangesOf(Has has) {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    for (char32_t u = 0; u <= kLast; ++u) {
        if (IsSurrogate(u) || !has(u)) continue;
        if (!ranges.empty() && ranges.back().second + 1 == u) {
            ranges.back().second = u;
        } else {
            ranges.emplace_back(u, u);
        }
    }
    return ranges;
}

}  // namespace

int main() {
    const std::vector<Composition> pairs = Compositions();
    const std::set<char32_t> seconds = Seconds(pairs);
    std::puts("// Generated at build time by MakeNameTables from Qt's character data.");

    // Characters of two bytes, most of those in names that are not ASCII:
    // each with its case fold and, where it stands on its own, its key's bytes.
    std::puts("constexpr TwoByteFold kTwoByteFolds[0x800 - 0x80] = {");
    for (char32_t u = 0x80; u < 0x800; ++u) {
        const Units key = Key(u);
        unsigned char bytes[4] = {};
        int length = Bytes(key);
        if (length <= 3 && Stands(u, seconds)) {
            int at = 0;
            for (char32_t k : key) at += Encode(k, bytes + at);
        } else {
            length = 0;
        }
        std::printf("    {0x%X, %d, {'\\x%02X', '\\x%02X', '\\x%02X'}},\n",
                    unsigned(QChar::toCaseFolded(u)), length, bytes[0], bytes[1], bytes[2]);
    }
    std::puts("};");

    std::puts("constexpr CaseFold kCaseFolds[] = {");
    for (char32_t u = 0x800; u <= kLast; ++u) {
        if (IsSurrogate(u)) continue;
        const char32_t folded = QChar::toCaseFolded(u);
        if (folded != u) std::printf("    {0x%X, 0x%X},\n", unsigned(u), unsigned(folded));
    }
    std::puts("};");

    // Beyond two bytes, the characters whose key is not simply their fold, or
    // that do not stand on their own, by blocks of 128: one bit each.
    constexpr char32_t kBlock = 128;
    std::vector<std::vector<std::uint64_t>> blocks{{0, 0}};
    std::vector<int> blockOf;
    for (char32_t start = 0; start <= kLast; start += kBlock) {
        std::vector<std::uint64_t> bits{0, 0};
        for (char32_t u = start; u < start + kBlock; ++u) {
            if (u < 0x800 || IsSurrogate(u)) continue;
            const bool plain = Stands(u, seconds) && Key(u) == Units{QChar::toCaseFolded(u)};
            if (!plain) bits[(u - start) / 64] |= std::uint64_t(1) << ((u - start) % 64);
        }
        const auto found = std::find(blocks.begin(), blocks.end(), bits);
        blockOf.push_back(int(found - blocks.begin()));
        if (found == blocks.end()) blocks.push_back(bits);
    }
    if (blocks.size() > 256) {
        std::fputs("MakeNameTables: more than 256 kinds of blocks\n", stderr);
        return EXIT_FAILURE;
    }
    std::printf("constexpr std::uint8_t kSlowBlockOf[%zu] = {", blockOf.size());
    for (std::size_t i = 0; i < blockOf.size(); ++i)
        std::printf("%s%d,", i % 32 == 0 ? "\n    " : " ", blockOf[i]);
    std::puts("\n};");
    std::puts("constexpr std::uint64_t kSlowBlocks[][2] = {");
    for (const auto& bits : blocks)
        std::printf("    {0x%llXu, 0x%llXu},\n", static_cast<unsigned long long>(bits[0]),
                    static_cast<unsigned long long>(bits[1]));
    std::puts("};");

    // Every character's canonical decomposition, Hangul left to its
    // arithmetic; and how many times its own bytes a character's expansion
    // takes at most.
    int widest = 1;
    std::vector<std::pair<char32_t, Units>> decompositions;
    for (char32_t u = 0x80; u <= kLast; ++u) {
        if (IsSurrogate(u)) continue;
        unsigned char ignored[4];
        const int bytes = Encode(u, ignored);
        widest = std::max(widest, (Bytes(Expansion(u)) + bytes - 1) / bytes);
        if (IsHangulSyllable(u) || QChar::decompositionTag(u) != QChar::Canonical) continue;
        decompositions.emplace_back(u, Normalized({u}, QString::NormalizationForm_D));
    }
    std::puts("constexpr char32_t kDecompositionUnits[] = {");
    std::size_t at = 0;
    std::vector<std::size_t> starts;
    for (const auto& [u, units] : decompositions) {
        std::printf("   ");
        for (char32_t d : units) std::printf(" 0x%X,", unsigned(d));
        std::puts("");
        starts.push_back(at);
        at += units.size();
    }
    std::puts("};");
    std::puts("constexpr Decomposition kDecompositions[] = {");
    for (std::size_t i = 0; i < decompositions.size(); ++i)
        std::printf("    {0x%X, %zu, %zu},\n", unsigned(decompositions[i].first), starts[i],
                    decompositions[i].second.size());
    std::puts("};");
    std::printf("constexpr int kWidestExpansion = %d;\n", widest);

    std::puts("constexpr CombiningClass kCombiningClasses[] = {");
    for (char32_t u = 0; u <= kLast;) {
        const int ccc = IsSurrogate(u) ? 0 : QChar::combiningClass(u);
        char32_t end = u;
        while (end < kLast && !IsSurrogate(end + 1) && QChar::combiningClass(end + 1) == ccc) ++end;
        if (ccc != 0) std::printf("    {0x%X, 0x%X, %d},\n", unsigned(u), unsigned(end), ccc);
        u = end + 1;
    }
    std::puts("};");

    std::puts("constexpr Composition kCompositions[] = {");
    for (const Composition& pair : pairs)
        std::printf("    {0x%X, 0x%X, 0x%X},\n", unsigned(pair.first), unsigned(pair.second),
                    unsigned(pair.composite));
    std::puts("};");

    PrintRanges("kInvisibles", RangesOf(IsInvisible));
    return 0;
}
