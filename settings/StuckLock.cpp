#include "StuckLock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quarrow {

namespace {

// The holders of flocks on the file (device, inode), as /proc/locks names
// them: "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF".
std::optional<pid_t> FlockHolder(const std::string& proc, const struct stat& file) {
    std::ifstream locks(proc + "/locks");
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        pid_t pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;  // "->": one waiting
        if (fields >> mode >> access >> pid >> where && where == device && pid > 0) return pid;
    }
    return std::nullopt;
}

bool KillPending(const std::string& statusPath) {
    std::ifstream status(statusPath);
    for (std::string line; std::getline(status, line);) {
        for (const char* key : {"ShdPnd:", "SigPnd:"}) {
            if (line.rfind(key, 0) != 0) continue;
            const unsigned long long pending = std::strtoull(line.c_str() + 7, nullptr, 16);
            if ((pending >> (SIGKILL - 1)) & 1) return true;
        }
    }
    return false;
}

// Killed, so that it ends as soon as each of its threads can: SIGKILL waits
// in the process, or in one of its threads.
bool Ended(const std::string& proc, pid_t pid) {
    const std::string folder = proc + "/" + std::to_string(pid);
    if (KillPending(folder + "/status")) return true;
    DIR* tasks = ::opendir((folder + "/task").c_str());
    if (!tasks) return false;
    bool ended = false;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        if ((ended = KillPending(folder + "/task/" + task->d_name + "/status"))) break;
    }
    ::closedir(tasks);
    return ended;
}

}  // namespace

std::optional<pid_t> EndedLockHolder(int fd, const std::string& proc) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) return std::nullopt;
    const std::optional<pid_t> holder = FlockHolder(proc, file);
    if (!holder || !Ended(proc, *holder)) return std::nullopt;
    return holder;
}

}  // namespace quarrow
