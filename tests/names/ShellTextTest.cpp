// The text form of a path for a terminal: a path whose bytes a terminal or a
// shell would act on (a newline ends the command line, an escape starts a
// terminal sequence) is quoted as GNU ls quotes it (--quoting-style=
// shell-escape), and bash reads it back byte for byte; any other path stays
// as it is.
#include "ShellText.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

extern char** environ;

namespace quarrow {
namespace {

struct ShellCase {
    const char* label;
    std::string path;
    std::string text;
};

class ShellTextTest : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellTextTest, QuotesWhatAShellWouldActOn) {
    EXPECT_EQ(ShellText(GetParam().path), GetParam().text);
}

// What bash prints for `printf %s TEXT`.
std::string AsBashReadsIt(const std::string& text) {
    std::array<int, 2> out{};
    if (::pipe(out.data()) != 0) return "<no pipe>";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string command = "printf %s " + text;
    const char* argv[] = {"/bin/bash", "--norc", "-c", command.c_str(), nullptr};
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string read;
    char buffer[4096];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        read.append(buffer, std::size_t(got));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || status != 0) return "<failed>";
    return read;
}

const ShellCase kCases[] = {
    ShellCase{"plain", "/home/u/report.txt", "/home/u/report.txt"},
    ShellCase{"blanks_quotes_dollars_stay", "/a b/it's \"x\" $HOME `id`",
              "/a b/it's \"x\" $HOME `id`"},
    ShellCase{"cyrillic_stays", "/tmp/Отчёт.TXT", "/tmp/Отчёт.TXT"},
    ShellCase{"invisible_but_no_control", "/tmp/zero\u200Bwidth", "/tmp/zero\u200Bwidth"},
    ShellCase{"newline_command", "/t/x\ntouch PWNED\n", "'/t/x'$'\\n''touch PWNED'$'\\n'"},
    ShellCase{"starts_with_control", "\nx", "''$'\\n''x'"},
    ShellCase{"only_a_control", "\x01", "''$'\\001'"},
    ShellCase{"tab", "a\tb", "'a'$'\\t''b'"},
    ShellCase{"controls_in_a_row", "a\n\nb", "'a'$'\\n\\n''b'"},
    ShellCase{"named_escapes", "\a\b\f\r\v", R"(''$'\a\b\f\r\v')"},
    ShellCase{"escape_sequence", "a\x1b[201~b", "'a'$'\\033''[201~b'"},
    ShellCase{"delete",
              "a\x7f"
              "b",
              "'a'$'\\177''b'"},
    ShellCase{"c1_control",
              "a\xc2\x85"
              "b",
              "'a'$'\\302\\205''b'"},
    ShellCase{"apostrophe_beside_newline", "it's\nx", "'it'\\''s'$'\\n''x'"},
    ShellCase{"blank_and_dollar_beside_newline", "dol $x\n", "'dol $x'$'\\n'"},
    // A byte outside UTF-8: a terminal would paste something else.
    ShellCase{"stray_byte", "/b\xff/caf\xe9", "'/b'$'\\377''/caf'$'\\351'"},
    ShellCase{"cut_sequence", "/x\xd0", "'/x'$'\\320'"},
    ShellCase{"c1_as_a_lone_byte",
              "a\x9b"
              "1m",
              "'a'$'\\233''1m'"},
};

INSTANTIATE_TEST_SUITE_P(Table, ShellTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A plain path is pasted as it is: what a shell makes of its blanks and quotes
// is the user's to see, as with any path typed. A quoted one is the path.
TEST(ShellTextBashTest, ReadsEveryQuotedPathBack) {
    for (const ShellCase& c : kCases) {
        if (c.text == c.path) continue;
        EXPECT_EQ(AsBashReadsIt(c.text), c.path) << c.label;
    }
}

}  // namespace
}  // namespace quarrow
