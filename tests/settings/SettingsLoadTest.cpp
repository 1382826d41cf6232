// The window's reads at start-up answered from one read of the settings file,
// made on a helper thread that the reading thread waits for in slices, and
// gives up on once a disk does not answer.
#include "FakeForm.h"
#include "HeldSettingsWork.h"
#include "IniStore.h"
#include "SettingsFolderFixture.h"
#include "SettingsLoad.h"
#include "SettingsPath.h"
#include "StartingFiles.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quarrow {
namespace {

using namespace std::chrono_literals;
using test::FakeForm;
using test::SettingsFolderFixture;

// The reading routines take no file name, so a test must store its bytes where they will look:
// under the name derived from the running test program's path, in the folder the fixture sets up.
QString OwnFileName() {
    return SettingsFileName(RunningExecutablePath());
}

using Values = std::vector<std::string>;

// What the window's start-up reads give, in its order, from `load` or the file.
Values ReadWindowValues(const SettingsLoad* load = nullptr) {
    // 7 is neither a stored value nor a default, so a loader that fell back to the form's present
    // bounds would show as SetLeft(7) in the log.
    FakeForm form(7, 7, 7, 7);
    LoadFormPosition(form, load);
    Values values = form.log;
    values.push_back(ReadIniString("str", "dir", "/", load).toStdString());
    values.push_back(ReadIniString("str", "name", "", load).toStdString());
    values.push_back(ReadIniString("str", "ext", "", load).toStdString());
    // The two flags have opposite defaults, and kStored holds the reverse of both, so either one
    // tells a stored value from a default.
    values.push_back(ReadIniBool("bool", "recursive", true, load) ? "1" : "0");
    values.push_back(ReadIniBool("bool", "ontop", false, load) ? "1" : "0");
    return values;
}

class WindowLoadTest : public SettingsFolderFixture,
                       public ::testing::WithParamInterface<test::StartingFile> {};

TEST_P(WindowLoadTest, OneReadAnswersAsTheRoutinesOnTheirOwn) {
    // Reading the long lines of a few MiB may take more than the read's
    // patience in a slow build.
    const test::SettingsPatienceFor patience({60s, 60s});
    // A case without bytes leaves no file at all, which is a start of its own and not the same as
    // an empty file.
    if (GetParam().bytes) PutSettings(OwnFileName(), *GetParam().bytes);
    // The reference: with no load passed, the routines go to the file themselves.
    const Values oneByOne = ReadWindowValues();
    const SettingsLoad load({});
    EXPECT_TRUE(load.Complete());
    EXPECT_EQ(ReadWindowValues(&load), oneByOne);
}

INSTANTIATE_TEST_SUITE_P(Files, WindowLoadTest, ::testing::ValuesIn(test::StartingFiles()),
                         test::ByLabel());

// Each value here differs from its counterpart in kDefaults, so a mix of stored and default values
// cannot pass for either list.
const QByteArray kStored =
    "[Form1_poz]\nLeft=10\nTop=20\nWidth=500\nHeight=350\n"
    "[str]\ndir=/srv\nname=report\next=doc\n[bool]\nrecursive=0\nontop=1\n";
const Values kStoredValues = {
    "SetLeft(10)", "SetTop(20)", "SetWidth(500)", "SetHeight(350)", "/srv", "report", "doc",
    "0",           "1"};
const Values kDefaults = {"SetLeft(0)", "SetTop(0)", "SetWidth(400)", "SetHeight(300)", "/", "", "",
                          "1",          "0"};

using SettingsLoadTest = SettingsFolderFixture;

TEST_F(SettingsLoadTest, ReadsComeFromTheOneReadMadeAtTheStart) {
    PutSettings(OwnFileName(), kStored);
    {
        const SettingsLoad load({});
        // The file changes while the load is alive; an answer of "changed since" below would mean
        // that a read went back to the disk.
        PutSettings(OwnFileName(), "[str]\nname=changed since\n");
        EXPECT_EQ(ReadWindowValues(&load), kStoredValues);
    }
    EXPECT_EQ(ReadIniString("str", "name", ""), QStringLiteral("changed since"));
}

TEST_F(SettingsLoadTest, ReadingThreadWaitsInSlicesUntilTheHelperEnds) {
    PutSettings(OwnFileName(), kStored);
    const test::SettingsPatienceFor patience({60s, 60s});
    // Holding the helper makes at least one pause certain; a quick read could otherwise end before
    // the first slice.
    test::HeldSettingsWork held;
    int pauses = 0;
    const SettingsLoad load([&](std::chrono::milliseconds slice) {
        EXPECT_LE(slice, 20ms);
        // Released on the first slice only; later slices just wait for the helper to finish.
        if (++pauses == 1) {
            held.AwaitHeld(1);
            held.Release();
        }
    });
    EXPECT_GE(pauses, 1);
    EXPECT_TRUE(load.Complete());
    EXPECT_EQ(ReadWindowValues(&load), kStoredValues);
}

TEST_F(SettingsLoadTest, DiskThatDoesNotAnswerLeavesTheDefaults) {
    PutSettings(OwnFileName(), kStored);
    // The first figure is the read's patience, the second the save's. With 0s the load gives up
    // while the helper is still held.
    const test::SettingsPatienceFor patience({0s, 60s});
    test::HeldSettingsWork held;
    {
        const SettingsLoad load({});
        EXPECT_FALSE(load.Complete());
        EXPECT_EQ(ReadWindowValues(&load), kDefaults);
    }
    // The load is gone by now, but its helper is not: the read must still be counted as under way.
    held.AwaitHeld(1);
    EXPECT_EQ(SettingsWorkUnderWay(), 1) << "the stuck read is not counted";
    held.Release();
    while (SettingsWorkUnderWay() > 0) std::this_thread::yield();
    // The file was sound throughout, so a fresh read finds the stored values once the held one has
    // ended.
    EXPECT_EQ(ReadWindowValues(), kStoredValues);
}

}  // namespace
}  // namespace quarrow
