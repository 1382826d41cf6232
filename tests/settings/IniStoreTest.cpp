/*
 * Runs the functions that load and save the form position and single settings against real files
 * in the fixture's folder. Tests place a file or let the functions write one, then compare exact
 * bytes, returned values and the access log of a FakeForm. That log also proves order: loading
 * reads and assigns one value at a time, and saving stops at the first failed write.
 */
#include "FakeForm.h"
#include "IniFileError.h"
#include "IniStore.h"
#include "RawText.h"
#include "SettingsFolderFixture.h"
#include "SettingsPath.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <string>
#include <vector>

namespace quarrow {
namespace {

using test::FakeForm;
using test::Loaded;
using test::Log;
using test::SettingsFolderFixture;

// The functions under test take no file name, so the tests derive it from the running executable
// to find the same file.
QString OwnFileName() {
    return SettingsFileName(RunningExecutablePath());
}

using IniStoreTest = SettingsFolderFixture;

// The form starts with sevens, which match none of the defaults, so the logged values must come
// from the load.
TEST_F(IniStoreTest, EverySettingTakesItsDefaultWithoutFile) {
    FakeForm form(7, 7, 7, 7);
    LoadFormPosition(form);
    EXPECT_EQ(form.log, Loaded(0, 0, 400, 300));
    EXPECT_EQ(ReadIniString("str", "dir", "c:\\"), QStringLiteral("c:\\"));
    EXPECT_EQ(ReadIniString("str", "name", ""), QString());
    EXPECT_EQ(ReadIniString("str", "ext", ""), QString());
    EXPECT_TRUE(ReadIniBool("bool", "recursive", true));
    EXPECT_FALSE(ReadIniBool("bool", "ontop", false));
    EXPECT_FALSE(QFileInfo::exists(Folder())) << "a read created the settings folder";
}

// An empty stored string counts as a value and replaces the default, while an empty number or
// boolean cannot be converted and gives the default.
TEST_F(IniStoreTest, EmptyStoredValues) {
    PutSettings(OwnFileName(),
                "[Form1_poz]\nLeft=\nTop=\nWidth=\nHeight=\n"
                "[str]\ndir=\n[bool]\nrecursive=\nontop=\n");
    FakeForm form(7, 7, 7, 7);
    LoadFormPosition(form);
    EXPECT_EQ(form.log, Loaded(0, 0, 400, 300));
    EXPECT_EQ(ReadIniString("str", "dir", "c:\\"), QString());
    EXPECT_TRUE(ReadIniBool("bool", "recursive", true));
    EXPECT_FALSE(ReadIniBool("bool", "ontop", false));
}

// The key must be written even for an empty value; if it were left out, the next read would return
// the default folder.
TEST_F(IniStoreTest, EmptyFolderFieldSurvivesARun) {
    WriteIniString("str", "dir", "");
    EXPECT_EQ(Contents(PathOf(OwnFileName())), QByteArray("[str]\ndir=\n"));
    EXPECT_EQ(ReadIniString("str", "dir", "c:\\"), QString());
}

// A folder whose name is not valid UTF-8 comes to the settings as escaped
// bytes; it must reach the file as those bytes and come back unchanged.
struct RawFolderCase {
    const char* label;
    QByteArray raw;
    // Differs from raw only where quotes are needed: blanks around an unquoted value are lost on
    // reading, so a trailing one must be enclosed.
    QByteArray stored;  // the value as the file holds it
};

class RawFolderTest : public SettingsFolderFixture,
                      public ::testing::WithParamInterface<RawFolderCase> {};

// Checks the file as bytes before reading back, so that two matching conversion errors in writing
// and reading cannot cancel out.
TEST_P(RawFolderTest, SurvivesARun) {
    const QString folder = BytesToText(GetParam().raw);
    WriteIniString("str", "dir", folder);
    EXPECT_EQ(Contents(PathOf(OwnFileName())), "[str]\ndir=" + GetParam().stored + "\n");
    EXPECT_EQ(ReadIniString("str", "dir", "c:\\"), folder);
    EXPECT_EQ(TextToBytes(ReadIniString("str", "dir", "c:\\")), GetParam().raw);
}

// In the first row \xe9 and \xff are invalid as UTF-8 while \xd0\x9f is a valid pair, so both
// kinds must survive side by side. In the second, a byte order mark at the start of a value must
// be kept as data.
INSTANTIATE_TEST_SUITE_P(
    Table, RawFolderTest,
    ::testing::Values(RawFolderCase{"latin1_and_stray_bytes", "/tmp/caf\xe9/\xff\xd0\x9f",
                                    "/tmp/caf\xe9/\xff\xd0\x9f"},
                      RawFolderCase{"mark_first", "\xef\xbb\xbf/srv", "\xef\xbb\xbf/srv"},
                      RawFolderCase{"stray_byte_and_trailing_blank", "/tmp/caf\xe9 ",
                                    "\"/tmp/caf\xe9 \""}),
    test::ByLabel());

struct BoolCase {
    const char* stored;
    bool defaultValue;
    bool expected;
};

class ReadIniBoolTest : public SettingsFolderFixture,
                        public ::testing::WithParamInterface<BoolCase> {};

TEST_P(ReadIniBoolTest, ReadsStoredText) {
    PutSettings(OwnFileName(), QByteArray("[bool]\nb=") + GetParam().stored + "\n");
    EXPECT_EQ(ReadIniBool("bool", "b", GetParam().defaultValue), GetParam().expected)
        << "stored text: \"" << GetParam().stored << "\"";
}

// The text is read as an integer and any non-zero number is true, so 2 and -1 give true. The word
// True is not a number and gives whichever default was passed. Outer blanks and enclosing quotes
// are removed first.
INSTANTIATE_TEST_SUITE_P(Table, ReadIniBoolTest,
                         ::testing::Values(BoolCase{"1", false, true}, BoolCase{"2", false, true},
                                           BoolCase{"-1", false, true}, BoolCase{"0", true, false},
                                           BoolCase{"True", true, true},
                                           BoolCase{"True", false, false}, BoolCase{"", true, true},
                                           BoolCase{"", false, false}, BoolCase{"$0", true, false},
                                           BoolCase{"0x10", false, true},
                                           BoolCase{"  1  ", false, true},
                                           BoolCase{"\"0\"", true, false}));

struct WidthCase {
    const char* stored;
    int expected;
};

class LoadWidthTest : public SettingsFolderFixture,
                      public ::testing::WithParamInterface<WidthCase> {};

// Only Width is stored, so the other three values must be their defaults. Text such as 4.5 gives
// the default width 400, not 4.
TEST_P(LoadWidthTest, ConvertsStoredInteger) {
    PutSettings(OwnFileName(), QByteArray("[Form1_poz]\nWidth=") + GetParam().stored + "\n");
    FakeForm form(7, 7, 7, 7);
    LoadFormPosition(form);
    EXPECT_EQ(form.log, Loaded(0, 0, GetParam().expected, 300))
        << "stored text: \"" << GetParam().stored << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, LoadWidthTest,
                         ::testing::Values(WidthCase{"0x190", 400}, WidthCase{"$190", 400},
                                           WidthCase{"x190", 400}, WidthCase{"-4", -4},
                                           WidthCase{"400px", 400}, WidthCase{"4.5", 400},
                                           WidthCase{"2147483648", 400}, WidthCase{"$FFFFFFFF", -1},
                                           WidthCase{"000640", 640}));

// Sections and keys appear in the order of their first write, so reordering these calls changes
// the expected bytes. Booleans are stored as 1 and 0.
TEST_F(IniStoreTest, CloseSequenceWritesSampleFile) {
    SaveFormPosition(FakeForm(0, 0, 400, 300));
    WriteIniString("str", "dir", "c:\\");
    WriteIniString("str", "name", "report");
    WriteIniString("str", "ext", "doc");
    WriteIniBool("bool", "recursive", true);
    WriteIniBool("bool", "ontop", false);

    // The lock file stays after a successful save. Hidden entries are listed too, so a leftover
    // temporary file would fail the comparison.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({OwnFileName(), OwnFileName() + ".lock"}));
    EXPECT_EQ(Contents(PathOf(OwnFileName())),
              QByteArray("[Form1_poz]\nLeft=0\nTop=0\nWidth=400\nHeight=300\n"
                         "[str]\ndir=c:\\\nname=report\next=doc\n"
                         "[bool]\nrecursive=1\nontop=0\n"));
}

// Writing an existing key changes its line and keeps its position, with no second copy of the key
// or section. The negative Left and the non-ASCII name must also come back unchanged.
TEST_F(IniStoreTest, SecondCloseReplacesValuesInPlace) {
    SaveFormPosition(FakeForm(0, 0, 400, 300));
    WriteIniString("str", "name", "report");
    SaveFormPosition(FakeForm(-1920, 5, 1024, 768));
    WriteIniString("str", "name", "отчёт");
    EXPECT_EQ(Contents(PathOf(OwnFileName())),
              QByteArray("[Form1_poz]\nLeft=-1920\nTop=5\nWidth=1024\nHeight=768\n"
                         "[str]\nname=отчёт\n"));
    FakeForm form(7, 7, 7, 7);
    LoadFormPosition(form);
    EXPECT_EQ(form.log, Loaded(-1920, 5, 1024, 768));
    EXPECT_EQ(ReadIniString("str", "name", ""), QStringLiteral("отчёт"));
}

TEST_F(IniStoreTest, LoadAssignsEachValueBeforeReadingTheNext) {
    PutSettings(OwnFileName(), "[Form1_poz]\nLeft=10\nTop=20\n");
    FakeForm form(7, 7, 7, 7);
    // Runs between the assignment of Left and the reading of Top. Top changes from 20 to 99 in the
    // file, so a load that read all values first would log 20.
    form.afterSetLeft = [] { WriteIniString("Form1_poz", "Top", "99"); };
    LoadFormPosition(form);
    EXPECT_EQ(form.log, Loaded(10, 99, 400, 300));
}

TEST_F(IniStoreTest, SaveFormPositionStopsAtFailingFirstWrite) {
    // A folder at the settings file's own path makes the very first write fail.
    ASSERT_TRUE(QDir().mkpath(PathOf(OwnFileName())));
    FakeForm form(1, 2, 3, 4);
    try {
        SaveFormPosition(form);
        FAIL() << "no error";
    } catch (const IniFileError& error) {
        EXPECT_EQ(QString::fromStdString(error.what()), "Unable to write to " + OwnFileName());
    }
    // Each value is taken from the form just before its own write, so after Left fails, Top, Width
    // and Height are never asked for.
    EXPECT_EQ(form.log, Log{"Left"}) << "values were taken for writes after the failing one";
    EXPECT_TRUE(QFileInfo(PathOf(OwnFileName())).isDir());
    // Unlike a successful save, the failed one leaves no lock file behind.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{OwnFileName()});
}

// A regular file takes the place of the settings folder, so neither function can create its file.
// Both run even if the first raises no error, and the final check covers the two together.
TEST_F(IniStoreTest, FailedWriteNamesOwnFile) {
    Put(Folder(), "a file where the settings folder should be");
    for (const auto& write :
         std::vector<std::function<void()>>{[] { WriteIniString("str", "dir", "/x"); },
                                            [] { WriteIniBool("bool", "ontop", true); }}) {
        try {
            write();
            ADD_FAILURE() << "no error";
        } catch (const IniFileError& error) {
            EXPECT_EQ(QString::fromStdString(error.what()), "Unable to write to " + OwnFileName());
        }
    }
    EXPECT_EQ(Contents(Folder()), QByteArray("a file where the settings folder should be"));
}

}  // namespace
}  // namespace quarrow
