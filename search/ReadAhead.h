#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "FolderCheck.h"
#include "FolderListing.h"
#include "ReadPlan.h"
#include "SlowReads.h"

namespace quarrow {

class DescriptorBudget;
class DirectoryReader;
class FileSystemCache;
class FolderStatus;
class HelperPool;
class WalkPacer;
struct WalkMarks;

// The subfolders the walk may descend into that a listing names, from the
// `from`th on, as the read-ahead plan wants them.
std::vector<ReadPlan::Below> PlannedSubfolders(const FolderListing& listing,
                                               const FileSystemKind& kind, std::size_t from = 0);

// Reads folders ahead of the walk on helper threads, by the plan (ReadPlan):
// the walk's own order, within bounds. Used only where reads are slow: a far
// file system, or a disk that turned out cold.
//
// A helper opens a folder relative to a descriptor kept of a folder above it,
// following no link, checks it (FolderCheck), reads it whole and orders it;
// its subfolders then join the plan right behind it. Nothing a user sees
// happens here: the walk takes each listing as it enters the folder and does
// all matching and listing itself.
//
// The walk waits for a folder in short slices, handling events meanwhile. It
// never waits for a read that does not answer: once a read has given no
// answer (no records, no end) for `unanswered`, the folder is passed over as
// one that cannot be read, its helper stops counting against the pool, and
// no later request reads it again while that read is stuck. Any later read
// of a folder whose read is under way joins that read. Where no helper can
// read (no descriptor left, no thread), the walk is told to read the folder
// itself.
class ReadAhead {
public:
    using Id = ReadPlan::Id;
    using Below = ReadPlan::Below;

    struct Setup {
        DirectoryReader* reader = nullptr;
        FolderStatus* status = nullptr;
        std::shared_ptr<FileSystemCache> kinds;
        std::shared_ptr<HelperPool> pool;
        DescriptorBudget* descriptors = nullptr;
        int helpers = 32;  // reads at a time, at most
        // The walk's clock, by which a read that gave no answer for
        // `unanswered` is passed over.
        SlowReads::ThreadClock* clock = nullptr;
        std::chrono::milliseconds unanswered{std::chrono::seconds(10)};
    };
    // What the read of a folder gives the walk.
    struct Folder {
        FolderListing listing;
        FolderCheck::Checked checked;
        std::vector<Id> subfolders;  // its descendable entries, in order
        int fd = -1;                 // a lone read's descriptor, handed over
    };
    enum class Outcome {
        Read,
        Failed,      // the folder cannot be read, or did not answer
        Stopped,     // the pacer said no
        ReadItSelf,  // no helper thread, or no descriptor at all: the walk reads it itself
    };

    explicit ReadAhead(Setup setup);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The walk's system folders and mount points, for the reads from now on.
    void SetMarks(std::shared_ptr<const WalkMarks> marks);

    // See ReadPlan: a lone read, an anchor, the subfolders to come.
    Id ReadLone(std::string_view path);
    Id Anchor(Id above, std::string_view below, int fd, const FolderCheck::Identity& identity,
              const FileSystemKind& kind);
    std::vector<Id> Expect(Id above, const std::vector<Below>& subfolders);
    // The folder `id`, which the walk enters now: waits for its read, asking
    // `pace` in between, and drops whatever the walk has passed by.
    Outcome Take(Id id, WalkPacer& pace, Folder& into);
    // Drops the plan: the request is over. Waits for no read.
    void DropAll();

    // Folder reads under way in this process, stuck ones included: a program
    // about to end does not wait for them. Once it reads 0, no helper calls a
    // reader again until a new read is asked for.
    static int ReadsUnderWay();

    // For tests: helper tasks started, and a wait until none reads.
    int HelpersStarted() const;
    void WaitIdle();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
