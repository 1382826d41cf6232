#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryReader.h"
#include "FileSystemCache.h"
#include "FolderChain.h"
#include "FolderCheck.h"
#include "FolderEnumeration.h"
#include "FolderRead.h"
#include "FolderStatus.h"
#include "MountTable.h"
#include "ReadAhead.h"
#include "SlowReads.h"
#include "SystemFolders.h"
#include "WalkMarks.h"
#include "Wildcard.h"

namespace quarrow {

class DescriptorBudget;
class HelperPool;

// When folders are read ahead of the walk, on helper threads.
struct ReadAheadPolicy {
    // Reads at a time at most; 0: the walk reads every folder itself, however slow.
    int helpers = 32;
    // From the walk's first folder on, as on a far file system; the walk
    // itself never reads.
    bool always = false;
    // The helpers' pool; none: one of the enumeration's own, whose helpers
    // give way to the walk's thread at this niceness.
    std::shared_ptr<HelperPool> pool;
    int nice = 5;
    // A read that gives no answer for this long is passed over.
    std::chrono::milliseconds unanswered{std::chrono::seconds(10)};
};

// The folder enumeration over the real file system: the engine under the
// walk. Its parts, from the top:
//
//   FileSystemEnumeration  (here) the walk's three phases of a folder, and
//                          whether the walk reads a folder itself or takes a
//                          helper's read of it
//   FolderRecord           one folder's record, from its parent's read to its
//                          last holder: where and which it is, its descriptor
//                          and listing, its place in the walk's order and its
//                          read; FolderRecords, the lock and store they share
//   FolderChain            the walk's path as records, their phases, the loop
//                          guard (LoopGuard) and the listing store
//                          (ListingStore, the big reads kept for the next search)
//   DescriptorCache        the records' descriptors, least recently used first,
//                          within the budget (DescriptorBudget)
//   ReadPlan               which records helpers read, in the walk's order
//   ReadAhead              the helpers (HelperPool, Handover) reading ahead of
//                          the walk once reads are slow, each read one step of
//                          a FolderReader (FolderRead)
//   FolderCheck            which folder an open gave, the walk's and the
//                          helpers' alike
//   FolderOpen             opening by a path, or below a folder without links
//   FolderListing          one folder's entries, read and ordered
//   SlowReads              whether the walk's own reads wait for a disk
//   WalkMarks              system folders (SystemFolders) and mount points,
//                          from the mount table (MountTable, MountMarks)
//   FileSystemKinds        what a file system's kind lets the walk assume,
//                          cached by device (FileSystemCache)
//   DirectoryReader, FolderStatus, MountSource   the seams to the kernel,
//                          which tests fill
//   WalkPacer              the one channel back to the request: events
//                          handled, and whether to go on
//
// A folder's three phases: the name phase (Wanted: a read made for the
// walk's pattern; Match: a whole read matched here), then the subfolder
// phase (Subfolders), which takes up the same read. The walk's order is
// explicit: a name phase enters a folder (the first one, or the subfolder
// its parent's subfolder phase handed out last), and the folder leaves the
// chain when its last enumeration closes. Entries come sorted by name
// ignoring case, "." and ".." included. Attributes: directory (not for
// links), hidden for names that begin with ".", system for the mount points
// of virtual file systems and automount points with nothing mounted on them.
//
// The engine's words, one meaning each:
//   enter       the walk's name phase begins on a folder
//   near, far   a disk of this machine or memory; anything else (a share, a
//               FUSE daemon), which can keep a read waiting as long as it
//               likes and is read by helpers only
//   planned     a record the walk may still ask for: in the read plan
//   lone read   a record read by a helper on its own, ahead of the plan
//   claim       a helper takes the earliest planned record to read it
//   take        the walk takes a helper's read of the record it enters
//   pin         a use of a record's descriptor, which keeps it open
//   hold        a reason for a record to live: at none it goes
//   settled     a folder whose last change is older than its file system's
//               time step at its read, so a kept listing of it can be trusted
//   unanswered  a read that gave nothing for a while: passed over as unreadable
//
// A folder is opened without following links below the walk's first folder,
// and checked to be the folder its parent's read named. The enumeration must
// outlive the records it fills.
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

    // Folders that could not be opened for want of descriptors, so far.
    int Shortages() const { return chain_.Shortages(); }
    // For tests: how many helpers were started, and a wait until none of
    // them reads any more.
    int HelpersStarted() const { return ahead_.HelpersStarted(); }
    void WaitForHelpers() { ahead_.WaitIdle(); }

private:
    class Handle;
    class TimedReader;

    ChainFolder* Enter(std::string_view folder, const Wildcard& pattern, int mask);
    bool ReadHere(ChainFolder& node, std::string_view folder, const FolderListing::Want& want);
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
    FolderChain chain_;
    ReadAhead ahead_;

    WalkPacer* pace_ = nullptr;
    bool stopped_ = false;    // the pacer said no: nothing more is read
    bool walkBegun_ = false;  // the current request's walk has entered its first folder
    bool readingAhead_ = false;
    // The folder whose read the walk waits for, since when, and whether that was shown.
    struct Wait {
        std::string_view folder;
        long long since = 0;
        bool shown = false;
    } wait_;
    int openHandles_ = 0;
    std::vector<std::unique_ptr<Handle>> spareHandles_;
    std::string patternText_;
    std::shared_ptr<const Wildcard> pattern_;
    std::vector<char> buffer_;
};

}  // namespace quarrow
