// The form names are matched in (Utf8.h, FoldInto). Plain ASCII goes eight
// bytes at a time; characters whose form nothing beside them can change (most
// of those in Cyrillic, Greek, accented Latin, CJK names) go one by one
// through the tables; only a stretch holding the others (combining marks, a
// Hangul syllable's parts) takes the long way: canonical decomposition, case
// folding, decomposition again, the marks put in their canonical order, ё made
// е, and canonical composition.
#include "Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace quarrow::utf8 {

namespace {

struct CaseFold {
    char32_t from;
    char32_t to;
};

// A character of two bytes: its fold, and its key's bytes where the key of a
// name holding it is simply the keys of its characters one after the other
// (length 0 where it is not).
struct TwoByteFold {
    char16_t unit;
    unsigned char length;
    char bytes[3];
};

struct CodeRange {
    char32_t from;
    char32_t to;
};

struct Decomposition {
    char32_t from;
    std::uint16_t start;  // in kDecompositionUnits
    std::uint8_t length;
};

struct CombiningClass {
    char32_t from;
    char32_t to;
    std::uint8_t value;
};

struct Composition {
    char32_t first;
    char32_t second;
    char32_t composite;
};

#include "NameTables.inc"

// Composing never lengthens a text, so what a character expands to, folded
// and decomposed, bounds what it takes in the form.
static_assert(kFoldedMax(1000) >= 1000 * std::size_t(kWidestExpansion));

constexpr char32_t kIe = 0x0435;  // Cyrillic е
constexpr char32_t kDiaeresis = 0x0308;

// Hangul syllables decompose and compose by arithmetic.
constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kLeadBase = 0x1100;
constexpr char32_t kVowelBase = 0x1161;
constexpr char32_t kTrailBase = 0x11A7;
constexpr char32_t kLeads = 19;
constexpr char32_t kVowels = 21;
constexpr char32_t kTrails = 28;
constexpr char32_t kSyllables = kLeads * kVowels * kTrails;

char32_t FoldByTable(char32_t unit) {
    const auto* end = std::end(kCaseFolds);
    const auto* it =
        std::lower_bound(std::begin(kCaseFolds), end, unit,
                         [](const CaseFold& fold, char32_t u) { return fold.from < u; });
    return it != end && it->from == unit ? it->to : unit;
}

// Beyond two bytes: a character whose key is not its fold, or can change with
// what stands before it.
bool TakesTheLongWay(char32_t unit) {
    const std::uint64_t* bits = kSlowBlocks[kSlowBlockOf[unit >> 7]];
    return ((bits[(unit & 127) >> 6] >> (unit & 63)) & 1) != 0;
}

int CombiningClassOf(char32_t unit) {
    if (unit < 0x300) return 0;
    const auto* end = std::end(kCombiningClasses);
    const auto* it =
        std::lower_bound(std::begin(kCombiningClasses), end, unit,
                         [](const CombiningClass& range, char32_t u) { return range.to < u; });
    return it != end && it->from <= unit ? it->value : 0;
}

struct Unit {
    char32_t value;
    int combiningClass;
};

void Push(char32_t unit, std::vector<Unit>& out) {
    out.push_back({unit, CombiningClassOf(unit)});
}

// The unit's canonical decomposition.
void Decompose(char32_t unit, std::vector<Unit>& out) {
    if (unit < 0xC0 || IsStray(unit)) {
        out.push_back({unit, 0});
        return;
    }
    if (unit >= kSyllableBase && unit < kSyllableBase + kSyllables) {
        const char32_t index = unit - kSyllableBase;
        out.push_back({kLeadBase + index / (kVowels * kTrails), 0});
        out.push_back({kVowelBase + index % (kVowels * kTrails) / kTrails, 0});
        if (index % kTrails != 0) out.push_back({kTrailBase + index % kTrails, 0});
        return;
    }
    const auto* end = std::end(kDecompositions);
    const auto* it = std::lower_bound(
        std::begin(kDecompositions), end, unit,
        [](const Decomposition& decomposition, char32_t u) { return decomposition.from < u; });
    if (it == end || it->from != unit) {
        Push(unit, out);
        return;
    }
    for (std::size_t i = it->start; i < std::size_t(it->start + it->length); ++i)
        Push(kDecompositionUnits[i], out);
}

// The character canonical composition makes of the two; 0 for none.
char32_t Composed(char32_t first, char32_t second) {
    if (first >= kLeadBase && first < kLeadBase + kLeads && second >= kVowelBase &&
        second < kVowelBase + kVowels)
        return kSyllableBase + ((first - kLeadBase) * kVowels + second - kVowelBase) * kTrails;
    if (first >= kSyllableBase && first < kSyllableBase + kSyllables &&
        (first - kSyllableBase) % kTrails == 0 && second > kTrailBase &&
        second < kTrailBase + kTrails)
        return first + (second - kTrailBase);
    const auto* end = std::end(kCompositions);
    const auto* it = std::lower_bound(std::begin(kCompositions), end, std::pair(first, second),
                                      [](const Composition& c, std::pair<char32_t, char32_t> p) {
                                          return std::pair(c.first, c.second) < p;
                                      });
    return it != end && it->first == first && it->second == second ? it->composite : 0;
}

// Marks of a run between two characters of class 0 go by their classes, the
// order of those of one class kept.
void OrderMarks(std::vector<Unit>& units) {
    for (std::size_t i = 1; i < units.size(); ++i) {
        for (std::size_t j = i; j > 0 && units[j].combiningClass != 0 &&
                                units[j - 1].combiningClass > units[j].combiningClass;
             --j)
            std::swap(units[j - 1], units[j]);
    }
}

void DropDiaeresisOfIe(std::vector<Unit>& units) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].value == kDiaeresis && kept > 0 && units[kept - 1].value == kIe) continue;
        units[kept++] = units[i];
    }
    units.resize(kept);
}

