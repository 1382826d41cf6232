#include "FileSystemEnumeration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

namespace quarrow {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
constexpr std::size_t kNone = std::size_t(-1);
constexpr std::size_t kReadBuffer = 64 * 1024;

bool IsEverything(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
}

// The path from one folder to another below it, without the slashes between.
std::string_view Below(std::string_view folder, std::size_t from) {
    std::string_view rel = folder.substr(from);
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    return rel;
}

}  // namespace

struct FileSystemEnumeration::Node {
    FolderListing listing;
    std::size_t end = 0;  // on the chain: its folder is the chain path up to here
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    int handles = 0;
    bool kept = false;  // read for a name phase; a directories-only FindFirst may follow
    bool readable = false;
    bool chained = true;
    bool identified = false;  // counted among the identities on the chain
    std::uint64_t used = 0;
    std::size_t lastGiven = kNone;  // the entry handed out last: the subfolder opened next
};

class FileSystemEnumeration::Handle final : public EnumerationHandle {
public:
    explicit Handle(FileSystemEnumeration& owner) : owner_(owner) {}
    ~Handle() override = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void Open(Node& node, int mask, std::optional<std::string_view> reuse) {
        node_ = &node;
        cursor_.Start(node.listing);
        mask_ = mask;
        reuse_ = reuse.has_value();
        if (reuse && !IsEverything(*reuse)) {
            pattern_.emplace(*reuse);
        } else {
            pattern_.reset();
        }
        ++node.handles;
        ++owner_.openHandles_;
    }
    // Closed: back to the enumeration's spares.
    void Release() override { owner_.Closed(*this); }
    Node& OpenNode() const { return *node_; }

    bool Advance(SearchRec& rec) {
        const FolderListing& listing = node_->listing;
        std::size_t skipped = 0;
        for (std::size_t i; cursor_.Next(listing, i);) {
            if (reuse_ ? !PassesMask(listing.Attr(i), mask_) ||
                             (pattern_ && !pattern_->MatchesFolded(listing.FoldedName(i)))
                       : !listing.Wanted(i)) {
                // A folder kept whole may hold long stretches of names that
                // do not match, which must not hold events back either.
                if (++skipped % kPacedEntries == 0 && owner_.goOn_ && !owner_.goOn_()) return false;
                continue;
            }
            node_->lastGiven = i;
            rec.Name.assign(listing.Name(i));
            rec.Attr = listing.Attr(i);
            return true;
        }
        return false;
    }

private:
    FileSystemEnumeration& owner_;
    Node* node_ = nullptr;
    FolderListing::Cursor cursor_;
    int mask_ = 0;
    bool reuse_ = false;  // reading a folder read for another FindFirst
    std::optional<Wildcard> pattern_;
};

FileSystemEnumeration::FileSystemEnumeration()
    : FileSystemEnumeration(SystemFolders(), DirectoryReader::Kernel()) {
    liveSystem_ = true;
}

FileSystemEnumeration::FileSystemEnumeration(SystemFolders system, DirectoryReader& reader)
    : system_(std::move(system)), liveSystem_(false), reader_(reader), buffer_(kReadBuffer) {}

FileSystemEnumeration::~FileSystemEnumeration() {
    for (auto& node : chain_) CloseDescriptor(*node);
    for (auto& node : detached_) CloseDescriptor(*node);
}

int FileSystemEnumeration::FindFirst(const std::string& path, int mask, SearchRec& rec) {
    rec.handle.reset();
    const std::size_t slash = path.find_last_of('/');
    const std::size_t folderLength = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view folder(path.data(), folderLength);
    const std::string_view pattern = std::string_view(path).substr(folderLength);

    std::optional<std::string_view> reuse;
    Node* node = Reusable(folder, mask);
    if (node) {
        if (!node->readable) {
            Trim();
            return 1;
        }
        reuse = pattern;
    } else {
        bool whole = false;
        node = Read(folder, Pattern(pattern), mask, whole);
        if (!node) return 1;
        if (whole) reuse = pattern;  // a read kept whole is matched as it is walked
    }
    Handle* handle = spareHandles_.empty() ? new Handle(*this) : spareHandles_.back().release();
    if (!spareHandles_.empty()) spareHandles_.pop_back();
    handle->Open(*node, mask, reuse);
    rec.handle.reset(handle);
    if (handle->Advance(rec)) return 0;
    rec.handle.reset();
    return 1;
}

