/*
 * Runs IniFile on real files in a scratch settings folder and checks both the values it reads and
 * the exact bytes it leaves. The parameterised tests share one course: put the starting bytes in
 * place, if there are any, make the call, then compare with what the table row expects. Comparing
 * bytes catches a write that reads back well but has disturbed other lines. The tables go from
 * short hand-written files through quoting and very long lines to links and unreadable contents.
 */
#include "IniFile.h"
#include "SettingsFolderFixture.h"
#include "SettingsPath.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace quarrow {
namespace {

using test::SettingsFolderFixture;

// The file in its settings folder, as the program finds and writes it.
class IniFileFolderTest : public SettingsFolderFixture {};

const QString kName = QStringLiteral("finder.INI");
// Passed as the default to tell a key that was not found from one with an empty value, which reads
// as "".
const QString kAbsent = QStringLiteral("<absent>");

// Hand-written lines: comments, blanks, quotes, odd case, a key before any
// section and a second section of the same name.
constexpr char kHandWritten[] =
    "orphan=top\n"
    "; a comment\n"
    "[Str]\n"
    "  Dir   =   /home/me  \n"
    "quoted=\"  in quotes  \"\n"
    "single='x'\n"
    "mixed=\"x'\n"
    "empty=\n"
    "eq=a=b\n"
    "just a line\n"
    "[ other ]\n"
    "dir=other\n"
    "[Раздел]\n"
    "Ключ=значение\n"
    "[str]\n"
    "late=ignored\n";

struct Lookup {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: the default
};

// Names match without regard to case, in Cyrillic too, and blanks inside a section's brackets do
// not count. The first section of a name is the one that is read, so "late" in the second [str] is
// not found. A value starts after the first equals sign, which makes "eq=a=b" read "a=b", and
// loses its quotes only when both ends have the same one.
constexpr Lookup kLookups[] = {
    {"str", "dir", "/home/me"},
    {"STR", "DIR", "/home/me"},
    {"str", "quoted", "  in quotes  "},
    {"str", "single", "x"},
    {"str", "mixed", "\"x'"},
    {"str", "empty", ""},
    {"str", "eq", "a=b"},
    {"str", "just a line", nullptr},
    {"str", "orphan", nullptr},
    {"str", "a comment", nullptr},
    {"other", "DIR", "other"},
    {"раздел", "ключ", "значение"},
    {"str", "late", nullptr},
    {"absent", "dir", nullptr},
};

struct Encoding {
    const char* label;
    const char* bom;
    const char* lineEnd;
};

class IniFileReadTest : public SettingsFolderFixture,
                        public ::testing::WithParamInterface<Encoding> {};

TEST_P(IniFileReadTest, FindsValuesInHandWrittenFile) {
    QByteArray text(kHandWritten);
    // The same lines and expectations serve all the encodings: the line end is swapped in here and
    // the mark put in front below, and neither may change an answer.
    text.replace("\n", GetParam().lineEnd);
    PutSettings(kName, GetParam().bom + text);
    const IniFile ini(kName);
    for (const Lookup& lookup : kLookups) {
        const QString got = ini.ReadString(QString::fromUtf8(lookup.section),
                                           QString::fromUtf8(lookup.key), kAbsent);
        EXPECT_EQ(got, lookup.expected ? QString::fromUtf8(lookup.expected) : kAbsent)
            << GetParam().label << ": [" << lookup.section << "] " << lookup.key;
    }
}

INSTANTIATE_TEST_SUITE_P(LineEndsAndMarks, IniFileReadTest,
                         ::testing::Values(Encoding{"LF", "", "\n"}, Encoding{"CRLF", "", "\r\n"},
                                           Encoding{"BOM LF", "\xEF\xBB\xBF", "\n"},
                                           Encoding{"BOM CRLF", "\xEF\xBB\xBF", "\r\n"}),
                         test::ByLabel());

struct WriteCase {
    const char* label;
    std::optional<QByteArray> before;  // nullopt: no file yet
    const char* section;
    const char* key;
    const char* value;
    QByteArray after;
    const char* reads = nullptr;  // what a read gives back, when not the value
};

class IniFileWriteTest : public SettingsFolderFixture,
                         public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniFileWriteTest, ChangesOnlyItsOwnKey) {
    const WriteCase& c = GetParam();
    if (c.before) PutSettings(kName, *c.before);
    IniFile ini(kName);
    ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                    QString::fromUtf8(c.value));
    // Compares the whole file, so a change to a comment, a blank line or another section fails
    // even though the key itself reads back correctly.
    EXPECT_EQ(Contents(PathOf(kName)), c.after);
    EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), kAbsent),
              QString::fromUtf8(c.reads ? c.reads : c.value));
}

