#include "FolderChain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "DescriptorBudget.h"
#include "FolderOpen.h"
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
        const std::size_t end = chain_[keep - 1]->end_;
        if (end <= common && end < folder.size() && folder[end] != '/') break;
        --keep;
    }
    for (std::size_t i = keep; i < depth_; ++i) {
        if (chain_[i]->handles_ > 0) {
            auto& node = beside_.emplace_back(std::make_unique<ChainFolder>());
            node->chained_ = false;
            return *node;
        }
    }
    while (depth_ > keep) DropTop();
    if (depth_ == chain_.size()) chain_.push_back(std::make_unique<ChainFolder>());
    ChainFolder& node = *chain_[depth_++];
    node.end_ = folder.size();
    node.lastGiven_ = node.lastOrdinal_ = ChainFolder::kNone;
    node.named_ = node.readable_ = false;
    node.ahead_.clear();
    node.aheadFrom_ = 0;
    path_.resize(keep > 0 ? chain_[keep - 1]->end_ : 0);
    path_.append(folder.substr(path_.size()));
    return node;
}

ChainFolder* FolderChain::NamedTop(std::string_view folder) {
    if (depth_ == 0) return nullptr;
    ChainFolder& top = *chain_[depth_ - 1];
    if (!top.named_ || top.handles_ > 0 || top.end_ != folder.size() || path_ != folder)
        return nullptr;
    top.named_ = false;
    if (!top.readable_) Trim();
    return &top;
}

ChainFolder* FolderChain::Parent(const ChainFolder& node) {
    if (!node.chained_) return nullptr;
    const std::size_t index = IndexOf(node);
    return index > 0 && index < depth_ ? chain_[index - 1].get() : nullptr;
}

std::size_t FolderChain::EntryInParent(const ChainFolder& node) {
    const ChainFolder* parent = Parent(node);
    if (!parent || parent->lastGiven_ == ChainFolder::kNone) return ChainFolder::kNone;
    std::string_view name = PathOf(node).substr(parent->end_);
    name.remove_suffix(1);
    return parent->listing_.Name(parent->lastGiven_) == name ? parent->lastGiven_
                                                             : ChainFolder::kNone;
}

std::optional<ReadAhead::Id> FolderChain::PlannedRead(const ChainFolder& node) {
    if (EntryInParent(node) == ChainFolder::kNone) return std::nullopt;
    const ChainFolder& parent = *Parent(node);
    const std::size_t planned = parent.lastOrdinal_ - parent.aheadFrom_;
    if (planned >= parent.ahead_.size()) return std::nullopt;
    return parent.ahead_[planned];
}

std::size_t FolderChain::IndexOf(const ChainFolder& node) const {
    for (std::size_t i = depth_; i > 0; --i)
        if (chain_[i - 1].get() == &node) return i - 1;
    return ChainFolder::kNone;
}

std::string_view FolderChain::PathOf(const ChainFolder& node) const {
    return std::string_view(path_).substr(0, node.end_);
}

// Below the first folder no link is followed: its names lead on from there.
std::string FolderChain::RealPathOf(const ChainFolder& node) const {
    if (firstReal_.empty() || chain_.empty()) return {};
    std::string real = firstReal_;
    std::string_view below = PathOf(node).substr(chain_[0]->end_);
    if (below.empty()) return real;
    below.remove_suffix(1);
    if (real != "/") real += '/';
    return real.append(below);
}

