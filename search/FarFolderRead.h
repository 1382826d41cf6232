#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "FarReads.h"
#include "FolderRead.h"

namespace quarrow {

// Whether the job's folder may lie on a far file system (a share, a FUSE
// daemon): one whose open or read may never answer.
bool IsFarJob(const FolderJob& job);

// Performs far jobs in reader processes (FarReads), with the same check and
// read as `near`, which performs every other job: no thread of this process
// ever sits in a far call, it only waits for a reader's answer. The folder's
// descriptor comes back for the opens below it, which go to readers too.
class FarFolderReader final : public FolderReader {
public:
    FarFolderReader(FarReads& reads, FileSystemCache& kinds, FolderReader& near)
        : reads_(reads), kinds_(kinds), near_(near) {}
    Outcome Perform(const FolderJob& job, FolderListing& listing, FolderCheck::Checked& checked,
                    int& fd) override;
    // The far job alone, whatever its folder.
    Outcome PerformFar(const FolderJob& job, FolderListing& listing, FolderCheck::Checked& checked,
                       int& fd);

private:
    FarReads& reads_;
    FileSystemCache& kinds_;
    FolderReader& near_;
};

// A walk's far reads. Its helpers wait for a reader's answer for as long as
// the file system takes, as they would in the call itself: the walk passes a
// read over without them, and a folder that is stuck stays known as stuck.
// The walk's own thread, which reads a far folder only where no helper can,
// waits for no answer longer than it lets a helper's read go unanswered.
struct FarWalkReads {
    // Null where the reader `program` (empty: the installed one) is not there.
    static std::unique_ptr<FarWalkReads> Make(const std::string& program, int helpers,
                                              std::chrono::milliseconds unanswered,
                                              FileSystemCache& kinds, FolderReader& near);
    FarWalkReads(FarReads::Setup helpers, FarReads::Setup walk, FileSystemCache& kinds,
                 FolderReader& near);

    FarReads helpersReads;
    FarReads walkReads;
    FarFolderReader helpers;
    FarFolderReader walk;
};

}  // namespace quarrow
