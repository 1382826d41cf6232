#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FolderCheck.h"
#include "FolderListing.h"
#include "ListingStore.h"
#include "ReadAhead.h"

namespace quarrow {

class DescriptorBudget;
class LoopGuard;

// A folder on the walk's path, or one read beside it. The walk reads and
// matches its listing; its place, descriptor and lifetime are the chain's.
class ChainFolder {
public:
    static constexpr std::size_t kNone = std::size_t(-1);

    FolderListing& Listing() { return listing_; }
    const FolderListing& Listing() const { return listing_; }
    const FolderCheck::Checked& Checked() const { return checked_; }
    void SetChecked(const FolderCheck::Checked& checked) { checked_ = checked; }
    int Descriptor() const { return fd_; }
    // On the walk's path, rather than read beside it.
    bool OnChain() const { return chained_; }
    // Its subfolder phase handed out `entry`, the `ordinal`th folder it may
    // descend into (from 0): the folder the walk enters next.
    void Gave(std::size_t entry, std::size_t ordinal) {
        lastGiven_ = entry;
        lastOrdinal_ = ordinal;
    }

private:
    friend class FolderChain;

    FolderListing listing_;
    FolderCheck::Checked checked_;
    std::size_t end_ = 0;  // on the chain: its path is the chain's path up to here
    int fd_ = -1;
    bool leased_ = false;  // its descriptor is within the budget
    int handles_ = 0;      // enumerations open on it
    bool named_ = false;   // read for its name phase: its subfolder phase takes the read up
    bool readable_ = false;
    bool chained_ = true;
    bool guarded_ = false;  // on the loop guard's path
    std::uint64_t used_ = 0;
    std::size_t lastGiven_ = kNone;
    std::size_t lastOrdinal_ = kNone;
    // Its subfolders in the read-ahead's plan, from the ordinal aheadFrom_ on.
    std::vector<ReadAhead::Id> ahead_;
    std::size_t aheadFrom_ = 0;
};

// The folders a walk has open, and each folder's whole life on the walk: a
// chain from its first folder down, each prefix of the chain's path one
// folder of it. It opens them, keeps their descriptors, puts them on the loop
// guard's path and takes them off, and gives their reads to the listing
// store (big ones it finished, and one a newer request interrupted).
//
// A folder is opened relative to the nearest folder above it that still
// holds its descriptor, so a path of any length is reached. Besides the
// first folder's and the one in use, kept descriptors come from the budget,
// at most kKeptDescriptors; where the budget has none, folders are opened
// from higher up, by the names on the way.
class FolderChain {
public:
    static constexpr int kKeptDescriptors = 16;

    FolderChain(LoopGuard& guard, ListingStore& store, DescriptorBudget& budget)
        : guard_(guard), store_(store), budget_(budget) {}
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The node for `folder` (a path ending in "/"): the chain keeps the
    // folders above it and drops the others. Beside a folder that still has
    // enumerations open, a node of its own, read by path.
    ChainFolder& Place(std::string_view folder);
    // The chain's deepest folder when it is `folder` and holds a read made
    // for its name phase, with no enumeration open on it.
    ChainFolder* NamedTop(std::string_view folder);
    // The folder above a chained node; null for the first, or a node read beside.
    ChainFolder* Parent(const ChainFolder& node);
    // The parent's entry for the node, when the walk enters it in its order;
    // kNone otherwise.
    std::size_t EntryInParent(const ChainFolder& node);
    // The read the read-ahead's plan made of the node, when the walk enters
    // it in its order.
    std::optional<ReadAhead::Id> PlannedRead(const ChainFolder& node);

    // Opens the node's folder: the chain's first by its path, following
    // links; any other below the nearest folder above it that keeps its
    // descriptor, following none. False on failure; a failure for want of
    // descriptors is counted.
    bool Open(ChainFolder& node, std::string_view folder);
    void SetDescriptor(ChainFolder& node, int fd);
    // Hands the descriptor over to the caller.
    int TakeDescriptor(ChainFolder& node);

    // What the listing store keeps of the folder: whether anything, and a
    // read still true to the folder's status, into the node.
    bool HasKept(std::string_view folder) const { return store_.Has(folder); }
    ListingStore::Found TakeKept(ChainFolder& node, std::string_view folder);
    // The node's read was given up: a whole read goes to the listing store
    // with its descriptor, for the next search of the folder to go on with.
    void GiveUp(ChainFolder& node, std::string_view folder);

    // The node was read and checked: onto the loop guard's path. False, and
    // not read, when it is on that path already (a mount cycle).
    bool Settle(ChainFolder& node, bool named);
    // The node could not be read. A named one stays, so that its subfolder
    // phase does not try again; any other goes.
    void Unreadable(ChainFolder& node, bool named);
    bool Readable(const ChainFolder& node) const { return node.readable_; }

    // Enumerations open on the node, and closed.
    void Opened(ChainFolder& node) { ++node.handles_; }
    void Closed(ChainFolder& node);

    // Hands the folders on the path to the read-ahead's plan, each with the
    // subfolders the walk will still enter below it, deepest first; up to
    // the parent of `entering`, which the walk is about to enter (null: all).
    void PlanBelow(ReadAhead& ahead, const ChainFolder* entering);
    // Subfolders of a node read ahead, as the plan has them.
    void SetPlanned(ChainFolder& node, std::vector<ReadAhead::Id> ids) {
        node.ahead_ = std::move(ids);
        node.aheadFrom_ = 0;
    }

    bool Empty() const { return depth_ == 0; }
    // Folders the walk could not open for want of descriptors.
    int Shortages() const { return shortages_; }
    // Drops everything: the walk is over.
    void Clear();

private:
    std::size_t IndexOf(const ChainFolder& node) const;
    std::string_view PathOf(const ChainFolder& node) const;
    std::string RealPathOf(const ChainFolder& node) const;
    int OpenAt(int base, std::string_view below, bool start);
    void CloseDescriptor(ChainFolder& node);
    void Touch(ChainFolder& node);
    void Evict(const ChainFolder* inUse);
    void Drop(ChainFolder& node);
    void DropTop();
    void Trim();

    LoopGuard& guard_;
    ListingStore& store_;
    DescriptorBudget& budget_;
    std::vector<std::unique_ptr<ChainFolder>> chain_;  // [0, depth_) in use, the rest spare
    std::size_t depth_ = 0;
    std::string path_;       // the deepest chain folder; each one is a prefix of it
    std::string firstReal_;  // the first folder's, without links
    std::vector<std::unique_ptr<ChainFolder>> beside_;
    std::vector<ChainFolder*> holders_;  // the nodes that hold a descriptor, a few at most
    int unleased_ = 0;                   // of them, those outside the budget
    std::uint64_t clock_ = 0;
    int shortages_ = 0;
};

}  // namespace quarrow
