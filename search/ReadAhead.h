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

// Reads folders ahead of the walk on helper threads, by the plan (ReadPlan),
// where reads are slow: a far file system, or a disk that turned out cold.
// Each read is one step of a FolderReader; the walk takes each record as it
// enters the folder, and does all matching and listing itself.
//
// The walk waits for a record in short slices, handling events meanwhile, and
// never for a read that does not answer: one that gave no answer for
// `unanswered` is passed over as unreadable, its helper stops counting
// against the pool, and no later request reads the folder again while it is
// stuck; a later read of a folder whose read is under way joins it. Where no
// helper can read (no descriptor, no thread), the walk reads it itself.
class ReadAhead {
public:
    struct Setup {
        std::shared_ptr<FolderRecords> records;
        FolderReader* reader = nullptr;  // performs the helpers' reads
        std::shared_ptr<HelperPool> pool;
        DescriptorBudget* descriptors = nullptr;
        int helpers = 32;                         // reads at a time, at most
        SlowReads::ThreadClock* clock = nullptr;  // the walk's, which times `unanswered`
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
    // Reads the record on its own, ahead of everything; its descriptor is
    // kept for the walk.
    void ReadLone(FolderRecord& record);
    // The plan grew: helpers may start.
    void Wake();
    // Waits for the read of `record`, which the walk enters now, asking
    // `pace` in between. Read: the record holds its listing, and no helper
    // touches it any more.
    Outcome Take(FolderRecord& record, WalkPacer& pace);
    // Drops the plan: the request is over. Waits for no read.
    void DropAll();

    // Folder reads under way in the process, stuck ones included: a program
    // about to end does not wait for them.
    static int ReadsUnderWay();

    // For tests: helper tasks started, and a wait until none reads.
    int HelpersStarted() const;
    void WaitIdle();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
