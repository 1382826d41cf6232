/*
 * Checks how raw name bytes become text, in two tables of cases. The first table takes bytes to
 * text and back, and asks for both the exact text and the original bytes, so malformed UTF-8 must
 * survive the trip too. The second goes one way only, to text meant for display, where characters
 * that would not show are spelled out. The cases share no state, and each is named by its label.
 */
#include "RawText.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace quarrow {
namespace {

using namespace std::string_view_literals;

// Takes the UTF-16 units as they stand, so a lone surrogate, which no valid UTF-8 literal could
// give, reaches the expected text. The length comes from the view, which keeps a NUL in the
// middle.
QString Units(std::u16string_view units) {
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

struct RawCase {
    const char* label;
    QByteArray raw;
    QString text;  // each byte outside valid UTF-8 as U+DC00 + byte
};

class RawTextTest : public ::testing::TestWithParam<RawCase> {};

// The way back starts from the text just produced, not from the expected one, so a failure in the
// first step can show up in both checks.
TEST_P(RawTextTest, BytesBecomeTextAndBackUnchanged) {
    const QString text = BytesToText(GetParam().raw);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(TextToBytes(text), GetParam().raw);
}

// C0 AF would decode to a slash in an overlong form, which UTF-8 forbids, so both bytes are
// escaped. The folder sign U+1F4C1 is the pair D83D DCC1, whose second half looks like the escape
// of byte C1; only the high surrogate before it tells them apart. The NUL row passes its length
// because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, RawTextTest,
    ::testing::Values(
        RawCase{"ascii", "/home/user/docs", QStringLiteral("/home/user/docs")},
        RawCase{"cyrillic", "/tmp/\xd0\x9f", QStringLiteral("/tmp/П")},
        RawCase{"four_byte", "/\xf0\x9f\x93\x81x", QStringLiteral("/📁x")},
        RawCase{"nul", QByteArray("a\0b", 3), Units(u"a\0b"sv)},
        RawCase{"latin1_byte", "caf\xe9", Units(u"caf\xdce9"sv)},
        RawCase{"truncated_at_end", "/\xd0", Units(u"/\xdcd0"sv)},
        RawCase{"overlong_slash", "/a\xc0\xaf", Units(u"/a\xdcc0\xdcaf"sv)},
        RawCase{"encoded_surrogate", "/\xed\xa0\x80", Units(u"/\xdced\xdca0\xdc80"sv)},
        RawCase{"escape_next_to_pair", "/\xf0\x9f\x93\x81\xff", Units(u"/\xd83d\xdcc1\xdcff"sv)},
        RawCase{"mark_at_start", "\xef\xbb\xbfx", Units(u"\xfeffx"sv)},
        RawCase{"mark_after_escaped_byte", "/srv/\xff\xef\xbb\xbfx",
                Units(u"/srv/\xdcff\xfeffx"sv)},
        RawCase{"mark_in_the_middle", "/a\xef\xbb\xbf/b", Units(u"/a\xfeff/b"sv)},
        RawCase{"marks_only", "\xef\xbb\xbf\xef\xbb\xbf", Units(u"\xfeff\xfeff"sv)},
        RawCase{"cut_mark", "\xef\xbb", Units(u"\xdcef\xdcbb"sv)}),
    [](const auto& info) { return std::string(info.param.label); });

struct ShownCase {
    const char* label;
    QByteArray raw;
    QString shown;
};

class VisibleTextTest : public ::testing::TestWithParam<ShownCase> {};

// Nothing that shows nothing is left out of sight: names that differ by such a
// character never look alike.
TEST_P(VisibleTextTest, ShowsWhatWouldNotShow) {
    EXPECT_EQ(VisibleText(GetParam().raw), GetParam().shown);
}

// A hidden character appears as its short name in ‹›, or as its code point where the row expects
// no name, as with U+2063. A newline, 0A, becomes the picture at U+2400 plus 0A, which is U+240A.
// U+0301 and U+0600 stay because they are drawn.
INSTANTIATE_TEST_SUITE_P(
    Table, VisibleTextTest,
    ::testing::Values(
        ShownCase{"plain", "report.txt", QStringLiteral("report.txt")},
        ShownCase{"cyrillic_and_accents", "Отчёт café", QStringLiteral("Отчёт café")},
        ShownCase{"decomposed_accent_stays", "cafe\xcc\x81", QStringLiteral("cafe\u0301")},
        ShownCase{"zero_width_space", "zero\u200Bwidth.txt", QStringLiteral("zero‹ZWSP›width.txt")},
        ShownCase{"right_to_left_mark", "a\u200Fb", QStringLiteral("a‹RLM›b")},
        ShownCase{"arabic_letter_mark", "a\u061Cb", QStringLiteral("a‹ALM›b")},
        ShownCase{"soft_hyphen", "in\u00ADvoice", QStringLiteral("in‹SHY›voice")},
        ShownCase{"byte_order_mark", "\uFEFFreport", QStringLiteral("‹BOM›report")},
        ShownCase{"joiners", "a\u200Cb\u200Dc\u2060d", QStringLiteral("a‹ZWNJ›b‹ZWJ›c‹WJ›d")},
        ShownCase{"invisible_operator", "x\u2063y", QStringLiteral("x‹U+2063›y")},
        ShownCase{"tag_character", "a\U000E0041", QStringLiteral("a‹U+E0041›")},
        ShownCase{"hangul_filler", "\u3164x", QStringLiteral("‹U+3164›x")},
        ShownCase{"override_keeps_its_name", "evil\u202Etxt.exe",
                  QStringLiteral("evil‹RLO›txt.exe")},
        ShownCase{"arabic_number_sign_is_drawn",
                  "\u0600"
                  "1",
                  QStringLiteral("\u0600"
                                 "1")},
        ShownCase{"control_as_its_picture", "a\nb", QStringLiteral("a\u240Ab")}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quarrow
