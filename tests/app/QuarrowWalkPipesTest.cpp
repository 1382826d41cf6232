// quarrow-walk in a pipeline, over folders that answer slowly or never:
// what the reader of its output sees, and when.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "FuseMount.h"
#include "PipedProgram.h"
#include "TempTree.h"

namespace {

// A tree whose folder "m" holds a file system that never answers, between
// folders that do.
class HungFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"t/a/x1", "t/b/x2", "t/z/x3"}) tree.File(path);
        tree.Dir("t/m");
        hung.File("x-hung");
    }
    std::string Folder() const { return tree.Path("t"); }
    TempTree tree;
    TempTree hung;
};

// A read stays in a call the kernel never lets go of: `quarrow-walk ... |
// wc -l` must still end when the walk has, and so must the process, whose
// threads never sit in such a call.
TEST_F(HungFolderTest, OutputAndProcessEndWhenTheWalkHasWhileAReadHangs) {
    PipedProgram walk;
    FuseMount fuse(hung.Root(), {"--delay-ms", "1000000000"}, tree.Path("t/m"));
    ASSERT_FUSE_MOUNTED(fuse);
    walk.Start(QUARROW_WALK, {Folder(), "x", ""});
    ASSERT_TRUE(walk.Started());
    // The folder that never answers is passed over after a while.
    ASSERT_TRUE(walk.ReadToEnd()) << "output so far: " << walk.out;
    EXPECT_EQ(walk.out, "x1\nx2\nx3\n");
    EXPECT_EQ(walk.err, "");
    int status = -1;
    EXPECT_TRUE(walk.Ends(status)) << "the process waits for the hung read";
    EXPECT_EQ(status, 0);
    EXPECT_GE(fuse.Stat("in_flight"), 1) << "no read was left hanging";
}

// Read one after another, the walk's own thread waits for the folder that
// never answers: whatever it found before is out by then, and the progress
// line names that folder, not the one finished last. After a while the
// folder is passed over, and the walk and the process end.
TEST_F(HungFolderTest, WithoutHelpersWritesWhatItFoundBeforeWaiting) {
    PipedProgram walk;
    FuseMount fuse(hung.Root(), {"--delay-ms", "1000000000"}, tree.Path("t/m"));
    ASSERT_FUSE_MOUNTED(fuse);
    walk.Start(QUARROW_WALK, {"--helpers", "0", "--progress", Folder(), "x", ""});
    ASSERT_TRUE(walk.Started());
    const std::string waiting = Folder() + "/m*x*\n";
    ASSERT_TRUE(walk.ReadErrUntil([&](const std::string& err) { return err.ends_with(waiting); }))
        << "progress so far:\n"
        << walk.err;
    ASSERT_TRUE(walk.ReadOutUntil([](const std::string& out) { return out == "x1\nx2\n"; }))
        << "output so far: " << walk.out;
    EXPECT_EQ(walk.err, Folder() + "/a*x*\n" + Folder() + "/b*x*\n" + waiting);
    ASSERT_TRUE(fuse.WaitForStat("in_flight", 1));
    ASSERT_TRUE(walk.ReadToEnd());
    EXPECT_EQ(walk.out, "x1\nx2\nx3\n");
    int status = -1;
    EXPECT_TRUE(walk.Ends(status)) << "the process waits for the hung read";
    EXPECT_EQ(status, 0);
}

class HungFolderUnderALimitTest : public HungFolderTest,
                                  public ::testing::WithParamInterface<int> {};

// The read that never answers keeps its helper's descriptors for good, which
// under a tight open-file limit may be all the helpers had: the walk still
// reads the folders after it and ends.
TEST_P(HungFolderUnderALimitTest, ListsEveryOtherName) {
    PipedProgram walk;
    FuseMount fuse(hung.Root(), {"--delay-ms", "1000000000"}, tree.Path("t/m"));
    ASSERT_FUSE_MOUNTED(fuse);
    const std::string limited = "ulimit -n " + std::to_string(GetParam()) + R"( && exec "$0" "$@")";
    walk.Start("/bin/sh", {"-c", limited, QUARROW_WALK, Folder(), "x", ""});
    ASSERT_TRUE(walk.Started());
    ASSERT_TRUE(walk.ReadToEnd()) << "output so far: " << walk.out;
    EXPECT_EQ(walk.out, "x1\nx2\nx3\n");
    EXPECT_EQ(walk.err, "");
    fuse.Unmount();
    EXPECT_EQ(walk.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(OpenFiles, HungFolderUnderALimitTest, ::testing::Values(8, 10));

// A first folder that never answers is passed over, and said to be one, and
// the output and the process end.
TEST(HungStartTest, SaysTheFolderDoesNotAnswerAndEndsTheOutput) {
    TempTree hung;
    hung.File("x1");
    PipedProgram walk;
    FuseMount fuse(hung.Root(), {"--delay-ms", "1000000000"});
    ASSERT_FUSE_MOUNTED(fuse);
    walk.Start(QUARROW_WALK, {fuse.Point(), "x", ""});
    ASSERT_TRUE(walk.Started());
    ASSERT_TRUE(walk.ReadToEnd()) << "errors so far: " << walk.err;
    EXPECT_EQ(walk.out, "");
    EXPECT_EQ(walk.err, "quarrow-walk: '" + fuse.Point() + "': its file system does not answer\n");
    int status = -1;
    EXPECT_TRUE(walk.Ends(status)) << "the process waits for the hung read";
    EXPECT_EQ(status, 1);
}

struct ClosedPipeCase {
    const char* label;
    bool ignorePipeSignal;
    int status;
    const char* error;
};

class ClosedPipeTest : public ::testing::TestWithParam<ClosedPipeCase> {};

// `quarrow-walk / RARE '' | head -1`: once head has its line and goes, the
// walk stops, though it would find nothing more to write for a long while:
// here every one of twenty folders nested in each other takes half a second.
TEST_P(ClosedPipeTest, StopsOnceTheReaderHasGone) {
    TempTree tree, slow;
    tree.File("t/a/rare1");
    tree.Dir("t/m");
    std::string chain = "d";
    for (int i = 0; i < 20; ++i) chain += "/d";
    slow.File(chain + "/last");
    PipedProgram walk;
    FuseMount fuse(slow.Root(), {"--delay-ms", "500"}, tree.Path("t/m"));
    ASSERT_FUSE_MOUNTED(fuse);
    walk.Start(QUARROW_WALK, {tree.Path("t"), "rare", ""}, GetParam().ignorePipeSignal);
    ASSERT_TRUE(walk.Started());
    ASSERT_TRUE(walk.ReadOutUntil([](const std::string& out) { return out == "rare1\n"; }));
    walk.CloseOut();
    ASSERT_TRUE(walk.ReadToEnd());
    EXPECT_EQ(walk.Wait(), GetParam().status);
    EXPECT_EQ(walk.err, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Readers, ClosedPipeTest,
                         ::testing::Values(ClosedPipeCase{"pipe_signal", false, -SIGPIPE, ""},
                                           ClosedPipeCase{
                                               "pipe_signal_ignored", true, 1,
                                               "quarrow-walk: error writing to standard output: "
                                               "Broken pipe\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