bool FolderChain::Open(ChainFolder& node, std::string_view folder) {
    const std::size_t index = node.chained_ ? IndexOf(node) : 0;
    if (index == 0) {
        const int fd = OpenAt(AT_FDCWD, folder, true);
        if (fd >= 0) SetDescriptor(node, fd);
        return fd >= 0;
    }
    // The nearest folder above that still holds its descriptor; the first
    // folder is opened again by its path if it gave its own back.
    std::size_t base = index;
    while (base > 0 && chain_[base - 1]->fd_ < 0) --base;
    if (base == 0) {
        ChainFolder& first = *chain_[0];
        const int fd = OpenAt(AT_FDCWD, PathOf(first), true);
        if (fd < 0) return false;
        SetDescriptor(first, fd);
        base = 1;
    }
    ChainFolder* above = chain_[base - 1].get();
    Touch(*above);
    // A path too long to name at once: open the folders on the way, each
    // within reach of the last, and keep their descriptors for the next time.
    while (folder.size() - above->end_ >= PATH_MAX) {
        std::size_t hop = index;
        while (hop > base && chain_[hop - 1]->end_ - above->end_ >= PATH_MAX) --hop;
        if (hop == base) break;
        ChainFolder& on = *chain_[hop - 1];
        const int fd = OpenAt(above->fd_, folder.substr(above->end_, on.end_ - above->end_), false);
        if (fd < 0) return false;
        SetDescriptor(on, fd);
        Touch(on);
        above = &on;
        base = hop;
    }
    const int fd = OpenAt(above->fd_, folder.substr(above->end_), false);
    if (fd >= 0) SetDescriptor(node, fd);
    return fd >= 0;
}

int FolderChain::OpenAt(int base, std::string_view below, bool start) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = start ? OpenStart(below) : OpenBelow(base, below);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        // Kept descriptors only save path lookups: give back all but the one in use.
        for (auto& node : chain_)
            if (node->fd_ != base) CloseDescriptor(*node);
    }
    ++shortages_;
    return -1;
}

void FolderChain::SetDescriptor(ChainFolder& node, int fd) {
    CloseDescriptor(node);
    node.fd_ = fd;
    // The first folder's is the walk's own: every reopening can begin there.
    const bool first = node.chained_ && depth_ > 0 && &node == chain_[0].get();
    if (first) firstReal_ = quarrow::RealPathOf(fd);
    node.leased_ = !first && budget_.TryTake();
    if (!node.leased_) ++unleased_;
    holders_.push_back(&node);
    Touch(node);
    Evict(&node);
}

void FolderChain::CloseDescriptor(ChainFolder& node) {
    if (node.fd_ < 0) return;
    close(TakeDescriptor(node));
}

int FolderChain::TakeDescriptor(ChainFolder& node) {
    const int fd = node.fd_;
    if (fd < 0) return fd;
    holders_.erase(std::find(holders_.begin(), holders_.end(), &node));
    if (node.leased_) {
        budget_.Give();
    } else {
        --unleased_;
    }
    node.leased_ = false;
    node.fd_ = -1;
    return fd;
}

void FolderChain::Touch(ChainFolder& node) {
    node.used_ = ++clock_;
}

void FolderChain::Evict(const ChainFolder* inUse) {
    const auto mayGo = [&](const ChainFolder* node) {
        return node->chained_ && node != chain_.front().get() && node != inUse;
    };
    // Beyond the budget only for as long as it is in use; the first folder's
    // is never leased.
    for (std::size_t i = holders_.size(); unleased_ > 2 && i-- > 0;) {
        ChainFolder* node = holders_[i];
        if (!node->leased_ && mayGo(node) && node->handles_ == 0) CloseDescriptor(*node);
    }
    while (int(holders_.size()) > kKeptDescriptors) {
        ChainFolder* oldest = nullptr;
        for (ChainFolder* node : holders_) {
            if (mayGo(node) && node->used_ + 1 < clock_ && (!oldest || node->used_ < oldest->used_))
                oldest = node;
        }
        if (!oldest) return;
        CloseDescriptor(*oldest);
    }
}

ListingStore::Found FolderChain::TakeKept(ChainFolder& node, std::string_view folder) {
    int kept = -1;
    const auto found = store_.Take(folder, node.checked_.status, node.listing_, kept);
    if (found == ListingStore::Found::Unfinished) SetDescriptor(node, kept);
    return found;
}

