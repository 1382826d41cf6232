/*
 * Supplies the starting contents that the load and save tests run over as parameterised cases,
 * from no file at all to lines of several MiB. StartingFiles builds the table, with Repeated
 * filling the long lines, and the label of each entry names its case in test names and messages.
 */
#pragma once

#include <QByteArray>

#include <optional>
#include <ostream>
#include <vector>

namespace quarrow::test {

// Settings files as a save may find them: each one the rewrite must copy
// byte for byte where it changes nothing.
struct StartingFile {
    // Must be unique in the table, since gtest refuses duplicate test names. Characters other than
    // letters and digits become underscores, so labels must differ in more than those.
    const char* label;
    std::optional<QByteArray> bytes;  // nullopt: no file yet
};

// gtest finds this by argument lookup; otherwise a failing case would be printed by its contents.
inline void PrintTo(const StartingFile& file, std::ostream* out) {
    *out << file.label;
}

inline QByteArray Repeated(const char* unit, int count) {
    return QByteArray(unit).repeated(count);
}

constexpr int kMiB = 1 << 20;

// The first piece of a long line ends after 129 reads of 8191 bytes.
constexpr int kFirstPiece = 129 * 8191;

// The split case counts exactly: "dir=" and kFirstPiece - 5 letters make kFirstPiece - 1 bytes, so
// the carriage return is the last byte of the first piece, number 1056639, and the line feed opens
// the next.
inline std::vector<StartingFile> StartingFiles() {
    return {
        {"missing", std::nullopt},
        {"empty", ""},
        {"garbage_bytes", QByteArray("\x01\x02\x00\xff\xfe[str]\x00name=x\xc3\n\x00", 17)},
        {"other_sections_around",
         "; mine\n[a]\nx=1\n\n[str]\nname=old\n; after the last key\n\n[b]\ny=2\n"},
        {"sections_in_another_order", "[bool]\nontop=1\n[zz]\n[Form1_poz]\nTop=5\n"},
        {"long_lines_over_a_MiB", "[str]\r\ndir=" + Repeated("a", 2 * kMiB) + "\r\n; " +
                                      Repeated("c", 2 * kMiB) +
                                      "\r\n[other]\r\nlong=" + Repeated("b", 2 * kMiB) + "\r\n"},
        {"long_last_line_without_end", "[bool]\nrecursive=0\n;" + Repeated("c", 2 * kMiB)},
        {"line_end_split_between_pieces",
         "[str]\ndir=" + Repeated("a", kFirstPiece - 5) + "\r\nname=x\r\n"},
        {"crlf", "[Form1_poz]\r\nLeft=1\r\nTop=2\r\n\r\n[str]\r\ndir=/x\r\n"},
        {"odd_case", "[STR]\nDIR=/old\nName=old\n[Bool]\nRECURSIVE=0\n[form1_POZ]\nwidth=9\n"},
        {"byte_order_mark", "\xEF\xBB\xBF[str]\nname=old\n"},
        {"byte_order_mark_alone", "\xEF\xBB\xBF"},
        {"last_line_without_end", "[str]\ndir=/x"},
        {"other_section_last_without_end", "[a]\nx=1"},
        {"comment_last_without_end", "[str]\nname=1\n; tail"},
        {"twice_the_same_section",
         "dir=before any section\n[str]\nname=1\n[bool]\n[str]\ndir=second\nname=2\n"},
        {"keys_twice", "[str]\nname=1\nname=2\n"},
        {"header_without_bracket", "[str\ndir=not in a section\n[str]\n"},
        {"quoted_and_blank_values", "[str]\n  name  =  \"old\"  \next='x'\n"},
    };
}

}  // namespace quarrow::test
