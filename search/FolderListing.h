#pragma once

#include <sys/types.h>
#include <climits>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Utf8.h"

namespace quarrow {

class DirectoryReader;
class Wildcard;

// The entries of one folder that a walk can use: those that match the name
// pattern and pass the mask it was read for, and the folders it may descend
// into (neither hidden nor system), ordered by name ignoring case, ties by
// bytes. Everything else is dropped as it is read. A large folder is read in
// pieces, each run of entries sorted as it fills, and the runs are merged as
// the entries are asked for, so that no step between two calls of the pacer
// takes more than a few thousand entries' work.
class FolderListing {
public:
    struct Want {
        const Wildcard& pattern;
        int mask;
    };
    // The names in the folder that are system folders or mount points.
    struct Marks {
        const std::vector<std::string>* system = nullptr;
        const std::vector<std::string>* mounts = nullptr;
    };
    enum class Outcome { Read, Failed, GivenUp };

    // Reads the folder open as `fd` (not taken over). `goOn` is asked every
    // few thousand entries; false gives the read up.
    Outcome Read(int fd, const Want& want, const Marks& marks, DirectoryReader& reader,
                 std::vector<char>& buffer, const std::function<bool()>& goOn);
    void Clear();

    std::size_t Size() const { return entries_.size(); }
    std::string_view Name(std::size_t i) const {
        return {bytes_.data() + entries_[i].name, entries_[i].nameLength};
    }
    // The name case-folded (utf8::AppendFolded), as patterns match it.
    std::string_view FoldedName(std::size_t i) const {
        return {bytes_.data() + entries_[i].name + entries_[i].nameLength, entries_[i].keyLength};
    }
    int Attr(std::size_t i) const { return entries_[i].attr; }
    // Passed the mask and pattern the folder was read for.
    bool Wanted(std::size_t i) const { return (entries_[i].flags & kWanted) != 0; }
    bool IsMountPoint(std::size_t i) const { return (entries_[i].flags & kMountPoint) != 0; }
    ino_t Inode(std::size_t i) const { return entries_[i].ino; }

    // Yields the entries' indices in order; a listing serves any number.
    class Cursor {
    public:
        void Start(const FolderListing& listing);
        bool Next(const FolderListing& listing, std::size_t& index);

    private:
        std::size_t next_ = 0;                                        // one run
        std::vector<std::pair<std::uint32_t, std::uint32_t>> heads_;  // several: next, end
    };

private:
    enum Flag : std::uint8_t { kWanted = 1, kMountPoint = 2 };
    struct Entry {
        std::uint64_t keyStart;  // the folded name's first bytes, to order most pairs at once
        ino_t ino;
        std::uint32_t name;  // the folded name follows the name's bytes
        std::uint16_t nameLength;
        std::uint16_t keyLength;
        std::uint8_t attr;
        std::uint8_t flags;
    };
    bool Less(std::size_t a, std::size_t b) const;
    void Add(std::string_view name, std::string_view folded, int attr, std::uint8_t flags,
             ino_t ino);
    void CloseRun();

    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> runEnds_;
    char folded_[utf8::kFoldedMax(NAME_MAX)];  // one name at a time
};

}  // namespace quarrow
