#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderListing.h"
#include "ReadAhead.h"

namespace quarrow {

class ListingStore;
class LoopGuard;

// A folder on the walk's path, or one read beside it.
struct ChainFolder {
    static constexpr std::size_t kNone = std::size_t(-1);

    FolderListing listing;
    std::size_t end = 0;  // on the chain: its path is the chain's path up to here
    int fd = -1;
    struct stat status {};
    FileSystemKind kind;
    int handles = 0;     // enumerations open on it
    bool named = false;  // read for its name phase: its subfolder phase takes the read up
    bool readable = false;
    bool chained = true;
    bool guarded = false;  // on the loop guard's path
    std::uint64_t used = 0;
    // The entry its subfolder phase handed out last, and how many folders
    // the walk may descend into came before it: the subfolder entered next.
    std::size_t lastGiven = kNone;
    std::size_t lastOrdinal = kNone;
    // Its subfolders in the read-ahead's plan, from the ordinal aheadFrom on.
    std::vector<ReadAhead::Id> ahead;
    std::size_t aheadFrom = 0;
};

// The folders a walk has open: a chain from its first folder down, each
// prefix of the chain's path one folder of it; and the descriptors they keep.
// A folder is opened relative to the nearest folder above it that still
// holds its descriptor, so a path of any length is reached, and at most
// kKeptDescriptors are held, fewer when the open-file limit says so. A folder
// leaving the chain leaves the loop guard, and a big one's read goes to the
// listing store.
class FolderChain {
public:
    static constexpr int kKeptDescriptors = 16;

    FolderChain(LoopGuard& guard, ListingStore& store) : guard_(guard), store_(store) {}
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

    // Opens the node's folder: the chain's first by its path, following
    // links; any other below the nearest folder above it that keeps its
    // descriptor, following none. -1 on failure.
    int Open(ChainFolder& node, std::string_view folder);
    void SetDescriptor(ChainFolder& node, int fd);
    void CloseDescriptor(ChainFolder& node);
    // Hands the descriptor over to the caller.
    int TakeDescriptor(ChainFolder& node);

    std::size_t Depth() const { return depth_; }
    bool Empty() const { return depth_ == 0; }
    ChainFolder& At(std::size_t index) { return *chain_[index]; }
    // The folder above a chained node; null for the first, or a node read beside.
    ChainFolder* Parent(const ChainFolder& node);
    std::size_t IndexOf(const ChainFolder& node) const;
    // The chain's path up to and including the node.
    std::string_view PathOf(const ChainFolder& node) const;

    // A node no longer needed: off the chain (with every node below it), or
    // forgotten when it was read beside.
    void Drop(ChainFolder& node);
    // Drops the folders at the bottom of the chain that no enumeration uses
    // and no subfolder phase may still take up.
    void Trim();
    // Drops everything: the walk is over.
    void Clear();

private:
    int OpenAt(int base, std::string_view below, bool start);
    void Touch(ChainFolder& node);
    void Evict(const ChainFolder* spare);
    void DropTop();

    LoopGuard& guard_;
    ListingStore& store_;
    std::vector<std::unique_ptr<ChainFolder>> chain_;  // [0, depth_) in use, the rest spare
    std::size_t depth_ = 0;
    std::string path_;  // the deepest chain folder; each one is a prefix of it
    std::vector<std::unique_ptr<ChainFolder>> beside_;
    std::vector<ChainFolder*> holders_;  // the nodes that hold a descriptor, a few at most
    std::uint64_t clock_ = 0;
};

}  // namespace quarrow
