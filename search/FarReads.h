#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryReader.h"
#include "FolderStatus.h"

namespace quarrow {

class DescriptorBudget;
class FarFolder;
class FarReader;

// Folder reads made in small reader processes (quarrow-reader), for the file
// systems that can keep a call waiting for good (a network share, a FUSE
// daemon): no thread of this process ever sits in such a call, it only waits
// for a reader's answer, with a deadline. A reader that gives no answer
// within its patience is left behind, its socket closed, and later calls get
// a fresh one; the stuck call holds only that process, which ends by itself
// once the kernel lets go of it, and this process can end at once.
//
// Each reader serves one call at a time, so reads at a time take as many
// readers: a stuck read then takes only its own process, a reader that
// crashes loses only its own read, and no reader needs threads or locks in
// the code that sits in far calls. Readers are kept for later calls while
// there are few of them idle. They are spawned, never forked (this process
// has threads), from an executable of ours, with nothing open but their
// socket and /dev/null: no lock this process holds, no pipe it writes to,
// stays open in a reader left behind.
//
// Thread-safe: helpers call it at once, each call on its own reader.
class FarReads {
public:
    struct Setup {
        // The reader's executable; empty: the one installed with this program.
        std::string program;
        // A reader that gives no answer for this long is left behind.
        std::chrono::milliseconds patience{std::chrono::seconds(10)};
        int mostBusy = 32;  // readers serving a call at once
        int mostIdle = 4;   // kept for later calls
        // Idle readers older than this go at the next call.
        std::chrono::milliseconds keepIdle{std::chrono::seconds(30)};
        // Counts each reader's socket; none: nothing counted.
        DescriptorBudget* descriptors = nullptr;
    };
    // One name or several below the place reached so far (separated by
    // "/"); links are followed on the way only where `follow` says so, as
    // for a link found to lead to a folder.
    struct Step {
        std::string names;
        bool follow = false;
    };
    // A place: a path named by the user or the system (links followed), or,
    // where there is none, a folder of this process (`base`, open for
    // reading); and steps below it.
    struct Where {
        std::string start;
        int base = -1;
        std::vector<Step> below;
    };
    enum Want : unsigned {
        kDescriptor = 1,  // the opened folder's descriptor, in this process
        kRecords = 2,     // its records, read through the FarFolder
        kTypes = 4,       // records of unknown type asked for it in the reader
    };
    static constexpr std::size_t kBatch = 64 * 1024;

    FarReads();
    explicit FarReads(Setup setup);
    // Takes no time: idle readers' sockets close, busy ones are left.
    ~FarReads();
    FarReads(const FarReads&) = delete;
    FarReads& operator=(const FarReads&) = delete;

    // Opens the folder at `where` in a reader and takes its status and its
    // file system's there. Null with `error` set where it cannot be opened
    // (the open's errno), the reader gave no answer in time (ETIMEDOUT), it
    // ended (EIO), or no reader could be had (its errno; EAGAIN with
    // mostBusy readers busy). Records come in answers of at most `batch`
    // bytes, as getdents64 with a buffer of that size gives them.
    std::unique_ptr<FarFolder> Open(const Where& where, unsigned want, int& error,
                                    std::size_t batch = kBatch);
    // The status of what `where` names, and of its file system: its last
    // name is not followed where it is a link, unless its step says so; a
    // start path alone is followed; `base` alone is itself.
    bool Status(const Where& where, struct stat& status, struct statfs& fileSystem, int& error);

    // Readers alive now that are not left behind (busy or idle), and those
    // left behind so far; for tests.
    std::vector<pid_t> Readers() const;
    int LeftBehind() const;

    // The reader installed with the program that runs: beside its
    // executable in the build, in libexec once installed.
    static std::string InstalledReader();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// One folder opened in a reader, which it keeps until the folder's records
// have all come, or it goes: its status and records as the local seams give
// them, so that the code that reads folders reads this one alike. The
// descriptors passed to them are not used; buffers must hold the batch.
class FarFolder final : public DirectoryReader, public FolderStatus {
public:
    ~FarFolder() override;
    FarFolder(const FarFolder&) = delete;
    FarFolder& operator=(const FarFolder&) = delete;

    // The next records: -1 (errno set) when the read failed, the reader gave
    // no answer in time (ETIMEDOUT) or ended (EIO) before the folder's end.
    long Read(int fd, char* buffer, std::size_t size) override;
    // As taken right after the open, in the reader.
    bool Stat(int fd, struct stat& status) override;
    bool FileSystem(int fd, struct statfs& system) override;
    // Never asked: nothing read far is kept.
    bool StatBelow(int, const char*, struct stat&) override { return false; }
    timespec Now() override;

    // The opened folder's descriptor in this process, where asked for; the
    // caller owns it from then on. -1 where there is none.
    int TakeDescriptor();

private:
    friend class FarReads;
    FarFolder(std::shared_ptr<FarReads::Shared> shared, std::unique_ptr<FarReader> reader);

    std::shared_ptr<FarReads::Shared> shared_;
    std::unique_ptr<FarReader> reader_;
    struct stat status_ {};
    struct statfs fileSystem_ {};
    int statusError_ = 0;
    int fileSystemError_ = 0;
    int fd_ = -1;
    std::size_t batch_ = 0;
    bool records_ = false;  // records are still to come
};

}  // namespace quarrow