int FileSystemEnumeration::FindNext(SearchRec& rec) {
    auto* handle = static_cast<Handle*>(rec.handle.get());
    return handle && handle->Advance(rec) ? 0 : 1;
}

void FileSystemEnumeration::FindClose(SearchRec& rec) {
    rec.handle.reset();
}

void FileSystemEnumeration::EndOfFolder() {
    for (std::size_t i = 0; i < depth_; ++i) {
        Node& node = *chain_[i];
        if (node.kept && node.handles == 0) {
            node.kept = false;
            CloseDescriptor(node);
        }
    }
    Trim();
}

FileSystemEnumeration::Node* FileSystemEnumeration::Reusable(std::string_view folder, int mask) {
    if (mask != faDirectory || depth_ == 0) return nullptr;
    Node& top = *chain_[depth_ - 1];
    if (!top.kept || top.handles > 0 || top.end != folder.size() || chainPath_ != folder)
        return nullptr;
    top.kept = false;
    return &top;
}

FileSystemEnumeration::Node* FileSystemEnumeration::Read(std::string_view folder,
                                                         const Wildcard& pattern, int mask,
                                                         bool& whole) {
    if (folder.find('\0') != std::string_view::npos) return nullptr;
    if (openHandles_ == 0) {
        Trim();
        if (depth_ == 0) {  // a walk begins
            RefreshMounts();
            if (wholeRead_ && !std::string_view(wholeRead_->folder).starts_with(folder))
                wholeRead_.reset();
        }
    }
    Node* node = Place(folder);
    const std::size_t index = node->chained ? depth_ - 1 : kNone;
    const int fd = node->chained ? OpenChained(index, folder) : OpenRelative(AT_FDCWD, folder);
    if (fd < 0) {
        Drop(*node);
        return nullptr;
    }
    SetDescriptor(*node, fd);
    if (!Identify(index, folder, *node) || (node->chained && OpenAbove(*node))) {
        Drop(*node);
        return nullptr;
    }
    if (node->chained) {
        node->identified = true;
        CountIdentity(*node, +1);
    }
    if (wholeRead_ && node->chained && wholeRead_->folder == folder &&
        wholeRead_->dev == node->dev && wholeRead_->ino == node->ino) {
        whole = wholeRead_->listing.Unchanged(fd);
        if (whole) node->listing = std::move(wholeRead_->listing);
        wholeRead_.reset();
    }
    const FolderListing::Marks marks{system_.In(node->dev, node->ino),
                                     mounts_.In(node->dev, node->ino)};
    const auto outcome =
        whole ? FolderListing::Outcome::Read
              : node->listing.Read(fd, {pattern, mask}, marks, reader_, buffer_, goOn_);
    if (outcome == FolderListing::Outcome::GivenUp) {
        Drop(*node);
        return nullptr;
    }
    node->readable = outcome == FolderListing::Outcome::Read;
    // A folder that cannot be read is remembered as such, so that its
    // subfolder phase does not try again.
    node->kept = mask != faDirectory && node->chained;
    if (!node->chained) CloseDescriptor(*node);  // nothing is opened below it
    if (!node->readable) {
        CloseDescriptor(*node);
        if (!node->kept) Drop(*node);
        return nullptr;
    }
    return node;
}

FileSystemEnumeration::Node* FileSystemEnumeration::Place(std::string_view folder) {
    Trim();
    // Mostly the new folder lies right below the deepest one: one comparison.
    std::size_t common = std::min(folder.size(), chainPath_.size());
    if (folder.compare(0, common, chainPath_, 0, common) != 0) {
        common = std::size_t(std::mismatch(folder.begin(), folder.begin() + std::ptrdiff_t(common),
                                           chainPath_.begin())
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
            // Beside a folder still being read: a read of its own, by path.
            auto& node = detached_.emplace_back(std::make_unique<Node>());
            node->chained = false;
            return node.get();
        }
    }
    while (depth_ > keep) DropTop();
    if (depth_ == chain_.size()) chain_.push_back(std::make_unique<Node>());
    Node& node = *chain_[depth_++];
    node.end = folder.size();
    node.lastGiven = kNone;
    chainPath_.resize(keep > 0 ? chain_[keep - 1]->end : 0);
    chainPath_.append(folder.substr(chainPath_.size()));
    return &node;
}

