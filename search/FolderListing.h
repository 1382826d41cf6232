#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "SystemFolders.h"

namespace quarrow {

// The entries of one folder, read whole at once and sorted by name ignoring
// case, ties by bytes. Names and their folded forms lie back to back in one
// buffer; reading another folder into the same listing reuses its memory.
class FolderListing {
public:
    FolderListing() = default;
    ~FolderListing() { CloseDescriptor(); }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Decides, once the folder is open, whether to read it (a cycle is refused).
    using Admit = std::function<bool(dev_t dev, ino_t ino)>;

    // Reads the folder open as `fd` (taken over; negative when it could not be
    // opened), known by the path `folder`. The descriptor is closed unless
    // `keep` asks to hold it for opening subfolders. False when the folder
    // cannot be read or is not admitted; the listing is then empty.
    bool Read(const std::string& folder, int fd, bool keep, const SystemFolders& system,
              const Admit& admit, std::vector<char>& scratch);
    int Descriptor() const { return descriptor_; }
    void CloseDescriptor();

    const std::string& Folder() const { return folder_; }
    dev_t Device() const { return dev_; }
    ino_t Inode() const { return ino_; }
    std::size_t Size() const { return entries_.size(); }
    std::string_view Name(std::size_t i) const {
        return {bytes_.data() + entries_[i].name, entries_[i].nameLength};
    }
    // The name case-folded (utf8::AppendFolded), as patterns match it.
    std::string_view FoldedName(std::size_t i) const {
        return {bytes_.data() + entries_[i].key, entries_[i].keyLength};
    }
    int Attr(std::size_t i) const { return entries_[i].attr; }

    int handles = 0;  // open enumerations reading this listing

private:
    struct Entry {
        std::uint64_t keyStart;  // the folded name's first bytes, to order most pairs at once
        std::uint32_t name;
        std::uint32_t key;  // folded name
        std::uint16_t nameLength;
        std::uint16_t keyLength;
        int attr;
    };
    void Add(std::string_view name, int attr);
    void Sort();

    std::string folder_;
    int descriptor_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string bytes_;
    std::vector<Entry> entries_;
};

}  // namespace quarrow
