#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryReader.h"
#include "FileSystemKinds.h"
#include "FolderChain.h"
#include "FolderCheck.h"
#include "FolderEnumeration.h"
#include "FolderRead.h"
#include "FolderStatus.h"
#include "MountTable.h"
#include "ReadAhead.h"
#include "SlowReads.h"
#include "WalkMarks.h"
#include "Wildcard.h"

namespace quarrow {

class DescriptorBudget;
class HelperPool;
struct FarWalkReads;

// When folders are read ahead of the walk, on helper threads.
struct ReadAheadPolicy {
    int helpers = 32;     // reads at a time; 0: the walk reads every folder itself
    bool always = false;  // from the first folder on, as on a far file system
    // None: a pool of the enumeration's own, at this niceness.
    std::shared_ptr<HelperPool> pool;
    int nice = 5;
    // A read that gives no answer for this long is passed over.
    std::chrono::milliseconds unanswered{std::chrono::seconds(10)};
    // Reads far folders in processes of its own (FarReads), where the seams
    // are the kernel's; empty: the one installed, and none where it is not.
    std::string farReader;
};

// The folder enumeration over the real file system: the engine under the
// walk. Its parts, from the top:
//
//   FileSystemEnumeration  (here) the walk's phases of a folder, read by the
//                          walk itself or taken from a helper
//   FolderRecord           one folder's record; FolderRecords, what they share
//   FolderChain            the walk's path as records, with the loop guard
//                          (LoopGuard) and the listing store (ListingStore)
//   DescriptorCache        the records' descriptors (DescriptorBudget)
//   ReadPlan, ReadAhead    which records helpers read ahead, in the walk's
//                          order, and the helpers (HelperPool, Handover)
//   FolderRead             one folder's open, check and read, for a helper
//   FarReads               the same in reader processes (FarReader), for
//                          folders that may never answer (FarFolderRead)
//   FolderCheck            which folder an open gave
//   FolderOpen             opening by a path, or below a folder without links
//   FolderListing          one folder's entries, read and ordered
//   SlowReads              whether the walk's own reads wait for a disk
//   WalkMarks              system folders and mount points (SystemFolders,
//                          from MountTable), FileSystemKinds by device
//   DirectoryReader, FolderStatus, MountSource  the seams tests fill
//   WalkPacer              the one channel back to the request
//
// A folder's phases: the name phase (Wanted: a read made for the walk's
// pattern; Match: a whole read matched here), then the subfolder phase
// (Subfolders), which takes up the same read. A name phase enters a folder
// (the first, or the subfolder its parent's subfolder phase handed out
// last); it leaves the chain when its last enumeration closes. Entries come
// sorted by name ignoring case, "." and ".." included. Attributes: directory
// (not for links), hidden for names that begin with ".", system for the
// mount points of virtual file systems and idle automount points.
//
// The engine's words, one meaning each:
//   enter       the walk's name phase begins on a folder
//   near, far   a disk of this machine or memory; anything else (a share, a
//               FUSE daemon), which may keep a read waiting for good and is
//               read by helpers only
//   planned     a record the walk may still ask for, in the read plan
//   claim       a helper takes the earliest waiting record to read it
//   lone read   a record read by a helper on its own, ahead of the plan
//   take        the walk takes a helper's read of the folder it enters
//   pin, hold   a use of a record's descriptor; a reason for a record to live
//   settled     read when its last change was older than its file system's
//               time step, so that a kept listing of it can be trusted
//   unanswered  a read that gave nothing for a while: passed over
//
// Below the first folder no link is followed, and each folder is checked to
// be the one its parent's read named. The enumeration must outlive the
// records it fills.
class FileSystemEnumeration final : public FolderEnumeration, private WalkPacer {
public:
    struct Setup {
        // nullopt: as the mount table has them, read anew at every walk.
        std::optional<SystemFolders> system;
        MountSource* mounts = &MountSource::ThisProcess();
        DirectoryReader* reader = &DirectoryReader::Kernel();
        FolderStatus* status = &FolderStatus::Kernel();
        SlowReads::ThreadClock* clock = &SlowReads::ThreadClock::Kernel();
        DescriptorBudget* descriptors = nullptr;  // none: the process's
        // What the listings kept between searches may take.
        std::size_t keptBytes = ListingStore::DefaultBudget();
        ReadAheadPolicy readAhead;
    };

    FileSystemEnumeration();
    explicit FileSystemEnumeration(SystemFolders system,
                                   DirectoryReader& reader = DirectoryReader::Kernel());
    explicit FileSystemEnumeration(Setup setup);
    ~FileSystemEnumeration() override;
    FileSystemEnumeration(const FileSystemEnumeration&) = delete;
    FileSystemEnumeration& operator=(const FileSystemEnumeration&) = delete;

    int FindFirst(const std::string& path, int mask, SearchRec& rec) override;
    int FindNext(SearchRec& rec) override;
    void FindClose(SearchRec& rec) override;
    void Begin(WalkPacer& pace) override;
    void End() override;

    // Folders not opened for want of descriptors, so far.
    int Shortages() const { return chain_.Shortages(); }
    // For tests.
    int HelpersStarted() const { return ahead_.HelpersStarted(); }
    void WaitForHelpers() { ahead_.WaitIdle(); }

private:
    class Handle;
    class TimedReader;

    ChainFolder* Enter(std::string_view folder, const Wildcard& pattern, int mask);
    bool ReadHere(ChainFolder& node, std::string_view folder, const FolderListing::Want& want);
    bool TakeKeptUnread(ChainFolder& node, FolderCheck::Expected expected);
    FolderReader::Outcome ReadFarHere(ChainFolder& node, const FolderCheck::Expected& expected);
    bool TakeAhead(ChainFolder& node, std::string_view folder, const FolderListing::Want& want);
    void StartReadingAhead(const ChainFolder* entering);
    bool GoOn(std::size_t entries) override;
    void StartWalk();
    const std::shared_ptr<const Wildcard>& Pattern(std::string_view text);
    void Closed(Handle& handle);

    Setup setup_;
    DescriptorBudget& descriptors_;
    std::shared_ptr<FileSystemCache> kinds_;
    FolderCheck check_;
    std::unique_ptr<TimedReader> timedReader_;
    SlowReads slowReads_;
    MountMarks mountMarks_;
    std::shared_ptr<const WalkMarks> marks_;
    std::shared_ptr<FolderRecords> records_;
    std::unique_ptr<FolderReader> helpersReader_;
    std::unique_ptr<FarWalkReads> far_;  // null: far folders read here, too
    FolderChain chain_;
    ReadAhead ahead_;

    WalkPacer* pace_ = nullptr;
    bool stopped_ = false;    // the pacer said no: nothing more is read
    bool walkBegun_ = false;  // the request's walk has entered its first folder
    bool readingAhead_ = false;
    // The folder whose read the walk waits for, since when, and whether shown.
    struct Wait {
        std::string_view folder;
        long long since = 0;
        bool shown = false;
    } wait_;
    int openHandles_ = 0;
    std::size_t unpaced_ = 0;  // entries of folders entered since the pacer was last called
    std::vector<std::unique_ptr<Handle>> spareHandles_;
    std::string patternText_;
    std::shared_ptr<const Wildcard> pattern_;
    std::vector<char> buffer_;
};

}  // namespace quarrow
