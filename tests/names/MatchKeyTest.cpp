// The form names are matched in: case folded, canonically composed, ё as е.
// Canonically equivalent texts come out alike, whichever way through the code
// they take, and each comes out as Qt's normalisation makes it.
#include "Utf8.h"

#include <gtest/gtest.h>

#include <QChar>
#include <QList>
#include <QString>

#include <random>
#include <string>
#include <vector>

namespace quarrow {
namespace {

// AppendFolded adds to the string it is given, so each key starts from an empty one. Equality of
// two keys is what counts as a match in the table below.
std::string Key(std::string_view text) {
    std::string key;
    utf8::AppendFolded(text, key);
    return key;
}

// QString holds UTF-16, so a character above U+FFFF goes in as two units, the high surrogate
// first: U+1D15E becomes D834 DD5E. The plain cast in the other branch would cut such a character
// to its low 16 bits.
void AppendUnit(char32_t unit, QString& text) {
    if (QChar::requiresSurrogates(unit)) {
        text += QChar(QChar::highSurrogate(unit));
        text += QChar(QChar::lowSurrogate(unit));
    } else {
        text += QChar(char16_t(unit));
    }
}

// Not by QString::fromUtf8 or fromUcs4, which drop a leading U+FEFF.
QString ToQString(std::string_view text) {
    QString units;
    // The position moves on by the number of bytes Next says it took, so the loop header has no
    // step of its own.
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t unit;
        pos += utf8::Next(text, pos, unit);
        AppendUnit(unit, units);
    }
    return units;
}

std::string ToUtf8(const QString& text) {
    std::string bytes;
    // toUcs4 joins surrogate pairs again before encoding. Going through the QString unit by unit
    // would encode the two halves separately.
    for (const uint unit : text.toUcs4()) utf8::Append(char32_t(unit), bytes);
    return bytes;
}

// The same, by Qt: decomposed, each character folded, decomposed again, the
// diaeresis of a Cyrillic е dropped, composed.
std::string QtKey(const std::string& text) {
    // Decomposing first lets the folding see the base letter apart from its marks: U+0401 becomes
    // U+0415 U+0308, and then only U+0415 needs folding.
    const QString decomposed = ToQString(text).normalized(QString::NormalizationForm_D);
    QString folded;
    for (const uint unit : decomposed.toUcs4()) {
        AppendUnit(QChar::toCaseFolded(char32_t(unit)), folded);
    }
    QString kept;
    // Folding can turn a mark into a letter, as it does U+0345 into U+03B9, so the order of marks
    // has to be settled again before the next step looks at neighbours.
    for (const uint unit : folded.normalized(QString::NormalizationForm_D).toUcs4()) {
        // The test is against the last character kept, so a diaeresis goes only directly after
        // U+0435, and a second one in a row goes too. After another mark it stays. The emptiness
        // check comes first because back() needs a character to return.
        if (unit == 0x0308 && !kept.isEmpty() && kept.back() == QChar(0x0435)) continue;
        AppendUnit(unit, kept);
    }
    // Composing comes last: done earlier, it would have hidden the diaeresis inside U+0451, where
    // the loop above does not look.
    return ToUtf8(kept.normalized(QString::NormalizationForm_C));
}

// Both names are UTF-8 bytes and may be malformed. With `same` false the two keys must differ,
// which catches folding that goes too far.
struct SameCase {
    const char* label;
    std::string a;
    std::string b;
    bool same;
};

class MatchKeyTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(MatchKeyTest, TakesEquivalentNamesAlike) {
    const SameCase& c = GetParam();
    EXPECT_EQ(Key(c.a) == Key(c.b), c.same) << Key(c.a) << " / " << Key(c.b);
}

// Two rows traced: U+0323 has a lower combining class than U+0301, so both orders of the marks end
// as U+1EB9 U+0301. U+D558 with the final U+11AB composes to U+D55C, four places on, as U+11AB is
// the fourth final consonant.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchKeyTest,
    ::testing::Values(SameCase{"ascii_case", "Report.TXT", "report.txt", true},
                      SameCase{"composed_and_decomposed", "caf\u00E9.txt", "cafe\u0301.txt", true},
                      SameCase{"decomposed_capital", "CAFE\u0301", "caf\u00E9", true},
                      SameCase{"marks_in_either_order", "e\u0323\u0301", "e\u0301\u0323", true},
                      SameCase{"marks_composed_either_way", "\u1EB9\u0301", "\u00E9\u0323", true},
                      SameCase{"angstrom_sign", "\u212B", "\u00E5", true},
                      SameCase{"ring_decomposed", "A\u030A", "\u00E5", true},
                      SameCase{"ohm_sign", "\u2126", "\u03C9", true},
                      SameCase{"hangul_from_its_parts", "\uD55C\uAE00",
                               "\u1112\u1161\u11AB\u1100\u1173\u11AF", true},
                      SameCase{"hangul_syllable_and_final", "\uD558\u11AB", "\uD55C", true},
                      SameCase{"greek_with_two_marks", "\u0390", "\u03B9\u0308\u0301", true},
                      SameCase{"greek_tonos_capital", "\u0386", "\u03AC", true},
                      SameCase{"yo_as_ye", "\u041E\u0442\u0447\u0451\u0442.TXT",
                               "\u043E\u0442\u0447\u0435\u0442.txt", true},
                      SameCase{"capital_yo", "\u0401", "\u0435", true},
                      SameCase{"yo_decomposed", "\u0435\u0308", "\u0435", true},
                      SameCase{"short_i_decomposed", "\u0439", "\u0438\u0306", true},
                      SameCase{"accent_is_no_letter", "\u00E9", "e", false},
                      SameCase{"short_i_is_not_i", "\u0439", "\u0438", false},
                      SameCase{"ukrainian_yi_is_not_i", "\u0457", "\u0456", false},
                      SameCase{"diaeresis_on_latin_e_stays", "\u00EB", "e", false},
                      SameCase{"mark_after_a_blank_stays", " \u0308", " ", false},
                      SameCase{"compatibility_forms_differ", "\uFB01", "fi", false},
                      SameCase{"invisible_stays", "zero\u200Bwidth", "zerowidth", false},
                      SameCase{"stray_bytes", "caf\xE9", "caf\xE9", true},
                      SameCase{"stray_is_no_letter", "caf\xE9", "caf\u00E9", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MatchKeyTest, EveryCharacterAloneAsQtNormalisesIt) {
    // Surrogates are skipped because they are not characters UTF-8 can encode. The category comes
    // from Qt's own tables, so the Qt in use decides which characters count as assigned.
    for (char32_t u = 1; u <= 0x10FFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const QChar::Category category = QChar::category(u);
        if (category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse) continue;
        std::string text;
        utf8::Append(u, text);
        ASSERT_EQ(Key(text), QtKey(text)) << "U+" << std::hex << unsigned(u);
    }
}

// Names made of the characters that interact: marks of several classes,
// letters they compose with, Hangul parts, ё, characters that expand, and
// plain ones around them. Each way through the code gives Qt's form.
TEST(MatchKeyTest, MixedNamesAsQtNormalisesThem) {
    // The pool holds sequences that meet across character borders. U+0435 followed by U+0344
    // decomposes to U+0435 U+0308 U+0301, loses the diaeresis and ends as U+0435 U+0301. U+0B47
    // and U+0B3E compose although neither is a reordered mark.
    const std::vector<char32_t> pool = {
        'a',    'E',    'e',    'I',    '.',    ' ',    0x00E9, 0x00C9, 0x0301,  0x0300,  0x0323,
        0x0308, 0x0345, 0x0344, 0x0306, 0x0435, 0x0415, 0x0451, 0x0401, 0x0438,  0x0439,  0x03B9,
        0x0399, 0x0390, 0x1F82, 0x1100, 0x1161, 0x11A8, 0xAC00, 0xD55C, 0x212B,  0x00C5,  0x0130,
        0x0F71, 0x0F72, 0x0F73, 0x0B47, 0x0B3E, 0x1E9E, 0x00DF, 0x4E2D, 0x1D15E, 0x1D165, 0x200B};
    // The seed is fixed and the standard defines this generator's output, so a failing name comes
    // up again on the next run.
    std::mt19937 random(35);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + int(random() % 8);
        for (int i = 0; i < length; ++i) utf8::Append(pool[random() % pool.size()], text);
        ASSERT_EQ(Key(text), QtKey(text)) << text;
        ASSERT_LE(Key(text).size(), utf8::kFoldedMax(text.size())) << text;
    }
}

// However much a text's characters expand, its form fits the room callers
// give it.
TEST(MatchKeyTest, FitsItsRoom) {
    // These grow when decomposed, some for good: U+0344 takes two bytes and ends as two marks of
    // two bytes each, U+1D160 goes from four bytes to twelve. U+0390 needs six bytes on the way
    // but composes back to two.
    for (const char* one : {"\u0344", "\u0F73", "\U0001D160", "\u0130", "\u0390", "\u1F82"}) {
        std::string text;
        for (int i = 0; i < 85; ++i) text += one;
        // The spare bytes past the bound are filled with '#', which none of the forms contains. A
        // form that runs over changes the first of them, and a small overrun still lands inside
        // the vector.
        std::vector<char> out(utf8::kFoldedMax(text.size()) + 64, '#');
        const std::size_t length = utf8::FoldInto(text, out.data());
        EXPECT_LE(length, utf8::kFoldedMax(text.size())) << one;
        EXPECT_EQ(out[utf8::kFoldedMax(text.size())], '#') << one;
        EXPECT_EQ(std::string(out.data(), length), QtKey(text)) << one;
    }
}

}  // namespace
}  // namespace quarrow
