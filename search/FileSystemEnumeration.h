#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryReader.h"
#include "FolderEnumeration.h"
#include "FolderListing.h"
#include "MountTable.h"
#include "SystemFolders.h"
#include "Wildcard.h"

namespace quarrow {

// The folder enumeration over the real file system.
//
// FindFirst reads the folder whole (FolderListing), so any depth of open
// enumerations works. Entries come sorted by name ignoring case, "." and ".."
// included. Attributes: directory (not for links), hidden for names that
// begin with ".", system for the mount points of virtual file systems.
//
// The folders a walk has open form a chain from its starting folder down.
// Each is opened relative to the nearest folder above it that still holds its
// descriptor, so a path of any length is reached, and at most
// kKeptDescriptors descriptors are held, fewer when the open-file limit says
// so. A folder's device and inode come from its parent's entry, and only a
// mount point (known from the mount table, read anew at the start of each
// walk) or the starting folder is asked for them. A folder that is already
// open higher up the same path (a bind-mount cycle) is refused.
//
// A read made for a name phase (any mask but directories-only) is kept for a
// following directories-only FindFirst of the same folder, which then yields
// its folders and the entries that matched; the read goes with that
// FindFirst, a FindFirst of another folder, or EndOfFolder(). The enumeration
// must outlive the records it fills.
class FileSystemEnumeration final : public FolderEnumeration {
public:
    FileSystemEnumeration();  // system folders as the mount table has them
    explicit FileSystemEnumeration(SystemFolders system,
                                   DirectoryReader& reader = DirectoryReader::Kernel());
    ~FileSystemEnumeration() override;
    FileSystemEnumeration(const FileSystemEnumeration&) = delete;
    FileSystemEnumeration& operator=(const FileSystemEnumeration&) = delete;

    int FindFirst(const std::string& path, int mask, SearchRec& rec) override;
    int FindNext(SearchRec& rec) override;
    void FindClose(SearchRec& rec) override;
    void EndOfFolder() override;
    void SetReadPacer(const std::function<bool()>& goOn) override { goOn_ = goOn; }

    static constexpr int kKeptDescriptors = 16;

private:
    struct Node;
    class Handle;

    Node* Reusable(std::string_view folder, int mask);
    Node* Read(std::string_view folder, const Wildcard& pattern, int mask, bool& whole);
    Node* Place(std::string_view folder);
    int OpenChained(std::size_t index, std::string_view folder);
    int OpenRelative(int base, std::string_view rel);
    int OpenAt(int base, const std::string& path);
    bool Identify(std::size_t index, std::string_view folder, Node& node);
    bool OpenAbove(const Node& node) const;
    const Wildcard& Pattern(std::string_view text);
    void RefreshMounts();

    void SetDescriptor(Node& node, int fd);
    void CloseDescriptor(Node& node);
    void Touch(Node& node);
    void Evict(const Node* spare);
    void Closed(Handle& handle);
    void Forget(Node& node);
    void DropTop();
    void Trim();
    void Drop(Node& node);

    SystemFolders system_;
    bool liveSystem_;
    FolderNames mounts_;
    MountTable table_;
    DirectoryReader& reader_;
    std::function<bool()> goOn_;

    std::vector<std::unique_ptr<Node>> chain_;  // [0, depth_) in use, the rest spare
    std::size_t depth_ = 0;
    std::string chainPath_;  // the deepest chain folder; each one is a prefix of it
    std::vector<std::unique_ptr<Node>> detached_;  // reads of folders off the chain
    int openHandles_ = 0;
    std::vector<Node*> holders_;  // the nodes that hold a descriptor, a few at most
    std::uint64_t clock_ = 0;
    // How many chain folders' identities fall into each slot: a slot at 0
    // clears a new folder of being above itself without looking further.
    std::vector<std::uint32_t> identitySlots_ = std::vector<std::uint32_t>(256);
    std::size_t identities_ = 0;
    std::size_t IdentitySlot(dev_t dev, ino_t ino) const;
    void CountIdentity(const Node& node, int change);

    std::vector<std::unique_ptr<Handle>> spareHandles_;
    // The last whole read of a large folder, kept past its walk: the next
    // search of the same folder, the next key typed, starts from it while the
    // folder has not changed, rather than reading it all again.
    struct WholeRead {
        std::string folder;
        dev_t dev;
        ino_t ino;
        FolderListing listing;
    };
    std::optional<WholeRead> wholeRead_;
    std::string patternText_;
    Wildcard pattern_{""};
    std::vector<char> buffer_;
};

}  // namespace quarrow
