/*
 * Runs the built tool as a child process on a small tree and checks its exit status and what it
 * wrote to each stream. The fixture makes the files below "t" before each test, then RunTool
 * forks, sends both streams to files, starts the tool, waits for it and reads the files back.
 * Those files lie beside "t", not in it, so a search of "t" does not meet them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempTree.h"

namespace {

struct Outcome {
    // Stays -1 for a tool that did not exit by itself, such as one ended by a signal.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the tool with its output caught in two files of `scratch`.
Outcome RunTool(const std::vector<std::string>& args, const TempTree& scratch) {
    const std::string outPath = scratch.Path("out"), errPath = scratch.Path("err");
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        const int err = open(errPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        // _exit leaves the child without running the exit handlers or flushing the buffers it
        // inherited from the test program.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(QUARROW_WALK)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(QUARROW_WALK, argv.data());
        // Reached only if execv failed, since on success it does not return. The parent then sees
        // status 127.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(outPath), Slurp(errPath)};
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
    // The match ignores case, so LIBX is found. A folder's own files come before those of its
    // subfolders, and .hid/lib is left out as hidden.
    EXPECT_EQ(run.out, "lib.so\nLIBX\nxlib.a\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(QuarrowWalkTest, PrintsEachProgressTextAsItIsSet) {
    const auto run = RunTool({"--progress", Folder(), "ЛИБ", ""}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "либ\n");
    const std::string p = Folder() + "/";
    // Each folder's text is its path and the part between stars. "sub/deep" comes before "sub",
    // the hidden folder has no line, and the lone line break at the end is an empty text.
    EXPECT_EQ(run.err, p + "sub/deep*ЛИБ*\n" + p + "sub*ЛИБ*\n" + p + "zz*ЛИБ*\n" + p +
                           "Библиотека*ЛИБ*\n\n");
}

TEST_F(QuarrowWalkTest, WithoutSubfoldersListsTheFolderAloneAndNoProgress) {
    const auto run = RunTool({"--no-subfolders", "--progress", Folder(), "i", ".so"}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "lib.so\n");
    EXPECT_EQ(run.err, "");
}

// Without the "--", the name part here would be the same word as the option.
TEST_F(QuarrowWalkTest, DoubleDashLetsANamePartStartWithDashes) {
    tree.File("t/a--progress");
    const auto run = RunTool({"--", Folder(), "--progress", ""}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "a--progress\n");
}

TEST_F(QuarrowWalkTest, UsageErrorExitsWithTwoAndOneLine) {
    // In turn: no arguments, one too few, one too many, and an unknown option with the right
    // number after it.
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {Folder(), "lib"},
                                                         {Folder(), "lib", "", "extra"},
                                                         {"--recursive", Folder(), "lib", ""}};
    for (const auto& args : wrong) {
        const auto run = RunTool(args, tree);
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.find("usage: quarrow-walk"), 0u);
        // The first line break is also the last character, so the message is a single line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
}

}  // namespace
