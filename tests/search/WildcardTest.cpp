/*
 * Checks wildcard matching from tables of cases: each row holds a pattern, a name and the expected
 * answer, and a single parameterised test builds a Wildcard from the pattern and asks it about the
 * name. The tables are grouped by the rule they pin down, and a new rule needs only new rows, not
 * a new test body. Rows share no state, so each one runs and fails on its own, in whatever order.
 */
#include "Wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace quarrow {
namespace {

// Stays an aggregate so that the tables can brace-initialise it in the order pattern, name,
// expected answer.
struct MatchCase {
    std::string pattern;
    std::string name;
    bool matches;
};

// Without a name generator, a case is known by its table and its position there, counted from 0,
// so a row inserted in the middle renumbers those after it.
class WildcardTest : public ::testing::TestWithParam<MatchCase> {};

// The pattern must account for the name from its first character to its last: "a*b" fails on "abx"
// because the x is left over.
TEST_P(WildcardTest, MatchesWholeName) {
    const auto& c = GetParam();
    // The comparison alone would report only two booleans, so the message adds the strings.
    EXPECT_EQ(Wildcard(c.pattern).Matches(c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

// Patterns as the walk makes them: "*" + name part + "*" + extension.
INSTANTIATE_TEST_SUITE_P(
    NamePartAndExtension, WildcardTest,
    ::testing::Values(MatchCase{"*ab*txt", "abc.txt", true}, MatchCase{"*ab*txt", "abctxt", true},
                      MatchCase{"*ab*.txt", "abc.txt", true},
                      MatchCase{"*ab*.txt", "abctxt", false},
                      MatchCase{"*c.t*txt", "abc.txt", false}, MatchCase{"*a?c*", "abc.txt", true},
                      MatchCase{"*a?c*", "aXc", true}, MatchCase{"*a?c*", "ac", false},
                      MatchCase{"* *", "a b", true}, MatchCase{"* *", "ab", false},
                      MatchCase{"*ab*", "ab", true}, MatchCase{"*abc*", "xAbCx", true},
                      MatchCase{"a*b", "abx", false}, MatchCase{"a*b*c", "aXbYc", true},
                      MatchCase{"a*b*c", "acb", false}, MatchCase{"*a*a*a*", "aaa", true},
                      MatchCase{"*a*a*a*", "aa", false}, MatchCase{"", "", true},
                      MatchCase{"", "a", false}, MatchCase{"*", "", true},
                      MatchCase{"**ab**", "xaby", true}, MatchCase{"**ab**", "a*b", false}));

// "*.*" also takes names without a dot, such as "noext". That holds for the pattern as a whole: in
// "*.*x" the dot is literal again, so "a.x" matches and "ax" does not.
INSTANTIATE_TEST_SUITE_P(
    StarDotStar, WildcardTest,
    ::testing::Values(MatchCase{"*.*", "noext", true}, MatchCase{"*.*", ".", true},
                      MatchCase{"*.*", "..", true}, MatchCase{"*.*", "a.b", true},
                      MatchCase{"*.*x", "a.x", true}, MatchCase{"*.*x", "ax", false}));

// Brackets form no set, and a backslash does not escape the star after it: "*\\*" is star,
// backslash, star, so it finds the backslash in "a\\b".
INSTANTIATE_TEST_SUITE_P(
    OtherCharactersMatchThemselves, WildcardTest,
    ::testing::Values(MatchCase{"*[a]*", "a", false}, MatchCase{"*[a]*", "x[a]", true},
                      MatchCase{"*\\*", "a\\b", true}, MatchCase{"*\\*", "ab", false},
                      MatchCase{"*^$.+*", "x^$.+", true}, MatchCase{"*.*x*", "a.bx", true},
                      MatchCase{"*.*x*", "abx", false}));

// "?" takes one character, not one byte: "€" has three bytes in UTF-8 and "😀" four, yet each fits
// a single "?". Case is ignored beyond ASCII too, including the final sigma "ς" against "Σ" and
// the Kelvin sign U+212A against "k".
INSTANTIATE_TEST_SUITE_P(
    Unicode, WildcardTest,
    ::testing::Values(MatchCase{"*отчёт*doc", "ОТЧЁТ.DOC", true},
                      MatchCase{"*ОТЧЁТ*", "отчёт", true}, MatchCase{"*а?в*", "абв", true},
                      MatchCase{"*а?в*", "ав", false}, MatchCase{"*а?в*", "абгв", false},
                      MatchCase{"??", "бв", true}, MatchCase{"?", "бв", false},
                      MatchCase{"?", "€", true}, MatchCase{"?", "😀", true},
                      MatchCase{"*É*", "café", true}, MatchCase{"*ΣΊΣΥΦΟΣ*", "σίσυφος", true},
                      MatchCase{"*k*", "\u212A", true}));

// Names saved decomposed match what is typed composed and the other way round,
// a character with its marks counting as one; ё matches е.
INSTANTIATE_TEST_SUITE_P(
    CanonicallyEquivalent, WildcardTest,
    ::testing::Values(MatchCase{"*café*", "cafe\u0301.txt", true},
                      MatchCase{"*cafe\u0301*", "Caf\u00E9.txt", true},
                      MatchCase{"*CAFÉ*txt", "cafe\u0301.TXT", true},
                      MatchCase{"caf?", "cafe\u0301", true}, MatchCase{"caf?", "caf\u00E9", true},
                      MatchCase{"*cafe*", "caf\u00E9", false},
                      MatchCase{"*cafe*", "cafe\u0301", false},
                      MatchCase{"*й*", "\u0438\u0306", true}, MatchCase{"*и*", "й", false},
                      MatchCase{"*한*", "\u1112\u1161\u11AB.txt", true},
                      MatchCase{"*отчет*", "Отчёт.TXT", true},
                      MatchCase{"*отчёт*", "ОТЧЕТ.txt", true}, MatchCase{"*Ёлка*", "елка", true},
                      MatchCase{"*отчет*", "\u041E\u0442\u0447\u0435\u0308\u0442", true},
                      MatchCase{"отч?т", "отчёт", true}, MatchCase{"*ë*", "e", false}));

// Bytes that are not UTF-8 are characters of their own, equal only to themselves.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, WildcardTest,
    ::testing::Values(MatchCase{"?", "\xff", true}, MatchCase{"??", "\xff", false},
                      MatchCase{"\xff", "\xff", true}, MatchCase{"\xff", "\xfe", false},
                      MatchCase{"a?b",
                                "a\xc3"
                                "b",
                                true},
                      MatchCase{"*\xd0*", "\xd0\x96", false}, MatchCase{"?", "\xc3\xa9", true},
                      MatchCase{"???", "\xe0\x80\x80", true},
                      MatchCase{"*lib*", "\xfflib\xfe", true}));

}  // namespace
}  // namespace quarrow