// A new key goes under the section's last key, ahead of any comments or blank lines after it, or
// right under the header when there are no keys. A replaced line keeps the key's spelling but not
// the blanks around it: "  DIR = old  " becomes "DIR=x". A last line without an end gets one
// before anything is added. Each line break character in a value becomes one blank, so "\r\n"
// leaves two, and no part of a value can turn into a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, IniFileWriteTest,
    ::testing::Values(
        WriteCase{"new file", std::nullopt, "s", "k", "v", "[s]\nk=v\n"},
        WriteCase{"empty file", "", "s", "k", "v", "[s]\nk=v\n"},
        WriteCase{"empty value", std::nullopt, "s", "k", "", "[s]\nk=\n"},
        WriteCase{"replace keeps the rest", ";c\n[a]\nk=1\n\n[s]\n; note\nk=old\nz=2\n", "s", "k",
                  "new", ";c\n[a]\nk=1\n\n[s]\n; note\nk=new\nz=2\n"},
        WriteCase{"spelling kept", "[Str]\n  DIR = old  \n", "str", "dir", "x", "[Str]\nDIR=x\n"},
        WriteCase{"quoted value replaced", "[s]\nk=\"old\"\n", "s", "k", "v", "[s]\nk=v\n"},
        WriteCase{"after last key", "[s]\na=1\n; tail\n\n[t]\nb=2\n", "s", "c", "3",
                  "[s]\na=1\nc=3\n; tail\n\n[t]\nb=2\n"},
        WriteCase{"section without keys", "[s]\n; only\n[t]\n", "s", "k", "v",
                  "[s]\nk=v\n; only\n[t]\n"},
        WriteCase{"new section after unterminated line", "[a]\nx=1", "s", "k", "v",
                  "[a]\nx=1\n[s]\nk=v\n"},
        WriteCase{"new key after unterminated line", "[s]\na=1", "s", "k", "v", "[s]\na=1\nk=v\n"},
        WriteCase{"replaced line keeps CRLF", "[s]\r\nk=old\r\nz=1\r\n", "s", "k", "v",
                  "[s]\r\nk=v\r\nz=1\r\n"},
        WriteCase{"mark kept", "\xEF\xBB\xBF[s]\nk=old\n", "s", "k", "v", "\xEF\xBB\xBF[s]\nk=v\n"},
        WriteCase{"mark alone", "\xEF\xBB\xBF", "s", "k", "v", "\xEF\xBB\xBF[s]\nk=v\n"},
        WriteCase{"first of two sections", "[s]\na=1\n[t]\n[s]\nk=old\n", "s", "k", "v",
                  "[s]\na=1\nk=v\n[t]\n[s]\nk=old\n"},
        WriteCase{"key before any section", "k=top\n[s]\n", "s", "k", "v", "k=top\n[s]\nk=v\n"},
        WriteCase{"cyrillic", "[Раздел]\nКлюч=1\n", "раздел", "ключ", "Значение",
                  "[Раздел]\nКлюч=Значение\n"},
        WriteCase{"line breaks become blanks", std::nullopt, "s", "k", "a\nb=forged\r\nc",
                  "[s]\nk=a b=forged  c\n", "a b=forged  c"},
        WriteCase{"line breaks forge no key or section", std::nullopt, "s", "k", "x\ny=forged\r[t]",
                  "[s]\nk=x y=forged [t]\n", "x y=forged [t]"},
        WriteCase{"line break at the edge is a quoted blank", std::nullopt, "s", "k",
                  "/srv/dir\r\n", "[s]\nk=\"/srv/dir  \"\n", "/srv/dir  "},
        WriteCase{"replaced value is quoted too", "[s]\r\nk=old\r\nz=1\r\n", "s", "k", "'new'",
                  "[s]\r\nk=\"'new'\"\r\nz=1\r\n"},
        // QByteArray(const char*) would stop at the NUL: spell the size.
        WriteCase{"binary data kept byte for byte", QByteArray("\x01\x02\x00\xff\xfe", 5), "s", "k",
                  "v", QByteArray("\x01\x02\x00\xff\xfe", 5) + "\n[s]\nk=v\n"}));

