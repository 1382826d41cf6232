// Several values in one rewrite of the settings file: the bytes it leaves are
// those the values written one after the other leave.
#include "IniFile.h"
#include "SettingsFolderFixture.h"
#include "StartingFiles.h"

#include <QFileInfo>

#include <string>
#include <vector>

namespace quarrow {
namespace {

using test::SettingsFolderFixture;
using test::StartingFile;

const QString kName = QStringLiteral("finder.INI");

// Edits that meet: the same key twice in other cases, keys added to a section
// made by an earlier edit, and names that do not read back as written, whose
// lines a later edit finds under another name or not at all.
const std::vector<IniEdit> kMeetingEdits = {
    {"str", "name", "first"},
    {"new", "a", "1"},
    {"STR", "NAME", " second "},
    {"other", "b", "'2'"},
    {"New", "c", "3"},
    {" str ", "k", "section with blanks at its edges"},
    {"str", "a=b", "key with an equals sign"},
    {"str", "[t]x", "key that reads as a section"},
    {"t", "k", "found in the line above"},
    {"a]b", "k", "section name with a bracket"},
    {"a", "k2", "found in the section above"},
    {"str", "line\nbreak", "key with a line break"},
    {"str", "line break", "found as the key above"},
    {"str", "name", "third"},
    {"", "", "empty names"},
};

// Where two files first differ, for files too long to print.
std::string Difference(const QByteArray& expected, const QByteArray& actual) {
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
           ", first difference at byte " + std::to_string(at) + ": expected \"" +
           expected.mid(at, 40).toStdString() + "\", got \"" + actual.mid(at, 40).toStdString() +
           "\"";
}

class IniFileBatchTest : public SettingsFolderFixture,
                         public ::testing::WithParamInterface<StartingFile> {
protected:
    void Start() {
        QFile::remove(PathOf(kName));
        if (GetParam().bytes) PutSettings(kName, *GetParam().bytes);
    }
};

TEST_P(IniFileBatchTest, MeetingEditsLeaveTheBytesOfOneWriteEach) {
    Start();
    IniFile ini(kName);
    for (const IniEdit& edit : kMeetingEdits) ini.WriteString(edit.section, edit.key, edit.value);
    const QByteArray oneByOne = Contents(PathOf(kName));

    Start();
    ini.Write(kMeetingEdits);
    const QByteArray together = Contents(PathOf(kName));
    EXPECT_TRUE(together == oneByOne) << Difference(oneByOne, together);
}

INSTANTIATE_TEST_SUITE_P(Files, IniFileBatchTest, ::testing::ValuesIn(test::StartingFiles()),
                         test::ByLabel());

}  // namespace
}  // namespace quarrow
