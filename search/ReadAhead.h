#pragma once

#include <chrono>
#include <memory>

#include "SlowReads.h"

namespace quarrow {

class DescriptorBudget;
class FolderReader;
class FolderRecords;
class HelperPool;
class WalkPacer;
struct FolderRecord;
struct WalkMarks;

// Reads folders ahead of the walk on helper threads, by the plan (ReadPlan):
// the walk's own order, within bounds. Used only where reads are slow: a far
// file system, or a disk that turned out cold.
//
// A helper claims the earliest record that waits, opens its folder below the
// nearest record above it that keeps a descriptor (following no link),
// checks, reads and orders it (FolderReader), and its subfolders then join
// the plan right behind it. Nothing a user sees happens here: the walk takes
// each record as it enters the folder and does all matching and listing
// itself.
//
// The walk waits for a record in short slices, handling events meanwhile. It
// never waits for a read that does not answer: once a read has given no
// answer (no records, no end) for `unanswered`, the folder is passed over as
// one that cannot be read, its helper stops counting against the pool, and
// no later request reads it again while that read is stuck. A later read of
// a folder whose read is under way joins that read. Where no helper can read
// (no descriptor left, no thread), the walk is told to read the folder
// itself.
class ReadAhead {
public:
    struct Setup {
        std::shared_ptr<FolderRecords> records;
        FolderReader* reader = nullptr;  // performs the helpers' reads
        std::shared_ptr<HelperPool> pool;
        DescriptorBudget* descriptors = nullptr;
        int helpers = 32;  // reads at a time, at most
        // The walk's clock, by which a read that gave no answer for
        // `unanswered` is passed over.
        SlowReads::ThreadClock* clock = nullptr;
        std::chrono::milliseconds unanswered{std::chrono::seconds(10)};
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
    // Reads the record, opened by its path, on its own ahead of everything;
    // its descriptor is kept for the walk.
    void ReadLone(FolderRecord& record);
    // The plan grew: helpers may start.
    void Wake();
    // Waits for the read of `record`, which the walk enters now, asking
    // `pace` in between. Read: the record holds its listing, and no helper
    // touches it any more.
    Outcome Take(FolderRecord& record, WalkPacer& pace);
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