struct QuotingCase {
    const char* label;
    QString value;
    // Raw bytes, so one character of the value can take several: the no-break space is c2 a0 here.
    // The lone surrogate dca0 in a value stands for the single byte a0.
    QByteArray line;  // as the file holds it
};

class IniFileQuotingTest : public SettingsFolderFixture,
                           public ::testing::WithParamInterface<QuotingCase> {};

// Checks the line as well as the value read, because quotes added without need would still read
// back correctly.
TEST_P(IniFileQuotingTest, ValueReadsBackExactly) {
    IniFile ini(kName);
    ini.WriteString("str", "dir", GetParam().value);
    EXPECT_EQ(Contents(PathOf(kName)), "[str]\n" + GetParam().line + "\n");
    EXPECT_EQ(ini.ReadString("str", "dir", kAbsent), GetParam().value);
}

// A value gets double quotes when reading it bare would change it: it has a blank at either end,
// or starts and ends with the same quote. Reading takes off just one pair, so the stored
// ""quoted"" gives back "quoted" with its own quotes. A lone quote or two different ones are no
// pair and stay bare. The no-break and ideographic spaces count as blanks, U+FEFF does not.
INSTANTIATE_TEST_SUITE_P(
    Values, IniFileQuotingTest,
    ::testing::Values(QuotingCase{"ordinary", "/srv/dir", "dir=/srv/dir"},
                      QuotingCase{"empty", "", "dir="},
                      QuotingCase{"trailing_blank", "/srv/dir ", "dir=\"/srv/dir \""},
                      QuotingCase{"leading_blank", " /srv", "dir=\" /srv\""},
                      QuotingCase{"leading_tab", "\t/x", "dir=\"\t/x\""},
                      QuotingCase{"blanks_only", "   ", "dir=\"   \""},
                      QuotingCase{"trailing_no_break_space", QStringLiteral("/srv/dir\u00a0"),
                                  "dir=\"/srv/dir\xc2\xa0\""},
                      QuotingCase{"leading_ideographic_space", QStringLiteral("\u3000x"),
                                  "dir=\"\xe3\x80\x80x\""},
                      QuotingCase{"double_quoted", "\"quoted\"", "dir=\"\"quoted\"\""},
                      QuotingCase{"single_quoted", "'single'", "dir=\"'single'\""},
                      QuotingCase{"two_double_quotes", "\"\"", "dir=\"\"\"\""},
                      QuotingCase{"quoted_blanks_inside", "\" a \"", "dir=\"\" a \"\""},
                      QuotingCase{"lone_double_quote", "\"", "dir=\""},
                      QuotingCase{"lone_single_quote", "'", "dir='"},
                      QuotingCase{"mixed_quotes", "'a\"", "dir='a\""},
                      QuotingCase{"inner_quotes", "a\"b\"", "dir=a\"b\""},
                      QuotingCase{"opening_quote_only", "\"a", "dir=\"a"},
                      QuotingCase{"mark_at_the_edges", QStringLiteral("\ufeff/x\ufeff"),
                                  "dir=\xef\xbb\xbf/x\xef\xbb\xbf"},
                      // Bytes outside UTF-8 are no blanks, even where a code page has them
                      // as no-break spaces.
                      QuotingCase{"escaped_byte_at_the_end",
                                  QStringLiteral("/x") + QChar(char16_t(0xdca0)), "dir=/x\xa0"}),
    test::ByLabel());

struct LongValue {
    const char* label;
    QString unit;
    // Counted in code points, not in bytes or QChars: 2047 of "😀" are 4094 QChars.
    QString first2047;
};

class IniFileLongValueTest : public SettingsFolderFixture,
                             public ::testing::WithParamInterface<LongValue> {};

TEST_P(IniFileLongValueTest, ReadsTheFirst2047Characters) {
    // 3000 repeats pass the limit whatever the unit is.
    const QString stored = GetParam().unit.repeated(3000);
    IniFile ini(kName);
    ini.WriteString("str", "dir", stored);
    EXPECT_EQ(ini.ReadString("str", "dir", kAbsent), GetParam().first2047);
}

