#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryReader.h"
#include "FileSystemEnumeration.h"
#include "FolderStatus.h"
#include "MountTable.h"

namespace quarrow::testing {

// The path of the folder open as `fd`.
inline std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path);
    return length < 0 ? std::string() : std::string(path, std::size_t(length));
}

// Puts a folder record of `name` at `filled` in the read's buffer, where it
// fits; the bytes filled after it, or `filled` where it does not fit.
inline std::size_t PutRecord(char* buffer, std::size_t size, std::size_t filled,
                             const std::string& name, ino_t ino, unsigned char type) {
    const std::size_t length = (offsetof(dirent64, d_name) + name.size() + 8) & ~7u;
    if (filled + length > size) return filled;
    auto* record = reinterpret_cast<dirent64*>(buffer + filled);
    record->d_ino = ino;
    record->d_off = 0;
    record->d_reclen = static_cast<unsigned short>(length);
    record->d_type = type;
    std::memcpy(record->d_name, name.c_str(), name.size() + 1);
    return filled + length;
}

// Passes reads on to the kernel and records which folders were read, in
// order; holds the reads of folders that `hold` picks until Release(), and
// refuses to hold one on the thread that made it (the walk's own thread),
// where a hold would be a hang.
class HeldReader final : public DirectoryReader {
public:
    HeldReader() : walkThread_(std::this_thread::get_id()) {}

    long Read(int fd, char* buffer, std::size_t size) override {
        const std::string path = PathOf(fd);
        {
            std::unique_lock lock(mutex_);
            if (reading_[fd] != path) {
                reading_[fd] = path;
                read_.push_back(path);
            }
            if (hold && hold(path)) {
                if (std::this_thread::get_id() == walkThread_) {
                    heldOnWalkThread_ = true;
                } else {
                    ++holding_;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return released_; });
                    --holding_;
                }
            }
        }
        const long got = DirectoryReader::Kernel().Read(fd, buffer, size);
        std::lock_guard lock(mutex_);
        if (got <= 0) reading_.erase(fd);
        return got;
    }

    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int Holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    // Every folder read, in the order their reads began.
    std::vector<std::string> Folders() {
        std::lock_guard lock(mutex_);
        return read_;
    }
    bool HeldOnWalkThread() {
        std::lock_guard lock(mutex_);
        return heldOnWalkThread_;
    }

    std::function<bool(const std::string&)> hold;  // set before the walk

private:
    const std::thread::id walkThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::string> reading_;  // by descriptor
    std::vector<std::string> read_;
    int holding_ = 0;
    bool released_ = false;
    bool heldOnWalkThread_ = false;
};

// The kernel's answers, changed as a test plays a file system this machine
// does not have: another kind (statfs magic), times in steps, a clock ahead
// or behind, a size.
class PlayedStatus final : public FolderStatus {
public:
    bool Stat(int fd, struct stat& status) override {
        if (!Kernel().Stat(fd, status)) return false;
        std::lock_guard lock(mutex_);
        if (adjust) adjust(status);
        return true;
    }
    bool StatBelow(int fd, const char* name, struct stat& status) override {
        if (!Kernel().StatBelow(fd, name, status)) return false;
        std::lock_guard lock(mutex_);
        if (adjust) adjust(status);
        return true;
    }
    bool FileSystem(int fd, struct statfs& system) override {
        if (!Kernel().FileSystem(fd, system)) return false;
        std::lock_guard lock(mutex_);
        ++fileSystemCalls;
        if (magic != 0) system.f_type = magic;
        return true;
    }
    timespec Now() override {
        timespec now = Kernel().Now();
        std::lock_guard lock(mutex_);
        const long long ns =
            stoppedAtMs != 0 ? stoppedAtMs * 1'000'000LL
                             : now.tv_sec * 1'000'000'000LL + now.tv_nsec + clockMs * 1'000'000LL;
        return {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    }

    long magic = 0;                            // 0: the kernel's
    long long clockMs = 0;                     // added to the clock
    long long stoppedAtMs = 0;                 // not 0: the clock stands at this time
    std::function<void(struct stat&)> adjust;  // applied to every status
    std::atomic<int> fileSystemCalls{0};       // FileSystem calls so far

private:
    std::mutex mutex_;
};

// A mount table a test plays: what else mounts on the machine meanwhile does
// not reach the walk. Lines as /proc/self/mountinfo gives them.
class PlayedMounts final : public MountSource {
public:
    std::string Read() override {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void Set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    // Nothing mounted anywhere.
    static PlayedMounts& None() {
        static PlayedMounts none;
        return none;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// One line of a played table: a file system of `type` from `source`,
// mounted at `point`, its files carrying the device `major:minor`.
inline std::string MountLine(int id, const std::string& point, const std::string& device,
                             const std::string& type = "tmpfs",
                             const std::string& source = "none") {
    return std::to_string(id) + " 1 " + device + " / " + point + " rw,relatime - " + type + " " +
           source + " rw\n";
}

// An enumeration over the seams a test plays, with no system folders but
// those the test names and no mounts but those it plays. With helpers, they
// read ahead from the walk's first folder on; without, the walk reads every
// folder itself, however slow.
inline FileSystemEnumeration::Setup Played(DirectoryReader& reader,
                                           FolderStatus& status = FolderStatus::Kernel(),
                                           int helpers = 0) {
    FileSystemEnumeration::Setup setup;
    setup.system = SystemFolders();
    setup.mounts = &PlayedMounts::None();
    setup.reader = &reader;
    setup.status = &status;
    setup.readAhead.helpers = helpers;
    setup.readAhead.always = helpers > 0;
    return setup;
}

}  // namespace quarrow::testing