void Compose(std::vector<Unit>& units) {
    if (units.empty()) return;
    // Marks before the first character of class 0 have nothing to join.
    std::size_t starter = 0;
    std::size_t kept = 1;
    int lastClass = units[0].combiningClass;
    for (std::size_t i = 1; i < units.size(); ++i) {
        const Unit unit = units[i];
        // Blocked by a mark between of the same class or higher (marks
        // stand in the order of their classes); 0: nothing between.
        const bool open = units[starter].combiningClass == 0 &&
                          (lastClass == 0 || lastClass < unit.combiningClass);
        const char32_t composite = open ? Composed(units[starter].value, unit.value) : 0;
        if (composite != 0) {
            units[starter].value = composite;
            continue;
        }
        if (unit.combiningClass == 0) starter = kept;
        lastClass = unit.combiningClass;
        units[kept++] = unit;
    }
    units.resize(kept);
}

// Case folding after canonical decomposition, decomposed again, as Unicode
// defines canonical caseless matching; then composed.
std::size_t TheLongWay(std::string_view text, char* out) {
    thread_local std::vector<Unit> decomposed;
    thread_local std::vector<Unit> units;
    decomposed.clear();
    units.clear();
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t unit;
        pos += Next(text, pos, unit);
        Decompose(unit, decomposed);
    }
    OrderMarks(decomposed);
    for (const Unit& unit : decomposed) Decompose(Fold(unit.value), units);
    OrderMarks(units);
    DropDiaeresisOfIe(units);
    Compose(units);
    char* end = out;
    for (const Unit& unit : units) end += Encode(unit.value, end);
    return std::size_t(end - out);
}

bool IsTwoBytes(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    return lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() &&
           (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80;
}

const TwoByteFold& TwoByteFoldAt(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    return kTwoByteFolds[(((lead & 0x1Fu) << 6) | (text[pos + 1] & 0x3Fu)) - 0x80];
}

// Whether the character at `pos`, of `length` bytes, stands on its own.
bool StandsAt(std::string_view text, std::size_t pos, std::size_t& length) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
        length = 1;
        return true;
    }
    if (IsTwoBytes(text, pos)) {
        length = 2;
        return TwoByteFoldAt(text, pos).length != 0;
    }
    char32_t unit;
    length = Next(text, pos, unit);
    return !TakesTheLongWay(unit);
}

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

char32_t Fold(char32_t unit) {
    if (unit < 0x80) return char32_t(FoldAscii(char(unit)));
    if (unit < 0x800) return kTwoByteFolds[unit - 0x80].unit;
    if (IsStray(unit)) return unit;
    return FoldByTable(unit);
}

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
    // Each character that stands on its own begins a stretch that the
    // characters joining it (marks, parts of a Hangul syllable) belong to;
    // only a stretch with such characters goes the long way.
    char* end = out;
    std::size_t stretch = 0;
    char* stretchOut = out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (lead < 0x80) {
            stretch = pos;
            stretchOut = end;
            *end++ = FoldAscii(char(lead));
            ++pos;
            continue;
        }
        if (IsTwoBytes(text, pos)) {
            const TwoByteFold& fold = TwoByteFoldAt(text, pos);
            length = 2;
            if (fold.length != 0) {
                stretch = pos;
                stretchOut = end;
                std::memcpy(end, fold.bytes, 3);  // the buffer has room for all three
                end += fold.length;
                pos += 2;
                continue;
            }
        } else {
            char32_t unit;
            length = Next(text, pos, unit);
            if (!TakesTheLongWay(unit)) {
                stretch = pos;
                stretchOut = end;
                end += Encode(Fold(unit), end);
                pos += length;
                continue;
            }
        }
        std::size_t stop = pos + length;
        while (stop < text.size() && !StandsAt(text, stop, length)) stop += length;
        end = stretchOut + TheLongWay(text.substr(stretch, stop - stretch), stretchOut);
        pos = stop;
    }
    return std::size_t(end - out);
}

void AppendFolded(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + kFoldedMax(text.size()));
    out.resize(start + FoldInto(text, out.data() + start));
}

bool IsInvisible(char32_t unit) {
    if (unit < 0xAD) return false;
    const auto* end = std::end(kInvisibles);
    const auto* it =
        std::lower_bound(std::begin(kInvisibles), end, unit,
                         [](const CodeRange& range, char32_t u) { return range.to < u; });
    return it != end && it->from <= unit;
}

}  // namespace quarrow::utf8
