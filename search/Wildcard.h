#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarrow {

// A name pattern as the folder enumeration applies it: "*" matches any run of
// characters, "?" exactly one character, every other character only itself,
// letters without regard to case across Unicode. "*.*" matches every name.
// Pattern and name are compared in one form (utf8::FoldInto): a letter saved
// decomposed, with its accent as a mark of its own, is the same character as
// the composed one, and ё matches е. Text is UTF-8; a byte that does not
// belong to a valid sequence counts as one character of its own, equal only
// to the same byte.
class Wildcard {
public:
    explicit Wildcard(std::string_view pattern);

    bool Matches(std::string_view name) const;
    // The same for a name already case-folded (utf8::AppendFolded), which is
    // how folder listings keep it.
    bool MatchesFolded(std::string_view folded) const;
    // Every name matches ("*.*" or "*").
    bool MatchesAll() const { return matchAll_; }

private:
    std::vector<char32_t> units_;  // characters in that form, with the two wildcards marked
    std::string inner_;            // for "*text*" without wildcards: the text in that form
    bool matchAll_ = false;
    bool substring_ = false;
};

}  // namespace quarrow
