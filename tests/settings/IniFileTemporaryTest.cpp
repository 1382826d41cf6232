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

// What a write names its temporary, and what stands beside a settings file
// that no write made: copies a user keeps, and the names an earlier version
// gave its temporaries (the file's name, a dot and six letters), which cannot
// be told from a copy a user named so.
constexpr NameCase kNames[] = {
    {"finder.INI.quarrow-temporary-0123456789ab", true},
    {"finder.INI.quarrow-temporary-f00dfeedcafe", true},
    {"finder.INI.quarrow-temporary-0123456789AB", false},
    {"finder.INI.quarrow-temporary-0123456789a", false},
    {"finder.INI.quarrow-temporary-0123456789abc", false},
    {"finder.INI.quarrow-temporary-0123456789ag", false},
    {"finder.INI.quarrow-temporary-", false},
    {"finder.INI.Quarrow-temporary-0123456789ab", false},
    {"finder.INI.quarrow-temporary-0123456789ab~", false},
    {"finder.INI.quarrow-temporary-0123456789ab.bak", false},
    {"finder.INIquarrow-temporary-0123456789ab", false},
    {"other.INI.quarrow-temporary-0123456789ab", false},
    {"xfinder.INI.quarrow-temporary-0123456789ab", false},
    {"finder.ini.quarrow-temporary-0123456789ab", false},
    {"quarrow-temporary-0123456789ab", false},
    {"finder.INI.AbCdEf", false},
    {"finder.INI.xYzabc", false},
    {"finder.INI.QWERTy", false},
    {"finder.INI.BackUp", false},
    {"finder.INI.OldCfg", false},
    {"finder.INI.myCopy", false},
    {"finder.INI.backup", false},
    {"finder.INI.BACKUP", false},
    {"finder.INI.lock", false},
    {"finder.INI", false},
};

// The cases fix the rule from both sides: six letters after the dot pass when their case is mixed
// as in "xYzabc", while "backup", "Backup" and "BACKUP" do not. Five or seven letters, a digit, a
// hyphen or another spelling of the base name also fail.
TEST(TemporaryNameTest, TellsTemporariesFromOtherNames) {
    for (const NameCase& c : kNames)
        EXPECT_EQ(IsTemporaryName(c.name, "finder.INI"), c.temporary) << c.name;
}

// The temporary a write makes, seen while the write is held at its last step.
TEST_F(SettingsFolderFixture, WriteNamesItsTemporaryAsOnlyItDoes) {
    PutSettings(kName, "[s]\nk=old\n");
    IniFile ini(kName);
    QStringList seen;
    ini.Write({{"s", "k", "new"}}, [&] {
        seen = QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        return true;
    });
    ASSERT_EQ(seen.size(), 3) << seen.join(u' ').toStdString();
    EXPECT_EQ(seen[0], kName);
    EXPECT_EQ(seen[1], kName + ".lock");
    EXPECT_TRUE(seen[2].startsWith(kName + ".quarrow-temporary-")) << seen[2].toStdString();
    EXPECT_TRUE(IsTemporaryName(QFile::encodeName(seen[2]), "finder.INI")) << seen[2].toStdString();
}

TEST_F(SettingsFolderFixture, WriteRemovesStrayTemporariesAndNothingElse) {
    PutSettings(kName, "[s]\nk=old\n");
    for (const NameCase& c : kNames)
        if (QString::fromLatin1(c.name) != kName) Put(PathOf(c.name), c.name);
    ASSERT_TRUE(QDir().mkpath(PathOf("finder.INI.quarrow-temporary-00000000f01d")));
    ASSERT_TRUE(QDir().mkpath(Scratch() + "/elsewhere"));
    Put(Scratch() + "/elsewhere/target", "kept");
    ASSERT_TRUE(QFile::link(Scratch() + "/elsewhere/target",
                            PathOf("finder.INI.quarrow-temporary-00000000001c")));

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
    EXPECT_TRUE(QFileInfo(PathOf("finder.INI.quarrow-temporary-00000000f01d")).isDir());
    EXPECT_TRUE(QFileInfo(PathOf("finder.INI.quarrow-temporary-00000000001c")).isSymLink());
    EXPECT_EQ(Contents(Scratch() + "/elsewhere/target"), QByteArray("kept"));
}

// A settings file reached through a link is written beside its target, and so
// is its temporary: the target's neighbours are the ones that must survive.
TEST_F(SettingsFolderFixture, WriteThroughALinkKeepsTheTargetsNeighbours) {
    const QString elsewhere = Scratch() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(Folder()));
    Put(elsewhere + "/real.ini", "[s]\nk=old\n");
    ASSERT_TRUE(QFile::link(elsewhere + "/real.ini", PathOf(kName)));
    const QStringList neighbours{"real.ini.AbCdEf", "real.ini.BackUp",
                                 "real.ini.quarrow-temporary-0123456789AB"};
    for (const QString& name : neighbours) Put(elsewhere + u'/' + name, name.toUtf8());
    Put(elsewhere + "/real.ini.quarrow-temporary-0123456789ab", "left by a killed write");

    IniFile ini(kName);
    ini.WriteString("s", "k", "new");

    EXPECT_EQ(Contents(elsewhere + "/real.ini"), QByteArray("[s]\nk=new\n"));
    EXPECT_TRUE(QFileInfo(PathOf(kName)).isSymLink());
    for (const QString& name : neighbours)
        EXPECT_EQ(Contents(elsewhere + u'/' + name), name.toUtf8()) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/real.ini.quarrow-temporary-0123456789ab"));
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
