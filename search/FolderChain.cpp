#include "FolderChain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "FolderOpen.h"
#include "ListingStore.h"
#include "LoopGuard.h"

namespace quarrow {

FolderChain::~FolderChain() {
    for (auto& node : chain_) CloseDescriptor(*node);
    for (auto& node : beside_) CloseDescriptor(*node);
}

ChainFolder& FolderChain::Place(std::string_view folder) {
    Trim();
    // Mostly the new folder lies right below the deepest one: one comparison.
    std::size_t common = std::min(folder.size(), path_.size());
    if (folder.compare(0, common, path_, 0, common) != 0) {
        common = std::size_t(
            std::mismatch(folder.begin(), folder.begin() + std::ptrdiff_t(common), path_.begin())
                .first -
            folder.begin());
    }
    // The chain folders that stay: those above the new one.
    std::size_t keep = depth_;
    while (keep > 0) {
        const std::size_t end = chain_[keep - 1]->end;
        if (end <= common && end < folder.size() && folder[end] != '/') break;
        --keep;
    }
    for (std::size_t i = keep; i < depth_; ++i) {
        if (chain_[i]->handles > 0) {
            auto& node = beside_.emplace_back(std::make_unique<ChainFolder>());
            node->chained = false;
            return *node;
        }
    }
    while (depth_ > keep) DropTop();
    if (depth_ == chain_.size()) chain_.push_back(std::make_unique<ChainFolder>());
    ChainFolder& node = *chain_[depth_++];
    node.end = folder.size();
    node.lastGiven = node.lastOrdinal = ChainFolder::kNone;
    node.named = node.readable = false;
    node.ahead.clear();
    node.aheadFrom = 0;
    path_.resize(keep > 0 ? chain_[keep - 1]->end : 0);
    path_.append(folder.substr(path_.size()));
    return node;
}

ChainFolder* FolderChain::NamedTop(std::string_view folder) {
    if (depth_ == 0) return nullptr;
    ChainFolder& top = *chain_[depth_ - 1];
    if (!top.named || top.handles > 0 || top.end != folder.size() || path_ != folder)
        return nullptr;
    return &top;
}

ChainFolder* FolderChain::Parent(const ChainFolder& node) {
    if (!node.chained) return nullptr;
    const std::size_t index = IndexOf(node);
    return index > 0 && index < depth_ ? chain_[index - 1].get() : nullptr;
}

std::size_t FolderChain::IndexOf(const ChainFolder& node) const {
    for (std::size_t i = depth_; i > 0; --i)
        if (chain_[i - 1].get() == &node) return i - 1;
    return ChainFolder::kNone;
}

std::string_view FolderChain::PathOf(const ChainFolder& node) const {
    return std::string_view(path_).substr(0, node.end);
}

int FolderChain::Open(ChainFolder& node, std::string_view folder) {
    if (!node.chained) return OpenAt(AT_FDCWD, folder, true);
    const std::size_t index = IndexOf(node);
    if (index == 0) return OpenAt(AT_FDCWD, folder, true);
    // The nearest folder above that still holds its descriptor; the first
    // folder is opened again by its path if it gave its own back.
    std::size_t base = index;
    while (base > 0 && chain_[base - 1]->fd < 0) --base;
    if (base == 0) {
        ChainFolder& first = *chain_[0];
        const int fd = OpenAt(AT_FDCWD, PathOf(first), true);
        if (fd < 0) return -1;
        SetDescriptor(first, fd);
        base = 1;
    }
    ChainFolder* above = chain_[base - 1].get();
    Touch(*above);
    // A path too long to name at once: open the folders on the way, each
    // within reach of the last, and keep their descriptors for the next time.
    while (folder.size() - above->end >= PATH_MAX) {
        std::size_t hop = index;
        while (hop > base && chain_[hop - 1]->end - above->end >= PATH_MAX) --hop;
        if (hop == base) break;
        ChainFolder& on = *chain_[hop - 1];
        const int fd = OpenAt(above->fd, folder.substr(above->end, on.end - above->end), false);
        if (fd < 0) return -1;
        SetDescriptor(on, fd);
        Touch(on);
        above = &on;
        base = hop;
    }
    return OpenAt(above->fd, folder.substr(above->end), false);
}

int FolderChain::OpenAt(int base, std::string_view below, bool start) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = start ? OpenStart(below) : OpenBelow(base, below);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        // Kept descriptors only save path lookups: give back all but the one in use.
        for (auto& node : chain_)
            if (node->fd != base) CloseDescriptor(*node);
    }
    return -1;
}

void FolderChain::SetDescriptor(ChainFolder& node, int fd) {
    CloseDescriptor(node);
    node.fd = fd;
    holders_.push_back(&node);
    Touch(node);
    Evict(&node);
}

void FolderChain::CloseDescriptor(ChainFolder& node) {
    if (node.fd < 0) return;
    close(node.fd);
    node.fd = -1;
    holders_.erase(std::find(holders_.begin(), holders_.end(), &node));
}

int FolderChain::TakeDescriptor(ChainFolder& node) {
    const int fd = node.fd;
    if (fd >= 0) holders_.erase(std::find(holders_.begin(), holders_.end(), &node));
    node.fd = -1;
    return fd;
}

void FolderChain::Touch(ChainFolder& node) {
    node.used = ++clock_;
}

void FolderChain::Evict(const ChainFolder* spare) {
    while (int(holders_.size()) > kKeptDescriptors) {
        // The first folder stays: every reopening can begin there.
        ChainFolder* oldest = nullptr;
        for (ChainFolder* node : holders_) {
            if (node->chained && node != chain_.front().get() && node != spare &&
                node->used + 1 < clock_ && (!oldest || node->used < oldest->used))
                oldest = node;
        }
        if (!oldest) return;
        CloseDescriptor(*oldest);
    }
}

void FolderChain::DropTop() {
    ChainFolder& node = *chain_[--depth_];
    CloseDescriptor(node);
    if (node.guarded) guard_.Leave();
    node.guarded = false;
    node.named = false;
    node.ahead.clear();
    if (node.readable && node.listing.Big() && !node.listing.Unfinished()) {
        store_.Keep(PathOf(node), std::move(node.listing), node.kind);
        node.listing = FolderListing();
    } else if (node.listing.Large()) {
        node.listing = FolderListing();  // a large folder's memory goes with it
    } else {
        node.listing.Clear();
    }
    node.readable = false;
    path_.resize(depth_ > 0 ? chain_[depth_ - 1]->end : 0);
}

void FolderChain::Trim() {
    while (depth_ > 0 && chain_[depth_ - 1]->handles == 0 && !chain_[depth_ - 1]->named) DropTop();
}

void FolderChain::Drop(ChainFolder& node) {
    CloseDescriptor(node);
    if (node.chained) {
        node.named = false;
        Trim();
        return;
    }
    const auto it = std::find_if(beside_.begin(), beside_.end(),
                                 [&node](const auto& held) { return held.get() == &node; });
    if (it != beside_.end()) beside_.erase(it);
}

void FolderChain::Clear() {
    for (auto& node : chain_) node->named = false;
    Trim();
    for (auto& node : beside_) CloseDescriptor(*node);
    beside_.clear();
}

}  // namespace quarrow
