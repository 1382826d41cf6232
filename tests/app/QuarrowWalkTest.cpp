#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace {

Outcome RunTool(const std::vector<std::string>& args, const TempTree& scratch,
                bool oneStream = false) {
    return RunProgram(QUARROW_WALK, args, scratch, {}, oneStream);
}

class QuarrowWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"t/lib.so", "t/sub/LIBX", "t/sub/deep/xlib.a", "t/zz/none",
                                 "t/.hid/lib", "t/Библиотека/либ"}) {
            tree.File(path);
        }
    }
    std::string Folder() const { return tree.Path("t"); }
    TempTree tree;
};

TEST_F(QuarrowWalkTest, PrintsTheResultsInListOrder) {
    const auto run = RunTool({Folder(), "lib", ""}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "lib.so\nLIBX\nxlib.a\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(QuarrowWalkTest, PrintsEachProgressTextAsItIsSet) {
    const auto run = RunTool({"--progress", Folder(), "ЛИБ", ""}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "либ\n");
    const std::string p = Folder() + "/";
    EXPECT_EQ(run.err, p + "sub/deep*ЛИБ*\n" + p + "sub*ЛИБ*\n" + p + "zz*ЛИБ*\n" + p +
                           "Библиотека*ЛИБ*\n\n");
}

// Names go out as they are found, not after the walk: the first folder's
// match comes out before the progress line names any of its subfolders.
TEST_F(QuarrowWalkTest, WritesNamesWhileTheWalkGoesOn) {
    const auto run = RunTool({"--progress", Folder(), "lib", ""}, tree, true);
    EXPECT_EQ(run.status, 0);
    const std::string p = Folder() + "/";
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "lib.so\n");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"", p + "sub*lib*", p + "sub/deep*lib*", p + "zz*lib*",
                                        p + "Библиотека*lib*", "LIBX", "lib.so", "xlib.a"}));
}

TEST_F(QuarrowWalkTest, WithoutSubfoldersListsTheFolderAloneAndNoProgress) {
    const auto run = RunTool({"--no-subfolders", "--progress", Folder(), "i", ".so"}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "lib.so\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(QuarrowWalkTest, DoubleDashLetsANamePartStartWithDashes) {
    tree.File("t/a--progress");
    const auto run = RunTool({"--", Folder(), "--progress", ""}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "a--progress\n");
}

TEST_F(QuarrowWalkTest, UsageErrorExitsWithTwoAndOneLine) {
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {Folder(), "lib"},
                                                         {Folder(), "lib", "", "extra"},
                                                         {"--recursive", Folder(), "lib", ""}};
    for (const auto& args : wrong) {
        const auto run = RunTool(args, tree);
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.find("usage: quarrow-walk"), 0u);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
}

}  // namespace
