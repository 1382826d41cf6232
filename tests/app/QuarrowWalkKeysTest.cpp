// quarrow-walk --keys: several searches in one process, as keys typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PipedProgram.h"
#include "RunProgram.h"

namespace {

using namespace std::string_literals;

struct KeysCase {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> keys;
    const char* folder;  // below the test's tree
};

class QuarrowWalkKeysTest : public ::testing::TestWithParam<KeysCase> {
protected:
    void SetUp() override {
        for (const char* path :
             {"t/lib.so", "t/sub/LIBX", "t/sub/deep/xlib.a", "t/zz/none", "t/zz/bob", "t/.hid/lib",
              "t/Библиотека/либ", "t/a b/c d", "t/zz/two\nlines.lib"}) {
            tree.File(path);
        }
    }
    TempTree tree;
};

// Each key's answer is byte for byte what a run of its own prints, its
// messages and progress texts too, and the session fails when any run would.
TEST_P(QuarrowWalkKeysTest, AnswersEachKeyAsARunOfItsOwn) {
    const KeysCase& test = GetParam();
    const bool nul =
        std::find(test.options.begin(), test.options.end(), "-0") != test.options.end();
    const char separator = nul ? '\0' : '\n';
    const std::string folder = tree.Path(test.folder);
    std::string expectedOut, expectedErr, input;
    int expectedStatus = 0;
    for (const std::string& key : test.keys) {
        std::vector<std::string> args = test.options;
        args.insert(args.end(), {"--", folder, key, ""});
        const auto alone = RunProgram(QUARROW_WALK, args, tree);
        ASSERT_TRUE(alone.status == 0 || alone.status == 1) << key << ": " << alone.err;
        expectedOut += alone.out + separator;
        expectedErr += alone.err;
        expectedStatus = std::max(expectedStatus, alone.status);
        input += key + separator;
    }

    std::vector<std::string> args = test.options;
    args.insert(args.end(), {"--keys", "--", folder, ""});
    PipedProgram session(QUARROW_WALK, args);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.Write(input));
    session.CloseIn();
    ASSERT_TRUE(session.ReadToEnd());
    EXPECT_EQ(session.Wait(), expectedStatus);
    EXPECT_EQ(session.out, expectedOut);
    EXPECT_EQ(session.err, expectedErr);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, QuarrowWalkKeysTest,
    ::testing::Values(
        KeysCase{"typed", {}, {"l", "li", "lib", "li", "LI", "либ", "ЛИБ"}, "t"},
        // An empty name part lists nothing, as an emptied name field; blanks
        // and wildcards are searched for as typed.
        KeysCase{"empty_blank_and_wildcards", {}, {"", " ", "b?b", "*", "", "c d"}, "t"},
        KeysCase{"options", {"--progress", "--no-subfolders"}, {"lib", "", "zz"}, "t"},
        KeysCase{"no_helpers", {"--helpers", "0", "--progress"}, {"lib", "b", "lib"}, "t"},
        // Names and keys end in NUL: a key may hold a newline.
        KeysCase{"nul", {"-0"}, {"lib", "two\nl", "", "o"}, "t"},
        // Every key says what went wrong, before its names end.
        KeysCase{"missing_folder", {}, {"lib", "", "zz"}, "t/missing"},
        KeysCase{"file_for_folder", {"--progress"}, {"lib", "lib"}, "t/lib.so"}),
    [](const auto& info) { return std::string(info.param.label); });

// A key is answered before the next is read: whoever types may wait for each
// answer. A last key without a newline counts as well.
TEST(QuarrowWalkKeysSessionTest, AnswersEachKeyBeforeReadingTheNext) {
    TempTree tree;
    for (const char* path : {"t/lib.so", "t/sub/LIBX", "t/zz/none"}) tree.File(path);
    PipedProgram session(QUARROW_WALK, {"--keys", tree.Path("t"), ""});
    ASSERT_TRUE(session.Started());
    const auto answered = [&session](const std::string& answers) {
        return session.ReadOutUntil(
            [&](const std::string& out) { return out.size() >= answers.size(); });
    };
    ASSERT_TRUE(session.Write("lib\n"));
    ASSERT_TRUE(answered("lib.so\nLIBX\n\n"));
    EXPECT_EQ(session.out, "lib.so\nLIBX\n\n");
    ASSERT_TRUE(session.Write("\nno"));
    session.CloseIn();
    ASSERT_TRUE(session.ReadToEnd());
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(session.out, "lib.so\nLIBX\n\n\nnone\n\n");
    EXPECT_EQ(session.err, "");
}

TEST(QuarrowWalkKeysSessionTest, TakesNoNamePartOnTheCommandLine) {
    TempTree tree;
    tree.Dir("t");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--keys", tree.Path("t"), "lib", ""}, {"--keys", tree.Path("t")}}) {
        const auto run = RunProgram(QUARROW_WALK, args, tree);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find("usage: quarrow-walk"), 0u);
    }
}

}  // namespace
