#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FolderRecord.h"
#include "MountTable.h"

namespace quarrow {

// The whole read of a big folder kept past its walk, and one a newer request
// interrupted, with the descriptor it was reading: the next search of the
// folder starts from the one or goes on with the other, while the folder has
// not changed. The store holds the records; only file systems whose times
// are fine and this machine's own can tell a change. Under the records' lock.
class ListingStore {
public:
    explicit ListingStore(std::shared_ptr<FolderRecords> records) : records_(std::move(records)) {}
    ~ListingStore();
    ListingStore(const ListingStore&) = delete;
    ListingStore& operator=(const ListingStore&) = delete;

    // The record leaves the walk with a whole read, done or given up half way
    // (with its descriptor). `real`: its path as the mount table names paths.
    void Keep(FolderRecord& record, std::string real);
    bool Has(const FolderCheck::Identity& folder) const;

    enum class Found { None, Done, Unfinished };
    // A read still true to the folder of `into`, just opened and found as
    // `now`, moves into it; an unfinished one with its descriptor.
    Found Serve(FolderRecord& into, const struct stat& now);
    // A listing at or above a mount point that came, went or changed may
    // have its system folders and mount points wrong, or be another folder's.
    void DropAtOrAbove(const std::vector<Mount>& changed);
    void Clear();

private:
    struct Kept {
        FolderRecord* record = nullptr;
        std::string real;
    };
    void Drop(Kept& kept);

    std::shared_ptr<FolderRecords> records_;
    Kept done_;
    Kept unfinished_;
};

// The identities of the folders on the walk's path, by hash, so that a
// folder met again below itself (a bind mount into its own tree) is refused
// in the same time at any depth. Links are never followed and folders cannot
// be hard linked: a mount is the only way round.
class LoopGuard {
public:
    using Identity = FolderCheck::Identity;

    bool Push(const Identity& folder);  // false, and nothing put, when on the path
    void Pop();
    // Whether a record read ahead of the walk is one of the folders above it.
    static bool Repeats(const FolderRecord& record);

private:
    std::size_t Bucket(const Identity& folder) const;

    std::vector<Identity> path_;
    std::vector<std::int32_t> next_;  // each folder's next in its bucket
    std::vector<std::int32_t> heads_ = std::vector<std::int32_t>(256, -1);
};

// A folder on the walk's path, or read beside it: the walk's view of its record.
class ChainFolder {
public:
    static constexpr std::size_t kNone = std::size_t(-1);

    FolderRecord& Record() const { return *record_; }
    FolderListing& Listing() { return record_->listing; }
    const FolderListing& Listing() const { return record_->listing; }
    const FolderCheck::Checked& Checked() const { return record_->checked; }
    bool OnChain() const { return chained_; }
    // Its subfolder phase handed out `entry`, the `ordinal`th folder it may
    // descend into: the folder the walk enters next.
    void Gave(std::size_t entry, std::size_t ordinal) {
        lastGiven_ = entry;
        lastOrdinal_ = ordinal;
    }

private:
    friend class FolderChain;

    FolderRecord* record_ = nullptr;
    std::size_t index_ = kNone;  // its place on the chain, for good
    std::size_t end_ = 0;        // on the chain: its path is the chain's path up to here
    int handles_ = 0;            // enumerations open on it
    bool named_ = false;         // read for its name phase: its subfolder phase takes the read up
    bool readable_ = false;
    bool chained_ = true;
    bool guarded_ = false;  // on the loop guard's path
    std::size_t lastGiven_ = kNone;
    std::size_t lastOrdinal_ = kNone;
};

// The folders a walk has open: a chain from its first folder down, each
// prefix of its path one folder, each a record below the one above. It
// places, opens and guards the walk's records, and hands big reads to the
// listing store as they leave it (finished, or interrupted by a newer
// request). A folder is opened below the nearest record above it that keeps
// its descriptor; the first folder's is the walk's own.
class FolderChain {
public:
    explicit FolderChain(std::shared_ptr<FolderRecords> records)
        : records_(records), store_(std::move(records)) {}
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The node for `folder` (a path ending in "/"): the chain keeps the
    // folders above it, and takes the plan's record of a folder the walk
    // enters in its order. Beside a folder with enumerations open, a node
    // of its own, read by path.
    ChainFolder& Place(std::string_view folder);
    // The chain's deepest folder when it is `folder` and holds a read made
    // for its name phase, with no enumeration open on it.
    ChainFolder* NamedTop(std::string_view folder);
    ChainFolder* Parent(const ChainFolder& node);  // null for the first, or beside

    // Opens the node's folder, by its path (following links) or below the
    // nearest record that keeps its descriptor (following none); in use until
    // ReadDone. A failure for want of descriptors is counted.
    bool Open(ChainFolder& node);
    void ReadDone(ChainFolder& node);
    // A helper read the node on its own: the descriptor it handed over is
    // kept only as the first folder's, and where `keepDescriptor`.
    void ReadAhead(ChainFolder& node, bool keepDescriptor);

    // Whether the store keeps a read of the folder expected, or found.
    bool HasKept(const FolderCheck::Expected& expected) const;
    bool HasKept(const ChainFolder& node) const {
        return node.chained_ && store_.Has(node.Checked().identity);
    }
    ListingStore::Found TakeKept(ChainFolder& node);
    // The read was given up: a whole one is kept with its descriptor, for
    // the next search of the folder to go on with.
    void GiveUp(ChainFolder& node);
    void MountsChanged(const std::vector<Mount>& changed);

    // Read and checked: onto the loop guard's path; false, and not read, on
    // it already (a mount cycle).
    bool Accept(ChainFolder& node, bool named);
    // A named node stays, so that its subfolder phase does not try again.
    void Unreadable(ChainFolder& node, bool named);
    bool Readable(const ChainFolder& node) const { return node.readable_; }

    // Enumerations opened on the node, and closed.
    void Opened(ChainFolder& node) { ++node.handles_; }
    void Closed(ChainFolder& node);

    // Plans what the walk will still enter below each folder on its path, up
    // to the parent of `entering` (null: all), which is read ahead too.
    void PlanBelow(const ChainFolder* entering);

    bool Empty() const { return depth_ == 0; }
    int Shortages() const { return shortages_; }
    void Clear();  // the walk is over

private:
    std::size_t IndexOf(const ChainFolder& node) const;
    std::string_view PathOf(const ChainFolder& node) const;
    std::string RealPathOf(const ChainFolder& node) const;
    template <class Opening>
    int WithDescriptors(Opening open);
    void CloseDescriptor(ChainFolder& node);
    void Drop(ChainFolder& node);
    void DropTop();
    void Trim();

    std::shared_ptr<FolderRecords> records_;
    ListingStore store_;
    LoopGuard guard_;
    std::vector<std::unique_ptr<ChainFolder>> chain_;  // [0, depth_) in use, the rest spare
    std::size_t depth_ = 0;
    std::string path_;       // the deepest chain folder; each one is a prefix of it
    std::string firstReal_;  // the first folder's, without links
    std::vector<std::unique_ptr<ChainFolder>> beside_;
    int shortages_ = 0;
};

}  // namespace quarrow
