/*
 * Checks ParseCommandLine in this process with two tables: command lines that lead to the window,
 * with the folder they hand over, and command lines that end the program, with their exit code and
 * text. Both tests go through Parse, which builds the arguments as main would receive them. A
 * request carries either an exit code or none, and the tests check that a folder never comes with
 * an exit code.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "RawText.h"

namespace {

// The closing null pointer is not counted: one argument makes three entries and a count of 2. The
// pointers borrow the strings of `args`.
quarrow::StartRequest Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"/usr/bin/Quarrow"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return quarrow::ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

// No folder and an empty folder differ: no arguments give nullopt, while one empty argument gives
// "".
struct RunCase {
    std::vector<std::string> args;
    std::optional<std::string> folder;  // as bytes
};

TEST(CommandLine, StartsTheWindowWithTheFolderByteForByte) {
    // Bytes that are not valid UTF-8 must come through unchanged, a lone "-" is a folder, and
    // after "--" even "--help" is one. A folder that does not exist is still accepted here.
    const std::vector<RunCase> cases = {
        {{}, std::nullopt},
        {{"/home/me/Документы"}, "/home/me/Документы"},
        {{"relative/dir"}, "relative/dir"},
        {{"/srv/\xff\xfe-latin1-\xe9t\xe9"}, "/srv/\xff\xfe-latin1-\xe9t\xe9"},
        {{"--", "--help"}, "--help"},
        {{"--", "-reverse"}, "-reverse"},
        {{"-"}, "-"},
        {{""}, ""},
        {{"/no/such/folder"}, "/no/such/folder"},
    };
    for (const auto& c : cases) {
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        const auto request = Parse(c.args);
        EXPECT_FALSE(request.exitCode) << shown;
        EXPECT_TRUE(request.out.isEmpty() && request.err.isEmpty()) << shown;
        // Ends the test on a mismatch, as the folder is dereferenced below.
        ASSERT_EQ(request.folder.has_value(), c.folder.has_value()) << shown;
        if (c.folder) {
            EXPECT_EQ(quarrow::TextToBytes(*request.folder).toStdString(), *c.folder) << shown;
        }
    }
}

struct ExitCase {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string errFirstLine;  // the usage follows it
};

TEST(CommandLine, PrintsAndExitsWithoutStartingTheWindow) {
    const std::string version = "Quarrow " QUARROW_VERSION "\n";
    // An unknown option wins over a "--help" before it, and "--help" wins over a folder or
    // "--version". After "--" both words are folders, hence one too many.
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
            EXPECT_EQ(err.substr(0, err.find('\n')), c.errFirstLine) << shown;
            // If there were no newline, npos + 1 would wrap to 0 and the whole text would be
            // compared with the usage, which then fails.
            EXPECT_EQ(err.substr(err.find('\n') + 1).rfind("Usage: Quarrow", 0), 0u) << shown;
        }
    }
}

}  // namespace
