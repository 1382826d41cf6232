#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuseMount.h"
#include "RunProgram.h"

namespace {

using namespace std::string_literals;

Outcome RunTool(const std::vector<std::string>& args, const TempTree& scratch,
                Streams streams = Streams::Apart) {
    return RunProgram(QUARROW_WALK, args, scratch, {}, streams);
}

class QuarrowWalkTest : public ::testing::Test {
protected:
    // A search for "lib" must find lib.so, LIBX whatever its case, and xlib.a with the part inside
    // the name. The file in .hid matches too but is expected in no result, as hidden folders are
    // not entered. The folder zz holds no match and shows up in the progress alone, and the
    // Cyrillic names test case folding beyond ASCII.
    void SetUp() override {
        for (const char* path : {"t/lib.so", "t/sub/LIBX", "t/sub/deep/xlib.a", "t/zz/none",
                                 "t/.hid/lib", "t/Библиотека/либ"}) {
            tree.File(path);
        }
    }
    std::string Folder() const { return tree.Path("t"); }
    TempTree tree;
};

// However many helpers may read ahead, none included, and from the first folder on.
TEST_F(QuarrowWalkTest, PrintsTheResultsInListOrder) {
    const std::vector<std::vector<std::string>> helperOptions = {
        {}, {"--helpers", "0"}, {"--helpers", "8"}, {"--read-ahead"}};
    for (const auto& helpers : helperOptions) {
        SCOPED_TRACE(helpers.empty() ? std::string("no option") : helpers.back());
        std::vector<std::string> args = helpers;
        args.insert(args.end(), {Folder(), "lib", ""});
        const auto run = RunTool(args, tree);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "lib.so\nLIBX\nxlib.a\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(QuarrowWalkTest, PrintsEachProgressTextAsItIsSet) {
    const auto run = RunTool({"--progress", Folder(), "ЛИБ", ""}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "либ\n");
    const std::string p = Folder() + "/";
    // The line for sub/deep comes before the one for sub, so a folder is named after its
    // subfolders. The folder the walk starts from gets no line. The last text set is empty, which
    // gives the bare newline at the end.
    EXPECT_EQ(run.err, p + "sub/deep*ЛИБ*\n" + p + "sub*ЛИБ*\n" + p + "zz*ЛИБ*\n" + p +
                           "Библиотека*ЛИБ*\n\n");
}

// Names go out as they are found, not after the walk: the first folder's
// match comes out before the progress line names any of its subfolders.
TEST_F(QuarrowWalkTest, WritesNamesWhileTheWalkGoesOn) {
    // Both streams share one open file here, so the order in it is the order of writing, and
    // run.err stays empty.
    const auto run = RunTool({"--progress", Folder(), "lib", ""}, tree, Streams::Together);
    EXPECT_EQ(run.status, 0);
    const std::string p = Folder() + "/";
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "lib.so\n");
    std::vector<std::string> lines;
    // Each round takes the text up to the next newline, so an empty progress text becomes an empty
    // entry.
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    // Only the place of the first name is fixed by this test; sorting leaves the order of the rest
    // open. The expected list is in byte order: "" first, then paths, as '/' sorts before letters,
    // then capitals before small letters.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"", p + "sub*lib*", p + "sub/deep*lib*", p + "zz*lib*",
                                        p + "Библиотека*lib*", "LIBX", "lib.so", "xlib.a"}));
}

TEST_F(QuarrowWalkTest, WithoutSubfoldersListsTheFolderAloneAndNoProgress) {
    // lib.so is the only file directly in the folder, and it must hold both name parts, "i" and
    // ".so".
    const auto run = RunTool({"--no-subfolders", "--progress", Folder(), "i", ".so"}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "lib.so\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(QuarrowWalkTest, DoubleDashLetsANamePartStartWithDashes) {
    tree.File("t/a--progress");
    // Read as an option, "--progress" would leave two operands instead of three, which is a usage
    // error.
    const auto run = RunTool({"--", Folder(), "--progress", ""}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "a--progress\n");
}

TEST_F(QuarrowWalkTest, UsageErrorExitsWithTwoAndOneLine) {
    // In turn: no operands, one too few, one too many, an unknown option, and a helper count that
    // is no number or is negative.
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {Folder(), "lib"},
                                                         {Folder(), "lib", "", "extra"},
                                                         {"--recursive", Folder(), "lib", ""},
                                                         {"--helpers", "many", Folder(), "lib", ""},
                                                         {"--helpers", "-1", Folder(), "lib", ""}};
    for (const auto& args : wrong) {
        const auto run = RunTool(args, tree);
        EXPECT_EQ(run.status, 2) << args.size();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.find("usage: quarrow-walk"), 0u);
        // The first newline being the last character means exactly one line. An empty text would
        // pass this comparison, as both sides would be npos, but it fails the one before.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
}