// In "mixed", 682 repeats of three characters make 2046, and one more "a" fills the limit. In
// "blank_edged", 683 repeats make 2049, so the last two are cut off.
INSTANTIATE_TEST_SUITE_P(
    Characters, IniFileLongValueTest,
    ::testing::Values(LongValue{"latin", "a", QString(2047, u'a')},
                      LongValue{"cyrillic", "ж", QString(2047, u'ж')},
                      LongValue{"beyond_16_bits", "😀", QStringLiteral("😀").repeated(2047)},
                      LongValue{"mixed", "aж😀", QStringLiteral("aж😀").repeated(682) + "a"},
                      // The quotes that keep the blanks are not part of the value.
                      LongValue{"blank_edged", " a ",
                                QStringLiteral(" a ").repeated(683).left(2047)}),
    test::ByLabel());

// The count is of units, not bytes: a MiB of "ж" takes two MiB in the file.
QByteArray Repeated(const char* unit, int count) {
    return QByteArray(unit).repeated(count);
}

constexpr int kMiB = 1 << 20;

struct LongLineCase {
    const char* label;
    // Includes the outer blanks and quotes that reading takes off.
    QByteArray value;  // as the line holds it after "k="
    QString first2047;
};

class IniFileLongLineTest : public SettingsFolderFixture,
                            public ::testing::WithParamInterface<LongLineCase> {};

// A hand-edited line of several MiB is read in pieces, never whole, and yet
// reads as a short line would: trimmed and unquoted at its true ends.
TEST_P(IniFileLongLineTest, ReadsTheFirst2047CharactersOfTheValue) {
    PutSettings(kName, "[s]\r\nk=" + GetParam().value + "\r\nz=after\r\n");
    const IniFile ini(kName);
    EXPECT_EQ(ini.ReadString("s", "k", kAbsent), GetParam().first2047);
    // The key after the long line shows that the reader finds the true end of that line and does
    // not take a piece of it for a line of its own.
    EXPECT_EQ(ini.ReadString("s", "z", kAbsent), QStringLiteral("after"));
}

// The limit applies after trimming and unquoting. "quoted" therefore gives its inner blank and
// 2046 letters, while an opening quote without a partner is itself one of the 2047. In
// "blanks_inside" the blanks belong to the value only because a "c" follows 2 MiB later, so they
// may not be dropped as trailing ones before the end of the line is known.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniFileLongLineTest,
    ::testing::Values(
        LongLineCase{"plain", Repeated("a", 2 * kMiB), QString(2047, u'a')},
        LongLineCase{"blanks_at_both_ends", "  " + Repeated("a", 2 * kMiB) + " \t ",
                     QString(2047, u'a')},
        LongLineCase{"quoted", "\" " + Repeated("a", 2 * kMiB) + " \"", " " + QString(2046, u'a')},
        LongLineCase{"opening_quote_only", "'" + Repeated("a", 2 * kMiB),
                     "'" + QString(2046, u'a')},
        LongLineCase{"blanks_inside", "ab" + Repeated(" ", 2 * kMiB) + "c",
                     "ab" + QString(2045, u' ')},
        LongLineCase{"text_after_the_blanks", Repeated(" ", 2 * kMiB) + "x", QStringLiteral("x")},
        LongLineCase{"four_byte_characters_after_a_MiB_of_blanks",
                     Repeated(" ", kMiB) + Repeated("\xf0\x9f\x98\x80", kMiB),
                     QStringLiteral("😀").repeated(2047)},
        LongLineCase{"cyrillic_quoted", "\"" + Repeated("ж", kMiB) + "\"", QString(2047, u'ж')}),
    test::ByLabel());

struct LongRewriteCase {
    const char* label;
    QByteArray before;
    QByteArray after;  // once "[s] k" is written as "new"
};

class IniFileLongRewriteTest : public SettingsFolderFixture,
                               public ::testing::WithParamInterface<LongRewriteCase> {};

