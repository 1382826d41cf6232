#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "FolderCheck.h"
#include "FolderListing.h"

namespace quarrow {

class DirectoryReader;
class FileSystemCache;
class FolderStatus;
struct WalkMarks;

// One folder's open, check and read, all it needs as data, so that whatever
// performs it (a helper thread; for a file system that may never answer, a
// reader process) needs nothing else. The folder is below the one
// open as `base`, by the names `below` (no link followed), or at the path
// `start` (its links followed) and `below` from there.
struct FolderJob {
    int base = -1;
    std::string start;
    std::string below;
    FolderCheck::Expected expected;
    std::shared_ptr<const WalkMarks> marks;
    const std::atomic<bool>* cancel = nullptr;  // no one wants it: looked at before each batch
    std::atomic<unsigned>* answers = nullptr;   // counts the file system's answers
};

// Performs folder jobs for the helpers; another executor may take its place.
class FolderReader {
public:
    // Retry: no descriptor could be had, or the read was given up.
    enum class Outcome { Read, Failed, Retry };
    virtual ~FolderReader() = default;
    // A read hands its descriptor over in `fd`.
    virtual Outcome Perform(const FolderJob& job, FolderListing& listing,
                            FolderCheck::Checked& checked, int& fd) = 0;
};

// What a folder's check and read ask: its records, its status, its file
// system's kind.
struct FolderSeams {
    DirectoryReader& reader;
    FolderStatus& status;
    FileSystemCache& kinds;
};

// The check and read of a folder opened already as `fd` (not taken over),
// which only the seams are given.
FolderReader::Outcome ReadOpenedFolder(int fd, const FolderJob& job, const FolderSeams& seams,
                                       FolderListing& listing, FolderCheck::Checked& checked);

// On this process's own threads, with the kernel's calls or a test's seams.
class ThreadFolderReader final : public FolderReader {
public:
    ThreadFolderReader(DirectoryReader& reader, FolderStatus& status, FileSystemCache& kinds)
        : seams_{reader, status, kinds} {}
    Outcome Perform(const FolderJob& job, FolderListing& listing, FolderCheck::Checked& checked,
                    int& fd) override;
    // The same for a folder opened already as `fd` (not taken over).
    Outcome ReadOpened(int fd, const FolderJob& job, FolderListing& listing,
                       FolderCheck::Checked& checked) {
        return ReadOpenedFolder(fd, job, seams_, listing, checked);
    }

private:
    const FolderSeams seams_;
};

}  // namespace quarrow