// Names end in NUL on request, so that one holding a newline stays whole.
TEST_F(QuarrowWalkTest, NullEndsEveryNameThatMayHoldANewline) {
    tree.File("t/zz/two\nlines.lib");
    for (const char* option : {"-0", "--null"}) {
        const auto run = RunTool({option, Folder(), "lib", ""}, tree);
        EXPECT_EQ(run.status, 0) << option;
        // The s suffix keeps the literal's full length; as a plain C string it would end at the
        // first NUL. A name starting with a digit from 0 to 7 could not follow \0 directly, as the
        // digit would join the escape.
        EXPECT_EQ(run.out, "lib.so\0LIBX\0xlib.a\0two\nlines.lib\0"s) << option;
        EXPECT_EQ(run.err, "") << option;
    }
}

// A name saved decomposed is found by the composed text typed and the other
// way round, and ё by е; each name is printed with its own bytes, in the
// walk's order (alike by the matching's form, then by bytes).
TEST(QuarrowWalkNamesTest, EquivalentNamesAreFoundAlikeAndKeepTheirBytes) {
    TempTree tree;
    const std::string composed = "caf\u00E9.txt", decomposed = "cafe\u0301.TXT";
    const std::string yo = "\u041E\u0442\u0447\u0451\u0442.TXT",
                      ye = "\u043E\u0442\u0447\u0435\u0442.doc";
    for (const std::string& name : {composed, decomposed, yo, ye, "cafe.txt"s})
        tree.File("t/" + name);
    const std::string folder = tree.Path("t");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CAF\u00C9", decomposed + "\n" + composed + "\n"},
        {"cafe\u0301", decomposed + "\n" + composed + "\n"},
        {"caf?.", "cafe.txt\n" + decomposed + "\n" + composed + "\n"},
        {"\u043E\u0442\u0447\u0435\u0442", ye + "\n" + yo + "\n"},
        {"\u0401", ye + "\n" + yo + "\n"}};
    for (const auto& [typed, found] : cases) {
        const auto run = RunTool({folder, typed, ""}, tree);
        EXPECT_EQ(run.status, 0) << typed;
        EXPECT_EQ(run.out, found) << typed;
    }
}

