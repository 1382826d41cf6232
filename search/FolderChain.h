#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FolderRecord.h"
#include "FolderStatus.h"
#include "MountTable.h"

namespace quarrow {

// The whole reads of the request's tree kept past their walk, within a
// budget of bytes, each by the folder it was read from, and one read a newer
// request interrupted, with the descriptor it was reading: the next search of
// a folder starts from the one or goes on with the other, while the folder
// has not changed. Only file systems whose times are fine and this machine's
// own can tell a change. Under the records' lock.
class ListingStore {
public:
    // A sixteenth of the machine's memory, and at most 512 MB.
    static std::size_t DefaultBudget();

    ListingStore(std::shared_ptr<FolderRecords> records, std::size_t budget)
        : records_(std::move(records)), budget_(budget) {}
    ~ListingStore();
    ListingStore(const ListingStore&) = delete;
    ListingStore& operator=(const ListingStore&) = delete;

    // Whether a whole read of a folder on a file system of this kind would
    // be kept as things stand.
    bool Keeps(const FileSystemKind& kind) const {
        return again_ && kind.timeStep != 0 && bytes_ < budget_;
    }
    // Whether the record, leaving the walk, has a read the store would keep.
    bool Takes(const FolderRecord& record) const;
    // The record leaves the walk with a whole read, done or given up half way
    // (with its descriptor). `real`: its path as the mount table names paths.
    void Keep(FolderRecord& record, std::string real);
    bool Has(const FolderCheck::Identity& folder) const;
    const FolderListing* Done(const FolderCheck::Identity& folder) const {
        if (!MayHave(folder)) return nullptr;
        const auto kept = done_.find(folder);
        return kept == done_.end() ? nullptr : &kept->second.listing;
    }

    enum class Found { None, Done, Unfinished };
    // A read still true to the folder of `into`, just opened and found as
    // `now`, moves into it; an unfinished one with its descriptor.
    Found Serve(FolderRecord& into, const struct stat& now);
    // A listing at or above a mount point that came, went or changed may
    // have its system folders and mount points wrong, or be another folder's.
    void DropAtOrAbove(const std::vector<Mount>& changed);
    // The walk's first folder is now the one at `real`: what is kept of a
    // tree it does not overlap is given back.
    void Within(const std::string& real);
    void Clear();
    std::size_t Bytes() const { return bytes_; }

private:
    struct Hash {
        std::size_t operator()(const FolderCheck::Identity& folder) const {
            return std::size_t((std::uint64_t(folder.ino) ^ (std::uint64_t(folder.dev) << 40)) *
                                   0x9E3779B97F4A7C15ull >>
                               16);
        }
    };
    struct Kept {
        FolderListing listing;
        std::string real;
        std::size_t bytes = 0;
    };
    struct Unfinished {
        FolderRecord* record = nullptr;
        std::string real;
    };
    // A bit for each hash: most folders the store never kept are told at
    // once, without a look into the map, which misses the cache.
    static constexpr std::size_t kSeenBits = std::size_t(1) << 20;
    bool MayHave(const FolderCheck::Identity& folder) const {
        const std::size_t bit = Hash()(folder) % kSeenBits;
        return !seen_.empty() && (seen_[bit / 64] >> (bit % 64) & 1) != 0;
    }
    void Drop(Unfinished& kept);
    void Erase(std::unordered_map<FolderCheck::Identity, Kept, Hash>::iterator kept);

    std::shared_ptr<FolderRecords> records_;
    std::unordered_map<FolderCheck::Identity, Kept, Hash> done_;
    std::vector<std::uint64_t> seen_;
    Unfinished unfinished_;
    std::string tree_;  // the real path of the first folder of the walks kept
    // The walk's tree overlaps the last one's. The first search of a tree
    // reads each folder for its pattern alone, as fast as ever; a search of
    // it again reads them whole, for the searches after it.
    bool again_ = false;
    std::size_t bytes_ = 0;
    std::size_t budget_;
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
    FolderChain(std::shared_ptr<FolderRecords> records, std::size_t keptBytes)
        : records_(records), store_(std::move(records), keptBytes) {}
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
    // `statusOnly`: for its status and the opens below it, not for reading.
    bool Open(ChainFolder& node, bool statusOnly = false);
    void ReadDone(ChainFolder& node);
    void CloseDescriptor(ChainFolder& node);
    // The status of the node's folder asked of its parent's descriptor,
    // without opening it; false where the parent keeps none.
    bool StatBelowParent(ChainFolder& node, FolderStatus& status, struct stat& found);
    // A helper read the node on its own: the descriptor it handed over is
    // kept only as the first folder's, and where `keepDescriptor`.
    void ReadAhead(ChainFolder& node, bool keepDescriptor);

    // Whether the store keeps a read of the folder expected, or found; the
    // finished one it keeps.
    bool HasKept(const FolderCheck::Expected& expected) const;
    const FolderListing* KeptRead(const FolderCheck::Expected& expected) const;
    bool HasKept(const ChainFolder& node) const {
        return node.chained_ && store_.Has(node.Checked().identity);
    }
    ListingStore::Found TakeKept(ChainFolder& node);
    // Whether a whole read of the node's folder, or of one on a file system
    // of `kind`, would be kept.
    bool Keeps(const ChainFolder& node) const {
        return node.chained_ && store_.Keeps(node.Checked().kind);
    }
    bool Keeps(const FileSystemKind& kind) const { return store_.Keeps(kind); }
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
    void SetFirstReal(int fd);  // under the records' lock
    template <class Opening>
    int WithDescriptors(Opening open);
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
