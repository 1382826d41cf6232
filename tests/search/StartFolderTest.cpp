// What stands in the way of a search's folder, and whether a path is a
// folder, on a far file system: asked
// of a reader process, so that of one that never answers the answer comes
// within the patience, and the thread that asked is free again.
#include "StartFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "FuseMount.h"
#include "TempTree.h"

namespace quarrow {
namespace {

using namespace std::chrono_literals;

struct FarCase {
    const char* label;
    const char* below;  // the folder asked for, below the mount point
    FolderTrouble trouble;
    bool folder;  // as the opener asks
};

class StartFolderFarTest : public ::testing::TestWithParam<FarCase> {};

TEST_P(StartFolderFarTest, TellsWhatStandsInTheWay) {
    TempTree source;
    source.File("docs/file");
    FuseMount fuse(source.Root(), {"--delay-ms", "20"});
    ASSERT_FUSE_MOUNTED(fuse);
    const FolderLook look = LookAtStartFolder(fuse.Path(GetParam().below), 60s);
    EXPECT_EQ(look.trouble, GetParam().trouble) << std::strerror(look.error);
    EXPECT_EQ(IsFolderAt(fuse.Path(GetParam().below), 60s), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Far, StartFolderFarTest,
    ::testing::Values(FarCase{"a_folder", "docs", FolderTrouble::None, true},
                      FarCase{"missing", "nothing", FolderTrouble::Missing, false},
                      FarCase{"a_file", "docs/file", FolderTrouble::NotAFolder, false},
                      FarCase{"below_a_file", "docs/file/deeper", FolderTrouble::Missing, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The look ends within its patience, while the read that hangs holds a
// reader process: the thread that asked returns.
TEST(StartFolderHungTest, AFolderThatNeverAnswersIsSaidToWithinThePatience) {
    TempTree source;
    source.File("x");
    FuseMount fuse(source.Root(), {"--delay-ms", "1000000000"});
    ASSERT_FUSE_MOUNTED(fuse);
    // Asked on a thread of its own, so that a look that waited for the file
    // system would fail here rather than hang the test.
    std::promise<FolderLook> answer;
    std::future<FolderLook> answered = answer.get_future();
    const std::string point = fuse.Point();
    std::thread asker([&answer, &point] { answer.set_value(LookAtStartFolder(point, 200ms)); });
    const bool inTime = answered.wait_for(60s) == std::future_status::ready;
    EXPECT_GE(fuse.Stat("in_flight"), 1) << "no read was left hanging";
    if (!inTime) fuse.Unmount();  // which lets the look end
    asker.join();
    ASSERT_TRUE(inTime);
    const FolderLook look = answered.get();
    EXPECT_EQ(look.trouble, FolderTrouble::NotAnswering);
    EXPECT_EQ(look.error, ETIMEDOUT);
}

}  // namespace
}  // namespace quarrow
