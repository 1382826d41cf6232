#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FolderRecord.h"
#include "ListingStore.h"
#include "LoopGuard.h"

namespace quarrow {

// A folder on the walk's path, or one read beside it: the walk's view of its
// record, with what only the walk knows of it, its enumerations and phases.
class ChainFolder {
public:
    static constexpr std::size_t kNone = std::size_t(-1);

    FolderRecord& Record() const { return *record_; }
    FolderListing& Listing() { return record_->listing; }
    const FolderListing& Listing() const { return record_->listing; }
    const FolderCheck::Checked& Checked() const { return record_->checked; }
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

    FolderRecord* record_ = nullptr;
    std::size_t index_ = kNone;  // its place on the chain, for good
    std::size_t entry_ = kNone;  // in the parent's listing, where the walk enters it in order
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
// prefix of the chain's path one folder of it, each folder a record below the
// one above. It places the walk's records, opens their folders, puts them on
// the loop guard's path and takes them off, and hands big reads to the
// listing store as they leave it (big ones it finished, and one a newer
// request interrupted).
//
// A folder is opened below the nearest record above it that keeps its
// descriptor (DescriptorCache), so a path of any length is reached; the
// first folder's descriptor is the walk's own.
class FolderChain {
public:
    explicit FolderChain(std::shared_ptr<FolderRecords> records)
        : records_(records), store_(std::move(records)) {}
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The node for `folder` (a path ending in "/"): the chain keeps the
    // folders above it and drops the others, and its record is the one the
    // read plan made for it where the walk enters it in its order. Beside a
    // folder that still has enumerations open, a node of its own, read by
    // path.
    ChainFolder& Place(std::string_view folder);
    // The chain's deepest folder when it is `folder` and holds a read made
    // for its name phase, with no enumeration open on it.
    ChainFolder* NamedTop(std::string_view folder);
    // The folder above a chained node; null for the first, or a node read beside.
    ChainFolder* Parent(const ChainFolder& node);
    // The parent's entry for the node, where the walk enters it in its order;
    // kNone otherwise.
    std::size_t EntryInParent(const ChainFolder& node) const { return node.entry_; }

    // Opens the node's folder: the first, and a node beside, by its path,
    // following links; any other below the nearest record above that keeps
    // its descriptor, following none. The descriptor is in use until
    // ReadDone. False on failure; a failure for want of descriptors is counted.
    bool Open(ChainFolder& node);
    void ReadDone(ChainFolder& node);
    // A helper read the node on its own: the descriptor it handed over is
    // kept only as the first folder's, where `keepDescriptor`.
    void ReadAhead(ChainFolder& node, bool keepDescriptor);

    // Whether the listing store keeps a read of the folder that is expected
    // (before its status is asked), or was found.
    bool HasKept(const FolderCheck::Expected& expected) const;
    bool HasKept(const ChainFolder& node) const {
        return node.chained_ && store_.Has(node.Checked().identity);
    }
    ListingStore::Found TakeKept(ChainFolder& node);
    // The node's read was given up: a whole read goes to the listing store
    // with its descriptor, for the next search of the folder to go on with.
    void GiveUp(ChainFolder& node);
    // The mount table changed (ListingStore).
    void MountsChanged(const std::vector<Mount>& changed);

    // The node was read and checked: onto the loop guard's path. False, and
    // not read, when it is on that path already (a mount cycle).
    bool Accept(ChainFolder& node, bool named);
    // The node could not be read. A named one stays, so that its subfolder
    // phase does not try again; any other goes.
    void Unreadable(ChainFolder& node, bool named);
    bool Readable(const ChainFolder& node) const { return node.readable_; }

    // Enumerations open on the node, and closed.
    void Opened(ChainFolder& node) { ++node.handles_; }
    void Closed(ChainFolder& node);

    // Plans the subfolders the walk will still enter below each folder on
    // its path, up to the parent of `entering`, which the walk is about to
    // enter and which is read ahead too (null: all).
    void PlanBelow(const ChainFolder* entering);

    bool Empty() const { return depth_ == 0; }
    // Folders the walk could not open for want of descriptors.
    int Shortages() const { return shortages_; }
    // Drops everything: the walk is over.
    void Clear();

private:
    std::size_t IndexOf(const ChainFolder& node) const;
    std::string_view PathOf(const ChainFolder& node) const;
    std::string RealPathOf(const ChainFolder& node) const;
    int OpenFirst(std::string_view path);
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
