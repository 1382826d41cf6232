#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryReader.h"
#include "FolderChain.h"
#include "FolderEnumeration.h"
#include "FolderStatus.h"
#include "ListingStore.h"
#include "LoopGuard.h"
#include "MountTable.h"
#include "ReadAhead.h"
#include "SystemFolders.h"
#include "WalkMarks.h"
#include "Wildcard.h"

namespace quarrow {

// When folders are read ahead of the walk, on helper threads.
struct ReadAheadPolicy {
    // Helpers at most; 0: the walk reads every folder itself, however slow.
    int helpers = 32;
    // From the walk's first folder on, as on a far file system; the walk
    // itself never reads.
    bool always = false;
    // How much helpers give way to the walk's own thread for the processor:
    // a scheduling niceness, higher where that thread shows what it finds.
    int nice = 5;
};

// The folder enumeration over the real file system. Its parts:
//
//   FolderChain    the folders on the walk's path, as it opens and leaves
//                  them, and the descriptors they keep, within a budget;
//   LoopGuard      the identities on that path, so that a mount cycle ends;
//   ListingStore   big folders' reads kept for the next search, and a read a
//                  newer request interrupted, to go on with;
//   ReadAhead      helpers reading the folders the walk will enter next, in
//                  its order, once reads turn out slow;
//   FolderListing  one folder's entries, ordered (FolderListing.h);
//   WalkMarks      system folders and mount points, from the mount table.
//
// The walk's order is explicit: a name phase enters a folder (the first one,
// or the subfolder its parent's subfolder phase handed out last), its
// subfolder phase takes up the same read, and the folder leaves the chain
// when its last enumeration closes. Entries come sorted by name ignoring
// case, "." and ".." included. Attributes: directory (not for links), hidden
// for names that begin with ".", system for the mount points of virtual file
// systems and automount points with nothing mounted on them.
//
// A folder is opened without following links below the walk's first folder,
// checked against the inode number its parent's read gave where that is
// true, and identified by its own status. The enumeration must outlive the
// records it fills.
class FileSystemEnumeration final : public FolderEnumeration, private WalkPacer {
public:
    struct Setup {
        // nullopt: as the mount table has them, read anew at every walk.
        std::optional<SystemFolders> system;
        DirectoryReader* reader = &DirectoryReader::Kernel();
        FolderStatus* status = &FolderStatus::Kernel();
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

    // For tests: how many helpers were started, and a wait until none of
    // them reads any more.
    int HelpersStarted() const { return ahead_.HelpersStarted(); }
    void WaitForHelpers() { ahead_.WaitIdle(); }

private:
    class Handle;

    ChainFolder* Enter(std::string_view folder, const Wildcard& pattern, int mask);
    bool ReadHere(ChainFolder& node, std::string_view folder, std::size_t entry,
                  const FolderListing::Want& want);
    bool TakeAhead(ChainFolder& node, ReadAhead::Id id);
    bool ReadLone(ChainFolder& node, std::string_view folder);
    bool Accept(ChainFolder& node, std::size_t entry, bool checked);
    std::size_t EntryInParent(const ChainFolder& parent, const ChainFolder& node) const;
    void StartReadingAhead(const ChainFolder* entering);
    void NoteRead(std::chrono::steady_clock::duration opening);
    bool GoOn(std::size_t entries) override;
    void BeginWalk();
    const std::shared_ptr<const Wildcard>& Pattern(std::string_view text);
    void Closed(Handle& handle);

    Setup setup_;
    std::shared_ptr<FileSystemCache> kinds_;
    MountTable table_;
    std::shared_ptr<const WalkMarks> marks_;
    LoopGuard guard_;
    ListingStore store_;
    FolderChain chain_;
    ReadAhead ahead_;

    WalkPacer* pace_ = nullptr;
    bool stopped_ = false;    // the pacer said no: nothing more is read
    bool walkBegun_ = false;  // the current request's walk has entered its first folder
    bool readingAhead_ = false;
    bool slowNow_ = false;  // reads turned slow: helpers take over after this folder
    int readsSinceLook_ = 0;
    long waitsAtLook_ = 0;  // the walk's thread's waits, as last counted
    bool waitedLastLook_ = false;
    int openHandles_ = 0;
    std::vector<std::unique_ptr<Handle>> spareHandles_;
    std::string patternText_;
    std::shared_ptr<const Wildcard> pattern_;
    std::vector<char> buffer_;
};

}  // namespace quarrow
