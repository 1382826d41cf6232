#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TempTree.h"

struct Outcome {
    int status = -1;  // the exit code, or -1 when a signal ended the program
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Where a program's standard output and standard error go.
enum class Streams {
    Apart,      // the files "out" and "err"
    Together,   // both in "out", in the order they were written
    OutClosed,  // standard output closed; errors in "err"
    OutFull,    // standard output on a full disk (/dev/full); errors in "err"
};

// Runs a program of ours with `env` changed (an empty value unsets the
// variable), its settings in `scratch`, and its output caught in files of
// `scratch` as `streams` says; with at most `openFiles` descriptors where
// that is not 0.
inline Outcome RunProgram(const char* program, const std::vector<std::string>& args,
                          const TempTree& scratch,
                          const std::map<std::string, std::string>& env = {},
                          Streams streams = Streams::Apart, rlim_t openFiles = 0) {
    const std::string outPath = scratch.Path("out"), errPath = scratch.Path("err");
    const bool outCaught = streams == Streams::Apart || streams == Streams::Together;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(streams == Streams::OutFull ? "/dev/full" : outPath.c_str(),
                             O_CREAT | O_TRUNC | O_WRONLY, 0644);
        const int err = streams == Streams::Together
                            ? dup(out)
                            : open(errPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        // The program gets the three standard descriptors and nothing else,
        // whatever the test runner left open.
        close(out);
        close(err);
        close_range(3, ~0U, 0);
        if (streams == Streams::OutClosed) close(1);
        setenv("XDG_CONFIG_HOME", scratch.Root().c_str(), 1);
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // A fault that opens a window would otherwise wait for a user forever.
        alarm(60);
        const rlimit files{openFiles, openFiles};
        if (openFiles != 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            outCaught ? Slurp(outPath) : std::string(),
            streams == Streams::Together ? std::string() : Slurp(errPath)};
}
