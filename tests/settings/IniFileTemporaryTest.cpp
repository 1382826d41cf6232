// The temporary file a write makes beside the settings file: gone when the
// write ends or fails, and, left by a write that was killed, removed by the
// next one, which takes nothing else for a temporary.
#include "IniFile.h"
#include "IniFileError.h"
#include "ReplacementFile.h"
#include "SettingsFolderFixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <array>

namespace quarrow {
namespace {

using test::SettingsFolderFixture;

const QString kName = QStringLiteral("finder.INI");

// Lists hidden entries and folders too, so a leftover cannot escape the count by its kind. The
// result is empty when the folder holds no temporary of finder.INI.
QStringList Temporaries(const QString& folder) {
    QStringList names;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (IsTemporaryName(QFile::encodeName(name), "finder.INI")) names << name;
    return names;
}

struct NameCase {
    const char* name;
    bool temporary;
};

// The names QSaveFile gave its temporaries, and those a user may give a copy.
constexpr NameCase kNames[] = {
    {"finder.INI.AbCdEf", true},  {"finder.INI.xYzabc", true},  {"finder.INI.QWERTy", true},
    {"finder.INI.backup", false}, {"finder.INI.Backup", false}, {"finder.INI.BACKUP", false},
    {"finder.INI.lock", false},   {"finder.INI.AbCdE", false},  {"finder.INI.AbCdEfG", false},
    {"finder.INI.AbC1Ef", false}, {"finder.INI.AbC-Ef", false}, {"finder.INIxAbCdEf", false},
    {"other.INI.AbCdEf", false},  {"finder.INI", false},        {"xfinder.INI.AbCdEf", false},
    {"finder.ini.AbCdEf", false},
};

// The cases fix the rule from both sides: six letters after the dot pass when their case is mixed
// as in "xYzabc", while "backup", "Backup" and "BACKUP" do not. Five or seven letters, a digit, a
// hyphen or another spelling of the base name also fail.
TEST(TemporaryNameTest, TellsTemporariesFromOtherNames) {
    for (const NameCase& c : kNames)
        EXPECT_EQ(IsTemporaryName(c.name, "finder.INI"), c.temporary) << c.name;
}

TEST_F(SettingsFolderFixture, WriteRemovesStrayTemporariesAndNothingElse) {
    PutSettings(kName, "[s]\nk=old\n");
    // Each file holds its own name as contents, so a survivor that was overwritten or swapped
    // shows up below.
    for (const NameCase& c : kNames)
        if (QString::fromLatin1(c.name) != kName) Put(PathOf(c.name), c.name);
    // This folder and the link below carry six mixed-case letters after the dot, as a temporary
    // does, but are not regular files and must stay.
    ASSERT_TRUE(QDir().mkpath(PathOf("finder.INI.FoLder")));
    ASSERT_TRUE(QDir().mkpath(Scratch() + "/elsewhere"));
    Put(Scratch() + "/elsewhere/target", "kept");
    ASSERT_TRUE(QFile::link(Scratch() + "/elsewhere/target", PathOf("finder.INI.LiNked")));

    IniFile ini(kName);
    ini.WriteString("s", "k", "new");

    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=new\n"));
    for (const NameCase& c : kNames) {
        if (QString::fromLatin1(c.name) == kName) continue;
        EXPECT_EQ(QFileInfo::exists(PathOf(c.name)), !c.temporary) << c.name;
        if (!c.temporary) {
            EXPECT_EQ(Contents(PathOf(c.name)), QByteArray(c.name));
        }
    }
    EXPECT_TRUE(QFileInfo(PathOf("finder.INI.FoLder")).isDir());
    // Asks about the link itself; the line after it shows that the file it points to was not
    // touched either.
    EXPECT_TRUE(QFileInfo(PathOf("finder.INI.LiNked")).isSymLink());
    EXPECT_EQ(Contents(Scratch() + "/elsewhere/target"), QByteArray("kept"));
}

// A write killed between writing its temporary and putting it in place, as a
// kill -9 during a save would.
TEST_F(SettingsFolderFixture, TemporaryOfAKilledWriteGoesAtTheNextWrite) {
    PutSettings(kName, "[s]\nk=old\n");
    // The child reports through "ready" that its temporary exists, then blocks on "hold" until it
    // is killed.
    std::array<int, 2> ready{};
    std::array<int, 2> hold{};
    ASSERT_EQ(::pipe(ready.data()), 0);
    ASSERT_EQ(::pipe(hold.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IniFile ini(kName);
        try {
            // Nothing is ever written to "hold" and its write end stays open, so the read cannot
            // return and the write cannot get as far as replacing the file.
            ini.Write({{"s", "k", "killed"}}, [&] {
                const char byte = 1;
                (void)!::write(ready[1], &byte, 1);
                char ignored = 0;
                (void)!::read(hold[0], &ignored, 1);
                return true;
            });
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent has closed its own write end, so a child that ends before reporting gives a read
    // of 0 bytes and a failed assertion instead of an endless wait.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    // SIGKILL lets no destructor or handler run, so the temporary stays behind. Waiting makes sure
    // the child is gone before the folder is listed.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ::close(ready[0]);
    ::close(hold[0]);
    ::close(hold[1]);
    ASSERT_EQ(Temporaries(Folder()).size(), 1) << "the killed write left no temporary";

    IniFile ini(kName);
    ini.WriteString("s", "k", "new");
    EXPECT_EQ(Temporaries(Folder()), QStringList());
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=new\n"));
}

TEST_F(SettingsFolderFixture, WriteCalledOffAtTheLastMomentLeavesTheFileAsItWas) {
    PutSettings(kName, "[s]\nk=old\n");
    IniFile ini(kName);
    int asked = 0;
    try {
        // The first call raises "asked" to 1, and 1 < 0 is false, which calls the write off. The
        // counter also shows that the question was put exactly once.
        ini.Write({{"s", "k", "new"}, {"s", "j", "1"}}, [&] { return ++asked < 0; });
        ADD_FAILURE() << "no error";
    } catch (const IniFileError& error) {
        EXPECT_STREQ(error.what(), "Unable to write to finder.INI");
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=old\n"));
    EXPECT_EQ(Temporaries(Folder()), QStringList());
}

}  // namespace
}  // namespace quarrow