// The write sees a long line as the read does: a long "k" line is the key
// it replaces, and every other long line is copied whole, where it stood.
TEST_P(IniFileLongRewriteTest, ReplacesOrKeepsLongLines) {
    PutSettings(kName, GetParam().before);
    IniFile ini(kName);
    ini.WriteString("s", "k", "new");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, which can be megabytes
    // long, on a failure.
    EXPECT_TRUE(Contents(PathOf(kName)) == GetParam().after) << "the file differs";
    EXPECT_EQ(ini.ReadString("s", "k", kAbsent), QStringLiteral("new"));
}

// A header followed by 2 MiB of other text still opens its section, so "k" goes right below that
// line and not into a second [s]. The replaced last line gains the line end it lacked.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniFileLongRewriteTest,
    ::testing::Values(
        LongRewriteCase{"long_key_replaced", "[s]\r\nk=" + Repeated("a", 2 * kMiB) + "\r\nz=1\r\n",
                        "[s]\r\nk=new\r\nz=1\r\n"},
        LongRewriteCase{"long_last_line_replaced", "[s]\nk=" + Repeated("a", 2 * kMiB),
                        "[s]\nk=new\n"},
        LongRewriteCase{"other_long_key_kept", "[s]\ny=" + Repeated("a", 2 * kMiB) + "\n",
                        "[s]\ny=" + Repeated("a", 2 * kMiB) + "\nk=new\n"},
        LongRewriteCase{"long_section_line_kept", "[s]" + Repeated("a", 2 * kMiB) + "\n[t]\n",
                        "[s]" + Repeated("a", 2 * kMiB) + "\nk=new\n[t]\n"}),
    test::ByLabel());

// The settings file is named after the executable alone: its folder and the ".exe" are dropped, so
// the first two paths both lead to finder.INI, and finder2 gets a file of its own.
TEST_F(IniFileFolderTest, TwoExecutableNamesKeepTwoFiles) {
    IniFile first(SettingsFileName("/opt/a/finder.exe"));
    IniFile sameName(SettingsFileName("/srv/b/finder"));
    IniFile other(SettingsFileName("/opt/a/finder2.exe"));
    first.WriteString("str", "dir", "/one");
    // The value written through one object is seen by another on the same file, so a read may not
    // rest on contents an object remembers from before.
    EXPECT_EQ(sameName.ReadString("str", "dir", kAbsent), QStringLiteral("/one"));
    EXPECT_EQ(other.ReadString("str", "dir", kAbsent), kAbsent);
    other.WriteString("str", "dir", "/two");
    EXPECT_EQ(first.ReadString("str", "dir", kAbsent), QStringLiteral("/one"));
    // The filter passes over files with a longer ending, such as finder.INI.lock.
    EXPECT_EQ(QDir(Folder()).entryList({"*.INI"}, QDir::Files, QDir::Name),
              QStringList({"finder.INI", "finder2.INI"}));
}

TEST_F(IniFileFolderTest, FirstWriteCreatesPrivateFolder) {
    // None of these three levels exists yet, so the write has to make them all, and each one must
    // be open to its owner alone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Scratch() + "/deep/er/config"));
    IniFile ini(kName);
    ini.WriteString("s", "k", "v");
    for (const char* folder : {"/deep", "/deep/er", "/deep/er/config"}) {
        // The mask is hexadecimal because Qt keeps owner, user, group and other in one hex digit
        // each. The user bits describe the current user, who owns these folders, so they are set
        // along with the owner's.
        EXPECT_EQ(QFileInfo(Scratch() + folder).permissions() & 0x7777,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)
            << folder;
    }
    EXPECT_EQ(ini.ReadString("s", "k", kAbsent), QStringLiteral("v"));
}

TEST_F(IniFileFolderTest, WriteKeepsPermissionBits) {
    PutSettings(kName, "[s]\nk=old\n");
    // The group's read bit is what matters here: a replacement file made private and put in place
    // as it is would lose it.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(PathOf(kName), mode));
    IniFile ini(kName);
    ini.WriteString("s", "k", "new");
    EXPECT_EQ(QFileInfo(PathOf(kName)).permissions(), mode);
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=new\n"));
}

struct LinkCase {
    const char* label;
    // The absolute text starts with a slash and lacks the scratch folder, which is known only when
    // the test runs.
    const char* linkText;  // relative to the settings folder, or absolute under the scratch
    bool targetExists;
};

class IniFileLinkTest : public SettingsFolderFixture,
                        public ::testing::WithParamInterface<LinkCase> {};