void FolderChain::GiveUp(ChainFolder& node, std::string_view folder) {
    if (node.chained_ && node.listing_.Unfinished())
        store_.KeepUnfinished(folder, RealPathOf(node), std::move(node.listing_),
                              TakeDescriptor(node), node.checked_.kind);
    node.listing_ = FolderListing();
}

bool FolderChain::Settle(ChainFolder& node, bool named) {
    if (node.chained_) {
        if (!guard_.Enter({node.checked_.identity.dev, node.checked_.identity.ino})) return false;
        node.guarded_ = true;
    }
    node.readable_ = true;
    node.named_ = named && node.chained_;
    return true;
}

void FolderChain::Unreadable(ChainFolder& node, bool named) {
    node.readable_ = false;
    CloseDescriptor(node);
    if (named && node.chained_) {
        node.named_ = true;
    } else {
        Drop(node);
    }
}

void FolderChain::Closed(ChainFolder& node) {
    if (--node.handles_ > 0) return;
    if (!node.chained_) {
        Drop(node);
        return;
    }
    if (node.named_) {
        // Its subfolder phase may follow, and take the read up; only a
        // folder with subfolders needs its descriptor for what comes below.
        if (node.listing_.Descendables() == 0) CloseDescriptor(node);
        return;
    }
    CloseDescriptor(node);
    Trim();
}

void FolderChain::PlanBelow(ReadAhead& ahead, const ChainFolder* entering) {
    const std::size_t last = (entering ? IndexOf(*entering) : depth_) - 1;
    std::vector<ReadAhead::Id> anchors;
    ReadAhead::Id above;
    for (std::size_t i = 0; i <= last; ++i) {
        ChainFolder& node = *chain_[i];
        std::string_view below = PathOf(node);
        if (i > 0) {
            below = below.substr(chain_[i - 1]->end_);
            below.remove_suffix(1);
        }
        above = ahead.Anchor(above, below, TakeDescriptor(node), node.checked_.identity,
                             node.checked_.kind);
        anchors.push_back(above);
    }
    // The subfolders still to come, the deepest folder's first: the walk's order.
    for (std::size_t i = last + 1; i-- > 0;) {
        ChainFolder& node = *chain_[i];
        std::size_t from = 0;
        if (i < last || entering) from = node.lastOrdinal_ + (i < last ? 1 : 0);
        node.ahead_ =
            ahead.Expect(anchors[i], PlannedSubfolders(node.listing_, node.checked_.kind, from));
        node.aheadFrom_ = from;
    }
}

void FolderChain::DropTop() {
    ChainFolder& node = *chain_[--depth_];
    CloseDescriptor(node);
    if (node.guarded_) guard_.Leave();
    node.guarded_ = false;
    node.named_ = false;
    node.ahead_.clear();
    if (node.readable_ && node.listing_.WorthKeeping() && !node.listing_.Unfinished()) {
        store_.Keep(PathOf(node), RealPathOf(node), std::move(node.listing_), node.checked_.kind);
        node.listing_ = FolderListing();
    } else {
        node.listing_.Release();
    }
    node.readable_ = false;
    path_.resize(depth_ > 0 ? chain_[depth_ - 1]->end_ : 0);
}

void FolderChain::Trim() {
    while (depth_ > 0 && chain_[depth_ - 1]->handles_ == 0 && !chain_[depth_ - 1]->named_)
        DropTop();
}

void FolderChain::Drop(ChainFolder& node) {
    CloseDescriptor(node);
    if (node.chained_) {
        node.named_ = false;
        Trim();
        return;
    }
    const auto it = std::find_if(beside_.begin(), beside_.end(),
                                 [&node](const auto& held) { return held.get() == &node; });
    if (it != beside_.end()) beside_.erase(it);
}

void FolderChain::Clear() {
    for (auto& node : chain_) node->named_ = false;
    Trim();
    for (auto& node : beside_) CloseDescriptor(*node);
    beside_.clear();
}

}  // namespace quarrow