int FileSystemEnumeration::OpenChained(std::size_t index, std::string_view folder) {
    std::size_t base = index;  // the nearest folder above that still holds its descriptor
    while (base > 0 && chain_[base - 1]->fd < 0) --base;
    int baseFd = AT_FDCWD;
    std::size_t baseEnd = 0;
    if (base > 0) {
        Node& node = *chain_[base - 1];
        Touch(node);
        baseFd = node.fd;
        baseEnd = node.end;
    }
    // A path too long to name at once: open the folders on the way, each
    // within reach of the last, and keep their descriptors for the next time.
    while (folder.size() - baseEnd >= PATH_MAX) {
        std::size_t hop = index;
        while (hop > base && chain_[hop - 1]->end - baseEnd >= PATH_MAX) --hop;
        if (hop == base) break;
        Node& node = *chain_[hop - 1];
        const int fd = OpenAt(baseFd, std::string(Below(folder.substr(0, node.end), baseEnd)));
        if (fd < 0) return -1;
        SetDescriptor(node, fd);
        Touch(node);
        baseFd = fd;
        baseEnd = node.end;
        base = hop;
    }
    return OpenRelative(baseFd, baseFd == AT_FDCWD ? folder : Below(folder, baseEnd));
}

int FileSystemEnumeration::OpenRelative(int base, std::string_view rel) {
    // Beyond PATH_MAX: piece by piece, each piece at most that long.
    int at = base;
    const auto drop = [&at, base] {
        if (at != base) close(at);
    };
    while (rel.size() >= PATH_MAX) {
        const std::size_t cut = rel.rfind('/', PATH_MAX - 1);
        if (cut == std::string_view::npos || cut == 0) {
            drop();
            return -1;
        }
        const int next = OpenAt(at, std::string(rel.substr(0, cut)));
        drop();
        if (next < 0) return -1;
        at = next;
        rel = Below(rel, cut);
    }
    const int fd = OpenAt(at, rel.empty() ? std::string(".") : std::string(rel));
    drop();
    return fd;
}

int FileSystemEnumeration::OpenAt(int base, const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = openat(base, path.c_str(), kOpenFlags);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        // Kept descriptors only save path lookups: give back all but the one in use.
        for (auto& node : chain_)
            if (node->fd != base) CloseDescriptor(*node);
    }
    return -1;
}

bool FileSystemEnumeration::Identify(std::size_t index, std::string_view folder, Node& node) {
    if (index != kNone && index > 0) {
        const Node& parent = *chain_[index - 1];
        const std::string_view name = Below(folder.substr(0, folder.size() - 1), parent.end);
        const std::size_t entry = parent.lastGiven;
        if (entry != kNone && entry < parent.listing.Size() &&
            !parent.listing.IsMountPoint(entry) && parent.listing.Name(entry) == name) {
            node.dev = parent.dev;
            node.ino = parent.listing.Inode(entry);
            return true;
        }
    }
    struct stat st {};
    if (fstat(node.fd, &st) != 0) return false;
    node.dev = st.st_dev;
    node.ino = st.st_ino;
    return true;
}

std::size_t FileSystemEnumeration::IdentitySlot(dev_t dev, ino_t ino) const {
    const std::uint64_t mixed =
        (std::uint64_t(ino) ^ (std::uint64_t(dev) << 32)) * 0x9E3779B97F4A7C15ull;
    return std::size_t(mixed >> 32) & (identitySlots_.size() - 1);
}

