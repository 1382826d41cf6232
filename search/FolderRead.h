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
// process of its own one day) needs nothing else. The folder is below the one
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

// On this process's own threads, with the kernel's calls or a test's seams.
class ThreadFolderReader final : public FolderReader {
public:
    ThreadFolderReader(DirectoryReader& reader, FolderStatus& status, FileSystemCache& kinds);
    Outcome Perform(const FolderJob& job, FolderListing& listing, FolderCheck::Checked& checked,
                    int& fd) override;
    // The same for a folder opened already as `fd` (not taken over).
    Outcome ReadOpened(int fd, const FolderJob& job, FolderListing& listing,
                       FolderCheck::Checked& checked);

private:
    DirectoryReader& reader_;
    FolderStatus& status_;
    const FolderCheck check_;
};

}  // namespace quarrow
