#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TempTree.h"

namespace {

struct Outcome {
    int status = -1;  // the exit code, or -1 when a signal ended the program
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the program with `env` changed (an empty value unsets the variable) and its
// output caught in two files of `scratch`. Settings, if a fault let the window
// start, go to `scratch` too.
Outcome RunQuarrow(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const TempTree& scratch) {
    const std::string outPath = scratch.Path("out"), errPath = scratch.Path("err");
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        const int err = open(errPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        setenv("XDG_CONFIG_HOME", scratch.Root().c_str(), 1);
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // A fault that opens the window would otherwise wait for a user forever.
        alarm(60);
        std::vector<char*> argv{const_cast<char*>(QUARROW)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(QUARROW, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(outPath), Slurp(errPath)};
}

const std::map<std::string, std::string> kOffscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
// Qt gives up at once when it has to make its application object here.
const std::map<std::string, std::string> kNoDisplay = {
    {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // "usage" stands for the help text
    std::string errFirstLine;
};

TEST(QuarrowCommand, AnswersTheCommandLineAndExits) {
    TempTree scratch;
    const std::string help = RunQuarrow({"--help"}, kOffscreen, scratch).out;
    ASSERT_EQ(help.rfind("Usage: Quarrow [--help] [--version] [--] [FOLDER]\n", 0), 0u) << help;

    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage", ""},
        {{"--version"}, 0, "Quarrow " QUARROW_VERSION "\n", ""},
        {{"--no-such-option"}, 2, "", "Quarrow: Unknown option 'no-such-option'."},
        {{scratch.Root(), "/"}, 2, "", "Quarrow: more than one FOLDER given."},
    };
    for (const auto& env : {kOffscreen, kNoDisplay}) {
        for (const auto& c : cases) {
            const std::string shown = c.args.front() + " with " + env.at("QT_QPA_PLATFORM");
            const auto run = RunQuarrow(c.args, env, scratch);
            EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
            EXPECT_EQ(run.out, c.out == "usage" ? help : c.out) << shown;
            if (c.errFirstLine.empty()) {
                EXPECT_EQ(run.err, "") << shown;
            } else {
                EXPECT_EQ(run.err, c.errFirstLine + "\n" + help) << shown;
            }
        }
    }
    EXPECT_FALSE(std::ifstream(scratch.Path("Quarrow.INI"))) << "the window was started";
}

}  // namespace
