/*
 * Checks what the command line turns into: a start request with or without a folder, or text to
 * print and an exit code. Parse feeds argument lists to ParseCommandLine as main would, and
 * ExpectStartsWith compares the resulting folder for a table of cases. The path rules are also
 * checked directly on AbsoluteFolder, with made-up working folders. Folders are compared as bytes,
 * since a file name on Linux need not be valid UTF-8.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "RawText.h"
#include "TempTree.h"

namespace {

// Builds argv as the system does, with the program's name in front and a null pointer behind; the
// count leaves the null out, so {"--help"} gives 2.
quarrow::StartRequest Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"/usr/bin/Quarrow"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return quarrow::ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

std::string WorkingFolder() {
    return std::filesystem::current_path().string();
}

// No folder and an empty one are different outcomes: no arguments expect nullopt, while a single
// empty argument expects "".
struct RunCase {
    std::vector<std::string> args;
    std::optional<std::string> folder;  // as bytes; "~" stands for the working folder
};

void ExpectStartsWith(const std::vector<RunCase>& cases) {
    for (const auto& c : cases) {
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        const auto request = Parse(c.args);
        EXPECT_FALSE(request.exitCode) << shown;
        EXPECT_TRUE(request.out.isEmpty() && request.err.isEmpty()) << shown;
        // Ends the helper on a mismatch, as the lines below read both values. Only the helper
        // returns, not the test that called it, so a test that changed the working folder still
        // gets to put it back.
        ASSERT_EQ(request.folder.has_value(), c.folder.has_value()) << shown;
        if (!c.folder) continue;
        std::string expected = *c.folder;
        if (expected.starts_with('~')) expected.replace(0, 1, WorkingFolder());
        EXPECT_EQ(quarrow::TextToBytes(*request.folder).toStdString(), expected) << shown;
    }
}

TEST(CommandLine, StartsTheWindowWithTheFolderByteForByte) {
    ExpectStartsWith({
        {{}, std::nullopt},
        {{"/home/me/Документы"}, "/home/me/Документы"},
        {{"/srv/\xff\xfe-latin1-\xe9t\xe9"}, "/srv/\xff\xfe-latin1-\xe9t\xe9"},
        {{"/no/such/folder"}, "/no/such/folder"},
        {{"--", "--help"}, "~/--help"},
        {{""}, ""},
    });
}

// Saved, the folder is searched again from wherever the next start is: it
// goes into the field absolute, with its links as given.
TEST(CommandLine, MakesTheFolderAbsoluteAgainstTheWorkingFolder) {
    TempTree tree;
    tree.Dir("work/here");
    tree.Dir("elsewhere/deep");
    tree.Link("work/here/link", tree.Path("elsewhere/deep"));
    // The working folder belongs to the whole process, so it is kept here and restored at the end
    // for the tests that follow.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(tree.Path("work/here"));
    // The links show that ".." is taken by name: "link" points to elsewhere/deep, so the file
    // system would take "link/.." to elsewhere, yet the working folder is expected. The "~" is
    // filled in after the move, so it stands for work/here.
    ExpectStartsWith({
        {{"."}, "~"},
        {{".."}, std::filesystem::path(WorkingFolder()).parent_path().string()},
        {{"./a/../b"}, "~/b"},
        {{"--", "-weird"}, "~/-weird"},
        {{"-"}, "~/-"},
        {{"link"}, "~/link"},
        {{"link/.."}, "~"},
        {{"link/../link/x/"}, "~/link/x"},
        {{"caf\xe9"}, "~/caf\xe9"},
        {{"/usr/./share//../lib/"}, "/usr/lib"},
    });
    std::filesystem::current_path(before);
}

TEST(CommandLine, AbsoluteFolderGoesByName) {
    struct Case {
        const char* folder;
        const char* working;
        const char* absolute;
    };
    // None of these folders needs to exist. From /w/d, "../../../x" reaches the root after two
    // steps and the third stays there, giving /x. Three dots are an ordinary name, and an empty
    // folder stays empty rather than becoming the working folder.
    const Case cases[] = {
        {".", "/w/d", "/w/d"},
        {"..", "/w/d", "/w"},
        {"../..", "/w/d", "/"},
        {"../../../x", "/w/d", "/x"},
        {"./a/../b", "/w/d", "/w/d/b"},
        {"a//b/./", "/w/d", "/w/d/a/b"},
        {"-weird", "/w/d", "/w/d/-weird"},
        {"a", "/", "/a"},
        {"..", "/", "/"},
        {"/", "/w/d", "/"},
        {"//srv//x/", "/w/d", "/srv/x"},
        {"/..", "/w/d", "/"},
        {"/usr/share", "/w/d", "/usr/share"},
        {"...", "/w/d", "/w/d/..."},
        {"", "/w/d", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quarrow::AbsoluteFolder(c.folder, c.working), QByteArray(c.absolute))
            << c.folder << " in " << c.working;
    }
}

// In `out`, the word "usage" stands for the usage text, of which only the first line is compared;
// other values must match in full.
struct ExitCase {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string errFirstLine;  // the usage follows it
};

TEST(CommandLine, PrintsAndExitsWithoutStartingTheWindow) {
    const std::string version = "Quarrow " QUARROW_VERSION "\n";
    // Help wins over the version and over a folder, but an error wins over help, wherever it
    // stands: "--help --bogus" exits with 2. After "--", options are plain folders, so "--help"
    // and "--version" there count as two of them.
    const std::vector<ExitCase> cases = {
        {{"--help"}, 0, "usage", ""},
        {{"-h"}, 0, "usage", ""},
        {{"/tmp", "--help"}, 0, "usage", ""},
        {{"--help", "--version"}, 0, "usage", ""},
        {{"--version"}, 0, version, ""},
        {{"--bogus"}, 2, "", "Quarrow: Unknown option 'bogus'."},
        {{"-x", "/tmp"}, 2, "", "Quarrow: Unknown option 'x'."},
        {{"--\xff"}, 2, "", "Quarrow: Unknown option '\xff'."},
        {{"--version=2"}, 2, "", "Quarrow: Unexpected value after '--version'."},
        {{"--help", "--bogus"}, 2, "", "Quarrow: Unknown option 'bogus'."},
        {{"/tmp", "/usr"}, 2, "", "Quarrow: more than one FOLDER given."},
        {{"--", "--help", "--version"}, 2, "", "Quarrow: more than one FOLDER given."},
    };
    for (const auto& c : cases) {
        const std::string shown = c.args.front();
        const auto request = Parse(c.args);
        ASSERT_TRUE(request.exitCode) << shown;
        EXPECT_EQ(*request.exitCode, c.code) << shown;
        EXPECT_FALSE(request.folder) << shown;
        const std::string out = request.out.toStdString(), err = request.err.toStdString();
        if (c.out == "usage") {
            EXPECT_EQ(out.rfind("Usage: Quarrow [--help] [--version] [--] [FOLDER]\n", 0), 0u)
                << shown;
        } else {
            EXPECT_EQ(out, c.out) << shown;
        }
        if (c.errFirstLine.empty()) {
            EXPECT_EQ(err, "") << shown;
        } else {
            // The error is cut at its first newline: the message before it, the usage after it.
            // Without a newline, find gives npos, and npos + 1 wraps to 0, so the second check
            // sees the message itself and fails, as it should.
            EXPECT_EQ(err.substr(0, err.find('\n')), c.errFirstLine) << shown;
            EXPECT_EQ(err.substr(err.find('\n') + 1).rfind("Usage: Quarrow", 0), 0u) << shown;
        }
    }
}

}  // namespace
