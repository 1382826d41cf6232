/*
 * Runs the built program with command lines it must answer without opening a window, and compares
 * its exit status and both outputs in full. The help text of a first run serves as the expected
 * text for the later ones. Each case runs under an offscreen platform and again with no display to
 * connect to.
 */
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

#include "RunProgram.h"

namespace {

Outcome RunQuarrow(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const TempTree& scratch) {
    return RunProgram(QUARROW, args, scratch, env);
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
    // The run without a display passes only if the answer is given before Qt's application object
    // is made.
    for (const auto& env : {kOffscreen, kNoDisplay}) {
        for (const auto& c : cases) {
            const std::string shown = c.args.front() + " with " + env.at("QT_QPA_PLATFORM");
            const auto run = RunQuarrow(c.args, env, scratch);
            EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
            EXPECT_EQ(run.out, c.out == "usage" ? help : c.out) << shown;
            if (c.errFirstLine.empty()) {
                EXPECT_EQ(run.err, "") << shown;
            } else {
                // After the fault the same help follows in full, on standard error this time.
                EXPECT_EQ(run.err, c.errFirstLine + "\n" + help) << shown;
            }
        }
    }
    // RunProgram makes the scratch folder the settings folder, so settings saved by a started
    // window would show up here.
    EXPECT_FALSE(std::ifstream(scratch.Path("Quarrow.INI"))) << "the window was started";
}

}  // namespace
