// The window's save as one rewrite of the settings file, made on a helper
// thread that the saving thread waits for in slices, and gives up on once a
// disk does not answer.
#include "FakeForm.h"
#include "HeldSettingsWork.h"
#include "IniFileError.h"
#include "IniStore.h"
#include "SettingsFolderFixture.h"
#include "SettingsPath.h"
#include "SettingsSave.h"
#include "StartingFiles.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <functional>
#include <string>

namespace quarrow {
namespace {

using namespace std::chrono_literals;
using test::FakeForm;
using test::SettingsFolderFixture;

// Saves and the tests' own checks must meet at one path, so the name is derived from the running
// test program, as the routines are given no file name.
QString OwnFileName() {
    return SettingsFileName(RunningExecutablePath());
}

// The writes of the window's close, in its order, into `save` or at once.
void WriteWindowValues(const FormBounds& form, SettingsSave* save = nullptr) {
    // A null `save` makes each routine write the file at once; otherwise the values are only
    // recorded until Commit.
    SaveFormPosition(form, save);
    // The blank at the end here, and the quotes around the extension below, must come out the same
    // by both ways of writing.
    WriteIniString("str", "dir", "/srv/a dir ", save);
    WriteIniString("str", "name", "report", save);
    WriteIniString("str", "ext", "\"doc\"", save);
    WriteIniBool("bool", "recursive", true, save);
    WriteIniBool("bool", "ontop", false, save);
}

// Counts the equal bytes from the start and stops at the shorter end, so a mere prefix is told by
// its length: "ab" against "abc" gives sizes 2 and 3, first difference at byte 2.
std::string Difference(const QByteArray& expected, const QByteArray& actual) {
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
           ", first difference at byte " + std::to_string(at);
}

class WindowSaveTest : public SettingsFolderFixture,
                       public ::testing::WithParamInterface<test::StartingFile> {
protected:
    // Removed first, since the second run must not find what the first one wrote: a case without
    // bytes starts with no file, and truncating an existing file would keep its permissions.
    void Start() {
        QFile::remove(PathOf(OwnFileName()));
        if (GetParam().bytes) PutSettings(OwnFileName(), *GetParam().bytes);
    }
};

TEST_P(WindowSaveTest, OneRewriteLeavesTheBytesOfTheRoutinesOnTheirOwn) {
    // Rewriting the long lines of a few MiB may take more than the save's
    // patience in a slow build.
    const test::SettingsPatienceFor patience({60s, 60s});
    Start();
    // A negative left, as for a window on a screen to the left of the main one, must survive both
    // ways.
    WriteWindowValues(FakeForm(-1920, 5, 1024, 768));
    const QByteArray oneByOne = Contents(PathOf(OwnFileName()));
    const auto permissions = QFileInfo(PathOf(OwnFileName())).permissions();

    Start();
    SettingsSave save;
    // The temporary form is gone at the end of this statement, before Commit runs, so the save has
    // to hold the values themselves.
    WriteWindowValues(FakeForm(-1920, 5, 1024, 768), &save);
    save.Commit({});
    const QByteArray together = Contents(PathOf(OwnFileName()));
    // Compared as a bool, because EXPECT_EQ would print both files in full on a failure, and some
    // are a few MiB long.
    EXPECT_TRUE(together == oneByOne) << Difference(oneByOne, together);
    EXPECT_EQ(QFileInfo(PathOf(OwnFileName())).permissions(), permissions);
}

INSTANTIATE_TEST_SUITE_P(Files, WindowSaveTest, ::testing::ValuesIn(test::StartingFiles()),
                         test::ByLabel());

using SettingsSaveTest = SettingsFolderFixture;

TEST_F(SettingsSaveTest, RoutinesRecordUntilCommitThenWriteAtOnceAgain) {
    // The log shows which bounds were asked for, and when: all four before the commit.
    FakeForm form(1, 2, 3, 4);
    SettingsSave save;
    WriteWindowValues(form, &save);
    EXPECT_EQ(form.log, test::Log({"Left", "Top", "Width", "Height"}))
        << "the values are not taken when the routine runs";
    // The fixture does not make the folder, so its absence shows that recording touched nothing on
    // disk, not even a lock file.
    EXPECT_FALSE(QFileInfo::exists(Folder())) << "written before the commit";

    save.Commit({});
    const QByteArray saved = Contents(PathOf(OwnFileName()));
    EXPECT_TRUE(saved.startsWith("[Form1_poz]\nLeft=1\nTop=2\nWidth=3\nHeight=4\n[str]\n"));
    // With no save passed, the routine writes at once, even though the committed save is still in
    // scope.
    WriteIniString("str", "name", "after");
    EXPECT_EQ(ReadIniString("str", "name", ""), QStringLiteral("after"));
}

TEST_F(SettingsSaveTest, SaveDroppedUncommittedWritesNothing) {
    PutSettings(OwnFileName(), "[str]\nname=kept\n");
    {
        SettingsSave save;
        // Leaving the block without Commit drops the recorded values; the destructor must not
        // write them.
        WriteWindowValues(FakeForm(1, 2, 3, 4), &save);
    }
    EXPECT_EQ(Contents(PathOf(OwnFileName())), QByteArray("[str]\nname=kept\n"));
    // The dropped save must not leave later writes recording or blocked.
    WriteIniString("str", "name", "written");
    EXPECT_EQ(Contents(PathOf(OwnFileName())), QByteArray("[str]\nname=written\n"));
}

// One obstacle to saving. `arrange` puts it in place; `why` is the end of the expected message,
// empty where the message stops at the file's name.
struct SaveFailure {
    const char* label;
    std::function<void(SettingsFolderFixture&)> arrange;
    const char* why;  // after the file's name
};

class SaveFailureTest : public SettingsFolderFixture,
                        public ::testing::WithParamInterface<SaveFailure> {};

// All or nothing: no value of a failed save reaches the file.
TEST_P(SaveFailureTest, NamesTheFileAndWritesNothing) {
    PutSettings(OwnFileName(), "[str]\nname=old\n");
    // Comes after the file is stored, since the obstacle may keep the test itself from writing.
    GetParam().arrange(*this);
    SettingsSave save;
    WriteWindowValues(FakeForm(1, 2, 3, 4), &save);
    try {
        save.Commit({});
        ADD_FAILURE() << "no error";
    } catch (const IniFileError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "Unable to write to " + OwnFileName() + GetParam().why);
    }
    // The read-only cases leave the owner's read permission, and the folder its search permission,
    // so the old bytes can still be read here.
    EXPECT_EQ(Contents(PathOf(OwnFileName())), QByteArray("[str]\nname=old\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, SaveFailureTest,
    ::testing::Values(SaveFailure{"read_only_file",
                                  [](SettingsFolderFixture& f) {
                                      // The folder stays writable, so a new file could still be
                                      // put in this one's place; the save must refuse all the
                                      // same.
                                      QFile::setPermissions(f.PathOf(OwnFileName()),
                                                            QFileDevice::ReadOwner);
                                  },
                                  ""},
                      SaveFailure{"read_only_folder",
                                  [](SettingsFolderFixture& f) {
                                      // The file itself stays writable, but nothing can be created
                                      // or renamed beside it. TearDown gives the folder its write
                                      // permission back.
                                      QFile::setPermissions(f.Folder(), QFileDevice::ReadOwner |
                                                                            QFileDevice::ExeOwner);
                                  },
                                  ""},
                      // Taken as a lock held elsewhere, at once.
                      SaveFailure{"link_in_the_lock_files_place",
                                  [](SettingsFolderFixture& f) {
                                      QFile::link("elsewhere", f.PathOf(OwnFileName() + ".lock"));
                                  },
                                  ": another program is using it"}),
    test::ByLabel());

TEST_F(SettingsSaveTest, SavingThreadWaitsInSlicesUntilTheHelperEnds) {
    const test::SettingsPatienceFor patience({60s, 60s});
    // Keeps the helper from ending before the first slice, so that the pause is sure to be called.
    test::HeldSettingsWork held;
    SettingsSave save;
    WriteWindowValues(FakeForm(1, 2, 3, 4), &save);
    int pauses = 0;
    save.Commit([&](std::chrono::milliseconds slice) {
        EXPECT_LE(slice, 20ms);
        if (++pauses == 1) {
            held.AwaitHeld(1);
            held.Release();
        }
    });
    EXPECT_GE(pauses, 1);
    // Read straight after Commit, with no further wait: it returns normally only once the file is
    // written.
    EXPECT_TRUE(Contents(PathOf(OwnFileName())).startsWith("[Form1_poz]\nLeft=1\n"));
}

TEST_F(SettingsSaveTest, SaveGivenUpOnForADiskThatDoesNotAnswerNeverLands) {
    PutSettings(OwnFileName(), "[str]\nname=old\n");
    // The second figure is the save's patience; 0s makes Commit give up while its helper is held.
    const test::SettingsPatienceFor patience({60s, 0s});
    // Holds one piece of work only. The later save below must get through while this one is still
    // held.
    test::HeldSettingsWork held(1);
    {
        SettingsSave save;
        WriteIniString("str", "name", "given up on", &save);
        try {
            save.Commit({});
            ADD_FAILURE() << "no error";
        } catch (const IniFileError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      "Unable to write to " + OwnFileName() + ": the disk does not answer");
        }
    }
    held.AwaitHeld(1);
    EXPECT_EQ(SettingsWorkUnderWay(), 1);

    // A later save goes ahead; the one given up on, once its disk answers,
    // must not put its older values over it.
    const test::SettingsPatienceFor longer({60s, 60s});
    SettingsSave later;
    WriteIniString("str", "name", "later", &later);
    // Finished before the held helper is released, so the stuck save is sure to wake to a newer
    // file.
    later.Commit({});
    held.Release();
    while (SettingsWorkUnderWay() > 0) std::this_thread::yield();
    EXPECT_EQ(Contents(PathOf(OwnFileName())), QByteArray("[str]\nname=later\n"));
    // Hidden files are listed too, so a temporary file left behind by the save given up on would
    // show. The lock file stays.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList({OwnFileName(), OwnFileName() + ".lock"}));
}

}  // namespace
}  // namespace quarrow
