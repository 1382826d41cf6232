#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

// A program of ours running with its standard input, output and error on
// pipes, read as a user's pipeline would read them, while it runs:
//     PipedProgram walk(QUARROW_WALK, {"--keys", folder, ""});
//     walk.Write("lib\n");
//     walk.ReadOutUntil([](const std::string& out) { return out.ends_with("\n\n"); });
// Every wait has a bound no working program comes near, so that a fault
// fails the test instead of hanging it. Whatever is still running at the end
// is killed and waited for: a test whose program may hang in a file system
// declares it before the mount and starts it after, so that on a failed
// assertion the mount goes first and lets the program end.
class PipedProgram {
public:
    PipedProgram() = default;
    PipedProgram(const char* program, const std::vector<std::string>& args) {
        Start(program, args);
    }
    // `ignorePipeSignal`: started with SIGPIPE ignored, as some shells and
    // services start programs.
    void Start(const char* program, const std::vector<std::string>& args,
               bool ignorePipeSignal = false) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
            close_range(3, ~0U, 0);
            signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
            alarm(120);  // a fault must not outlive the test
            std::vector<char*> argv{const_cast<char*>(program)};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~PipedProgram() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
    }
    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;

    bool Started() const { return pid_ > 0 && out_ >= 0; }
    pid_t Pid() const { return pid_; }

    bool Write(const std::string& text) const {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t wrote = write(in_, text.data() + at, text.size() - at);
            if (wrote <= 0) return false;
            at += std::size_t(wrote);
        }
        return true;
    }
    // Standard input ends.
    void CloseIn() { CloseFd(in_); }
    // The reader of standard output goes, as `head` does once it has its lines.
    void CloseOut() { CloseFd(out_); }

    // Reads standard output (and standard error) as they come, until `done`
    // holds for what standard output has given so far; false when it did
    // not within the bound.
    bool ReadOutUntil(const std::function<bool(const std::string&)>& done) {
        return ReadUntil([&] { return done(out); });
    }
    bool ReadErrUntil(const std::function<bool(const std::string&)>& done) {
        return ReadUntil([&] { return done(err); });
    }
    // Until both end (the writers closed them); false when they did not
    // within the bound.
    bool ReadToEnd() {
        return ReadUntil([this] { return out_ < 0 && err_ < 0; });
    }
    bool OutEnded() const { return out_ < 0; }

    // The exit code, or -signal when a signal ended it.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Whether it ends on its own, within the bound; its status as Wait gives it.
    bool Ends(int& status) {
        const int ended = int(syscall(SYS_pidfd_open, pid_, 0));
        if (ended < 0) return false;
        pollfd ready{ended, POLLIN, 0};
        const bool gone = poll(&ready, 1, int(std::chrono::milliseconds(kBound).count())) == 1;
        close(ended);
        if (gone) status = Wait();
        return gone;
    }

    std::string out;
    std::string err;

private:
    static constexpr std::chrono::seconds kBound{60};

    static void CloseFd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    bool ReadUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + kBound;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (out_ < 0 && err_ < 0) return false;
            if (poll(fds, 2, int(left.count())) <= 0) continue;
            Take(fds[0], out_, out);
            Take(fds[1], err_, err);
        }
        return true;
    }
    static void Take(const pollfd& polled, int& fd, std::string& into) {
        if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, std::size_t(got));
        } else {
            CloseFd(fd);
        }
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
};
