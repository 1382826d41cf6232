#include "Wildcard.h"

#include <array>

#include "Utf8.h"

namespace quarrow {

namespace {

// Both markers lie above U+10FFFF, so no decoded unit equals them. kAny must stay the smaller one,
// as the constructor tells wildcards by comparing with it.
constexpr char32_t kStar = 0xFFFFFFFF;
constexpr char32_t kAny = 0xFFFFFFFE;

// Greedy match with one backtracking point: on a mismatch, the last star
// takes one more character.
template <class UnitAt>
bool Glob(const std::vector<char32_t>& pattern, std::size_t count, UnitAt unitAt) {
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < count) {
        if (p < pattern.size() && pattern[p] == kStar) {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == kAny || pattern[p] == unitAt(n))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // For "*ab" against "aab", the second "a" fails against "b", so the star takes the
            // first "a" and matching resumes at the second. Earlier stars need no retry, since the
            // last one can take up whatever they would.
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == kStar) ++p;
    return p == pattern.size();
}

}  // namespace

Wildcard::Wildcard(std::string_view pattern) : matchAll_(pattern == "*.*") {
    // In the form names are matched in; "*" and "?" come through it as they are.
    std::string folded;
    utf8::AppendFolded(pattern, folded);
    bool valid = true;
    for (std::size_t pos = 0; pos < folded.size();) {
        char32_t unit;
        pos += utf8::Next(folded, pos, unit);
        valid = valid && !utf8::IsStray(unit);
        if (unit == U'*') {
            if (units_.empty() || units_.back() != kStar) units_.push_back(kStar);
        } else if (unit == U'?') {
            units_.push_back(kAny);
        } else {
            units_.push_back(unit);
        }
    }
    matchAll_ = matchAll_ || (units_.size() == 1 && units_.front() == kStar);
    // Byte search finds whole characters only when the text is valid UTF-8.
    if (valid && units_.size() >= 2 && units_.front() == kStar && units_.back() == kStar) {
        substring_ = true;
        for (std::size_t i = 1; substring_ && i + 1 < units_.size(); ++i) {
            substring_ = units_[i] < kAny;
            utf8::Append(units_[i], inner_);
        }
    }
}

bool Wildcard::Matches(std::string_view name) const {
    std::string folded;
    utf8::AppendFolded(name, folded);
    return MatchesFolded(folded);
}

// `folded` must already be folded: a capital letter left in it would not equal the pattern's small
// one.
bool Wildcard::MatchesFolded(std::string_view folded) const {
    if (matchAll_) return true;
    if (substring_) return folded.find(inner_) != std::string_view::npos;
    if (utf8::IsAscii(folded)) {
        return Glob(units_, folded.size(), [folded](std::size_t i) {
            return char32_t(static_cast<unsigned char>(folded[i]));
        });
    }
    // A name's bytes bound its characters; file names stay within the array.
    std::array<char32_t, 256> small;
    std::vector<char32_t> large;
    char32_t* units = small.data();
    if (folded.size() > small.size()) {
        large.resize(folded.size());
        units = large.data();
    }
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < folded.size(); ++count) {
        pos += utf8::Next(folded, pos, units[count]);
    }
    return Glob(units_, count, [units](std::size_t i) { return units[i]; });
}

}  // namespace quarrow