TEST_P(IniFileLinkTest, WritesThroughSymbolicLink) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(QDir().mkpath(Scratch() + "/elsewhere"));
    const QString target = Scratch() + "/elsewhere/real.INI";
    // Without this file the link dangles, and the write has to make the target where the link
    // points.
    if (GetParam().targetExists) Put(target, "; kept\n[s]\nk=old\n");
    QString linkText = QString::fromUtf8(GetParam().linkText);
    // Puts the scratch folder in front, so the link stays absolute but leads inside the test's own
    // tree.
    if (linkText.startsWith(u'/')) linkText.prepend(Scratch());
    ASSERT_TRUE(QFile::link(linkText, PathOf(kName)));

    IniFile ini(kName);
    ini.WriteString("s", "k", "new");

    // Renaming a new file over the link's own path would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(QFileInfo(PathOf(kName)).isSymLink());
    EXPECT_EQ(Contents(target), GetParam().targetExists ? QByteArray("; kept\n[s]\nk=new\n")
                                                        : QByteArray("[s]\nk=new\n"));
    EXPECT_EQ(ini.ReadString("s", "k", kAbsent), QStringLiteral("new"));
}

INSTANTIATE_TEST_SUITE_P(Table, IniFileLinkTest,
                         ::testing::Values(LinkCase{"relative", "../elsewhere/real.INI", true},
                                           LinkCase{"absolute", "/elsewhere/real.INI", true},
                                           LinkCase{"dangling", "../elsewhere/real.INI", false}),
                         test::ByLabel());

struct UnreadableCase {
    const char* label;
    QByteArray contents;
};

class IniFileUnreadableTest : public SettingsFolderFixture,
                              public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(IniFileUnreadableTest, ReadsGiveDefaults) {
    PutSettings(kName, GetParam().contents);
    const IniFile ini(kName);
    EXPECT_EQ(ini.ReadString("s", "k", kAbsent), kAbsent);
    // 17 and true differ from the 0 and false that a failed conversion might give, so they can
    // only be the defaults passed in.
    EXPECT_EQ(ini.ReadInteger("s", "n", 17), 17);
    EXPECT_TRUE(ini.ReadBool("s", "b", true));
}

// The first row spells its size because its text holds NUL bytes. In "one huge line" the "k=v"
// stands on the header's line and is therefore no key. In the last row the key comes after 2 MiB
// of blanks and is not found, although as many blanks after "k=" are simply trimmed from a value.
INSTANTIATE_TEST_SUITE_P(
    Table, IniFileUnreadableTest,
    ::testing::Values(UnreadableCase{"binary", QByteArray("\0\x01[s]\0k=v\xff", 10)},
                      UnreadableCase{"invalid utf-8 names", "[\xff\xfe]\nk\xc3=v\n"},
                      UnreadableCase{"only separators", "\n\r\n\r\r==\n[]\n="},
                      UnreadableCase{"one huge line", "[s] k=v " + QByteArray(2 << 20, 'x')},
                      UnreadableCase{"key inside a huge line",
                                     "[s]\n" + QByteArray(2 << 20, ' ') + "k=v\n"}));

// A line of 2 MiB ahead of the section may neither hide what follows nor be cut: the write changes
// "k" and copies the long line byte for byte.
TEST_F(IniFileFolderTest, KeyAfterHugeLineStillFound) {
    PutSettings(kName, QByteArray(2 << 20, 'x') + "\n[s]\nk=v\n");
    IniFile ini(kName);
    EXPECT_EQ(ini.ReadString("s", "k", kAbsent), QStringLiteral("v"));
    ini.WriteString("s", "k", "w");
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray(2 << 20, 'x') + "\n[s]\nk=w\n");
}

TEST_F(IniFileFolderTest, NoRegularFileReadsAsDefault) {
    ASSERT_TRUE(QDir().mkpath(PathOf("folder.INI")));
    // Opening a named pipe for reading would wait for a writer forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("pipe.INI")).constData(), 0600), 0);
    // Both names exist in the settings folder, so checking for existence alone would not turn them
    // away.
    for (const char* name : {"folder.INI", "pipe.INI"}) {
        const IniFile ini(QString::fromUtf8(name));
        EXPECT_EQ(ini.ReadString("s", "k", kAbsent), kAbsent) << name;
    }
}

}  // namespace
}  // namespace quarrow