TEST_F(QuarrowWalkTest, HelpGoesToStandardOutput) {
    const auto run = RunTool({"--help"}, tree);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("usage: quarrow-walk [-0] "), 0u);
    EXPECT_NE(run.out.find("-0, --null"), std::string::npos);
    EXPECT_NE(run.out.find("--keys"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct ExitCase {
    const char* label;
    std::vector<std::string> args;  // "$T" stands for the test's tree
    Streams streams;
    const char* error;  // all of standard error, "$T" as in the arguments
};

// The parameters are made before a test has its tree, so they carry a mark that is replaced here,
// wherever it occurs, once the root is known.
std::string WithTree(std::string text, const TempTree& tree) {
    for (std::size_t at; (at = text.find("$T")) != std::string::npos;)
        text.replace(at, 2, tree.Root());
    return text;
}

class QuarrowWalkExitTest : public QuarrowWalkTest,
                            public ::testing::WithParamInterface<ExitCase> {};

// What went wrong is said in one line, and the exit status tells a script;
// find does the same.
TEST_P(QuarrowWalkExitTest, ReportsTheFaultAndExitsWithOne) {
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) args.push_back(WithTree(arg, tree));
    const auto run = RunTool(args, tree, GetParam().streams);
    EXPECT_EQ(run.status, 1);
    // With standard output closed or full, RunProgram hands back an empty string without reading a
    // file, so this check tells something only for Streams::Apart.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, WithTree(GetParam().error, tree));
}

// A missing folder is reported even when both name parts are empty. In
// closed_output_stops_the_walk the one match lies in sub/deep; a walk that went on after the
// failed write would add progress lines for sub and zz to the single line expected.
INSTANTIATE_TEST_SUITE_P(
    Faults, QuarrowWalkExitTest,
    ::testing::Values(
        ExitCase{"missing_folder",
                 {"$T/t/missing", "lib", ""},
                 Streams::Apart,
                 "quarrow-walk: '$T/t/missing': No such file or directory\n"},
        ExitCase{"file_for_folder",
                 {"$T/t/lib.so", "lib", ""},
                 Streams::Apart,
                 "quarrow-walk: '$T/t/lib.so': Not a directory\n"},
        ExitCase{"missing_folder_with_nothing_to_find",
                 {"$T/t/missing", "", ""},
                 Streams::Apart,
                 "quarrow-walk: '$T/t/missing': No such file or directory\n"},
        ExitCase{"closed_output",
                 {"$T/t", "lib", ""},
                 Streams::OutClosed,
                 "quarrow-walk: error writing to standard output: Bad file descriptor\n"},
        ExitCase{"closed_output_stops_the_walk",
                 {"--progress", "$T/t", "xlib", ""},
                 Streams::OutClosed,
                 "quarrow-walk: error writing to standard output: Bad file descriptor\n"},
        ExitCase{"full_disk",
                 {"$T/t", "lib", ""},
                 Streams::OutFull,
                 "quarrow-walk: error writing to standard output: No space left on device\n"},
        ExitCase{"help_on_a_full_disk",
                 {"--help"},
                 Streams::OutFull,
                 "quarrow-walk: error writing to standard output: No space left on device\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A sanitizer checking a type makes a pipe of its own, which under a limit
// this tight it could not have, and then reports the type as wrong.
#ifdef QUARROW_SANITIZED
constexpr rlim_t kSanitizerFiles = 4;
#else
constexpr rlim_t kSanitizerFiles = 0;
#endif

// The limit counts the three standard descriptors, which are all the program starts with: 5 leaves
// it two of its own, besides what kSanitizerFiles adds.
struct LimitCase {
    rlim_t openFiles;
    int helpers;
};

class QuarrowWalkLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Short of descriptors, on a far file system whose folders helpers would read:
// every name, or a failure said and told by the exit status; never fewer
// names as if that were all.
TEST_P(QuarrowWalkLimitTest, ListsEveryNameOrSaysWhyNot) {
    TempTree source;
    // Makes 36 files in 36 folders, lib0 to lib35: i = 2 and j = 3 give d2/s3/lib15.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            source.File("d" + std::to_string(i) + "/s" + std::to_string(j) + "/lib" +
                        std::to_string(i * 6 + j));
    // Declared after `source`, so it is destroyed before the tree it shows.
    FuseMount fuse(source.Root());
    ASSERT_FUSE_MOUNTED(fuse);
    TempTree scratch;
    // The yardstick is a run without helpers or a lowered limit; the count of 36 makes sure that
    // it is complete itself.
    const auto all = RunProgram(QUARROW_WALK, {"--helpers", "0", fuse.Point(), "lib", ""}, scratch);
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 36);
    const auto run = RunProgram(
        QUARROW_WALK, {"--helpers", std::to_string(GetParam().helpers), fuse.Point(), "lib", ""},
        scratch, {}, Streams::Apart, GetParam().openFiles + kSanitizerFiles);
    // Success demands the same names in the same order. Otherwise the status must be 1 with a
    // message, so an end by a signal, reported as -1, fails as well.
    if (run.status == 0) {
        EXPECT_EQ(run.out, all.out);
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err, "");
    }
    // A limit this program runs under at all gets every name.
    if (GetParam().openFiles >= 6) {
        EXPECT_EQ(run.status, 0) << run.err;
    }
}

// The limit of 6 is tried with no helpers and with 32, so that reading ahead cannot use up the
// descriptors the walk itself needs unnoticed. The names read like "6_files_32_helpers".
INSTANTIATE_TEST_SUITE_P(Descriptors, QuarrowWalkLimitTest,
                         ::testing::Values(LimitCase{5, 32}, LimitCase{6, 0}, LimitCase{6, 32},
                                           LimitCase{8, 32}, LimitCase{12, 32}, LimitCase{20, 32},
                                           LimitCase{1024, 32}),
                         [](const auto& info) {
                             return std::to_string(info.param.openFiles) + "_files_" +
                                    std::to_string(info.param.helpers) + "_helpers";
                         });

}  // namespace
