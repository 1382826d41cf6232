#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef QUARROW_SLOWFS
#error "QUARROW_SLOWFS must name the quarrow-slowfs program"
#endif

// quarrow-slowfs (bench/slowfs.c) mounted over a folder for one test, on a fresh
// folder under /tmp, or on a folder of the test's own (`point`, which must exist):
//     FuseMount mount(source, {"--delay-ms", "250"});
//     ASSERT_FUSE_MOUNTED(mount);
// Going out of scope, or Unmount(), stops it, which ends the folder reads still
// waiting (they fail with ENOTCONN), and leaves nothing mounted, whatever the
// test did. Should the test process die first, the kernel sends quarrow-slowfs
// SIGTERM; for that the mount must be made on a thread that outlives it.
class FuseMount {
public:
    explicit FuseMount(const std::string& source, const std::vector<std::string>& options = {},
                       const std::string& point = {}) {
        std::string scratch = "/tmp/quarrow-fuse-XXXXXX";
        if (!mkdtemp(scratch.data())) {
            why_ = std::string("mkdtemp: ") + strerror(errno);
            return;
        }
        scratch_ = scratch;
        ownPoint_ = point.empty();
        point_ = ownPoint_ ? scratch_ + "/mnt" : point;
        errors_ = scratch_ + "/stderr";
        // Other users, too, must reach the mount point: tests drop to one.
        chmod(scratch_.c_str(), 0755);
        if (ownPoint_ && mkdir(point_.c_str(), 0755) != 0) {
            why_ = std::string("mkdir: ") + strerror(errno);
            return;
        }
        std::vector<std::string> arguments{QUARROW_SLOWFS};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(source);
        arguments.push_back(point_);
        Start(arguments);
        if (!mounted_ && why_.empty()) why_ = "not mounted";
        if (!mounted_) unavailable_ = WhyFuseIsUnavailable();
    }
    ~FuseMount() {
        Unmount();
        if (ownPoint_ && !point_.empty()) rmdir(point_.c_str());
        if (!errors_.empty()) unlink(errors_.c_str());
        if (!scratch_.empty()) rmdir(scratch_.c_str());
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool Mounted() const { return mounted_; }
    // Why it is not mounted, for the test's message.
    std::string Why() const { return unavailable_.empty() ? why_ : unavailable_ + "; " + why_; }
    // True when FUSE cannot work here at all (no /dev/fuse, no way to mount as
    // this user), rather than quarrow-slowfs failing.
    bool Unavailable() const { return !unavailable_.empty(); }
    // The mount point, without a closing "/".
    const std::string& Point() const { return point_; }
    std::string Path(const std::string& relative) const { return point_ + "/" + relative; }

    // A figure of the file system's statistics ("in_flight", "max_in_flight",
    // "folder_reads"); -1 when it cannot be read.
    long Stat(const std::string& key) const {
        std::ifstream file(Path(".slowfs-stats"));
        std::string name;
        long value = 0;
        while (file >> name >> value) {
            if (name == key) return value;
        }
        return -1;
    }
    // Waits until the figure reaches `atLeast`; false when it has not after a
    // bound no working file system comes near.
    bool WaitForStat(const std::string& key, long atLeast) const {
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (Stat(key) < atLeast) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Stops the file system and detaches the mount. Fails the test when
    // quarrow-slowfs had to be killed or ended badly (a sanitizer's report).
    void Unmount() {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            const bool stopped = WaitForExit(kPatience);
            if (!stopped) kill(daemon_, SIGKILL);
            int status = 0;
            waitpid(daemon_, &status, 0);
            close(pidfd_);
            daemon_ = -1;
            if (mounted_ && (!stopped || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
                ADD_FAILURE() << "quarrow-slowfs " << (stopped ? Describe(status) : "did not stop")
                              << ":\n"
                              << ReadErrors();
            }
        }
        // What a killed file system leaves behind.
        if (!point_.empty() && IsMountPoint(point_)) Detach();
        mounted_ = false;
    }

    // Whether `path` is a mount point now, by the mount table alone: a hung
    // file system is never asked.
    static bool IsMountPoint(const std::string& path) {
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            if (fields >> id >> parent >> device >> root >> point && point == path) return true;
        }
        return false;
    }

private:
    static constexpr std::chrono::seconds kPatience{60};

    void Start(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Opened before the child starts, so that no change of the table is missed.
        const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        const int errors = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (table < 0 || errors < 0 || nothing < 0) {
            why_ = std::string("open: ") + strerror(errno);
        } else {
            const pid_t parent = getpid();
            daemon_ = fork();
            if (daemon_ == 0) {
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != parent) _exit(126);
                dup2(nothing, 0);
                dup2(errors, 1);
                dup2(errors, 2);
                execv(argv[0], argv.data());
                _exit(127);
            }
            if (daemon_ < 0) {
                why_ = std::string("fork: ") + strerror(errno);
            } else {
                // Debian 12's <sys/pidfd.h> is unusable from C++ (no extern "C").
                pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, daemon_, 0));
                if (pidfd_ < 0) {
                    why_ = std::string("pidfd_open: ") + strerror(errno);
                    kill(daemon_, SIGKILL);
                    waitpid(daemon_, nullptr, 0);
                    daemon_ = -1;
                } else {
                    WaitForMount(table);
                }
            }
        }
        for (const int fd : {table, errors, nothing}) {
            if (fd >= 0) close(fd);
        }
    }

    void WaitForMount(int table) {
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (!(mounted_ = IsMountPoint(point_))) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                why_ = "quarrow-slowfs did not mount within " + std::to_string(kPatience.count()) +
                       " s:\n" + ReadErrors();
                return;
            }
            pollfd events[] = {{table, POLLPRI, 0}, {pidfd_, POLLIN, 0}};
            poll(events, 2, static_cast<int>(left.count()));
            if (events[1].revents & POLLIN) {
                if ((mounted_ = IsMountPoint(point_))) return;
                int status = 0;
                waitpid(daemon_, &status, 0);
                close(pidfd_);
                daemon_ = -1;
                why_ = "quarrow-slowfs " + Describe(status) + ":\n" + ReadErrors();
                return;
            }
        }
    }

    bool WaitForExit(std::chrono::milliseconds patience) const {
        pollfd event{pidfd_, POLLIN, 0};
        return poll(&event, 1, static_cast<int>(patience.count())) == 1;
    }

    void Detach() const {
        if (geteuid() == 0) {
            umount2(point_.c_str(), MNT_DETACH);
            return;
        }
        const char* argv[] = {"fusermount3", "-u", "-z", "-q", point_.c_str(), nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) ==
            0) {
            waitpid(child, nullptr, 0);
        }
    }

    std::string ReadErrors() const {
        std::ifstream file(errors_);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    static std::string Describe(int status) {
        if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
        return "ended";
    }

    // Empty when FUSE can work here.
    static std::string WhyFuseIsUnavailable() {
        const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) return std::string("no usable /dev/fuse: ") + strerror(errno);
        close(fuse);
        if (geteuid() != 0 && !SetUidRootOnPath("fusermount3")) {
            return "not root, and no set-user-ID fusermount3 to mount with";
        }
        return "";
    }

    static bool SetUidRootOnPath(const std::string& program) {
        const char* path = getenv("PATH");
        std::istringstream folders(path ? path : "/usr/bin:/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            struct stat st {};
            folder.append("/").append(program);
            if (stat(folder.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISUID)) {
                return true;
            }
        }
        return false;
    }

    std::string scratch_, point_, errors_;
    std::string why_, unavailable_;
    pid_t daemon_ = -1;
    int pidfd_ = -1;
    bool mounted_ = false;
    bool ownPoint_ = true;
};

// Skips the test only where FUSE cannot work at all; anywhere else (CI runs as
// root with /dev/fuse) a mount that failed fails it.
#define ASSERT_FUSE_MOUNTED(mount)                                    \
    do {                                                              \
        if (!(mount).Mounted()) {                                     \
            if ((mount).Unavailable()) GTEST_SKIP() << (mount).Why(); \
            FAIL() << (mount).Why();                                  \
        }                                                             \
    } while (false)