void FileSystemEnumeration::CountIdentity(const Node& node, int change) {
    identities_ += std::size_t(change);
    if (identities_ * 2 > identitySlots_.size()) {
        // Kept sparse as the chain deepens, so that a slot rarely holds another.
        identitySlots_.assign(identitySlots_.size() * 2, 0);
        for (std::size_t i = 0; i < depth_; ++i)
            if (chain_[i]->identified)
                ++identitySlots_[IdentitySlot(chain_[i]->dev, chain_[i]->ino)];
        return;
    }
    identitySlots_[IdentitySlot(node.dev, node.ino)] += std::uint32_t(change);
}

bool FileSystemEnumeration::OpenAbove(const Node& node) const {
    if (identitySlots_[IdentitySlot(node.dev, node.ino)] == 0) return false;
    // Every folder on the chain is above the new one: Place kept no other.
    for (std::size_t i = 0; i + 1 < depth_; ++i) {
        const Node& above = *chain_[i];
        if (above.identified && above.ino == node.ino && above.dev == node.dev) return true;
    }
    return false;
}

const Wildcard& FileSystemEnumeration::Pattern(std::string_view text) {
    if (text != patternText_) {
        patternText_.assign(text);
        pattern_ = Wildcard(text);
    }
    return pattern_;
}

void FileSystemEnumeration::RefreshMounts() {
    if (!table_.Refresh()) return;
    std::vector<std::string> points;
    for (const auto& mount : table_.Mounts()) points.push_back(mount.point);
    mounts_ = FolderNames(points);
    if (liveSystem_) system_ = SystemFolders(SystemFolders::VirtualMountPoints(table_.Mounts()));
}

void FileSystemEnumeration::SetDescriptor(Node& node, int fd) {
    CloseDescriptor(node);
    node.fd = fd;
    holders_.push_back(&node);
    Touch(node);
    Evict(&node);
}

void FileSystemEnumeration::CloseDescriptor(Node& node) {
    if (node.fd < 0) return;
    close(node.fd);
    node.fd = -1;
    holders_.erase(std::find(holders_.begin(), holders_.end(), &node));
}

void FileSystemEnumeration::Touch(Node& node) {
    node.used = ++clock_;
}

void FileSystemEnumeration::Evict(const Node* spare) {
    while (int(holders_.size()) > kKeptDescriptors) {
        // The starting folder stays: every reopening can begin there.
        Node* oldest = nullptr;
        for (Node* node : holders_) {
            if (node->chained && node != chain_.front().get() && node != spare &&
                node->used + 1 < clock_ && (!oldest || node->used < oldest->used))
                oldest = node;
        }
        if (!oldest) return;
        CloseDescriptor(*oldest);
    }
}

void FileSystemEnumeration::Closed(Handle& handle) {
    Node& node = handle.OpenNode();
    spareHandles_.emplace_back(&handle);
    --node.handles;
    --openHandles_;
    if (node.handles > 0 || node.kept) return;
    if (!node.chained) {
        Drop(node);
        return;
    }
    CloseDescriptor(node);
    Trim();
}

void FileSystemEnumeration::Forget(Node& node) {
    if (!node.identified) return;
    node.identified = false;
    CountIdentity(node, -1);
}

void FileSystemEnumeration::DropTop() {
    Node& node = *chain_[--depth_];
    CloseDescriptor(node);
    Forget(node);
    node.kept = false;
    node.lastGiven = kNone;
    if (node.readable && node.listing.Whole()) {
        wholeRead_ =
            WholeRead{chainPath_.substr(0, node.end), node.dev, node.ino, std::move(node.listing)};
        node.listing = FolderListing();
    } else if (node.listing.Large()) {
        node.listing = FolderListing();  // a large folder's memory goes with it
    } else {
        node.listing.Clear();
    }
    chainPath_.resize(depth_ > 0 ? chain_[depth_ - 1]->end : 0);
}

void FileSystemEnumeration::Trim() {
    while (depth_ > 0 && chain_[depth_ - 1]->handles == 0 && !chain_[depth_ - 1]->kept) DropTop();
}

void FileSystemEnumeration::Drop(Node& node) {
    CloseDescriptor(node);
    Forget(node);
    if (node.chained) {
        node.kept = false;
        Trim();
        return;
    }
    for (auto it = detached_.begin(); it != detached_.end(); ++it) {
        if (it->get() == &node) {
            detached_.erase(it);
            return;
        }
    }
}

}  // namespace quarrow
