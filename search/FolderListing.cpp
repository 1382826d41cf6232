#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "DirectoryReader.h"
#include "FolderEnumeration.h"
#include "Utf8.h"
#include "Wildcard.h"

namespace quarrow {

namespace {

// Work between two calls of the pacer: entries read, and entries in a run
// sorted at once.
constexpr std::size_t kPaceEntries = 2048;
constexpr std::size_t kRunEntries = 4096;

class KernelReader final : public DirectoryReader {
public:
    long Read(int fd, char* buffer, std::size_t size) override {
        return static_cast<long>(getdents64(fd, buffer, size));
    }
};

bool IsListed(const std::vector<std::string>* names, std::string_view name) {
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

bool IsDirectory(int fd, const dirent64& record) {
    if (record.d_type != DT_UNKNOWN) return record.d_type == DT_DIR;
    // Some file systems leave the type to a stat of the entry itself.
    struct stat entry {};
    return fstatat(fd, record.d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(entry.st_mode);
}

}  // namespace

DirectoryReader& DirectoryReader::Kernel() {
    static KernelReader reader;
    return reader;
}

void FolderListing::Clear() {
    bytes_.clear();
    entries_.clear();
    runEnds_.clear();
}

FolderListing::Outcome FolderListing::Read(int fd, const Want& want, const Marks& marks,
                                           DirectoryReader& reader, std::vector<char>& buffer,
                                           const std::function<bool()>& goOn) {
    Clear();
    const bool anyName = want.pattern.MatchesAll();
    std::size_t sincePace = 0;
    for (;;) {
        const long got = reader.Read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            Clear();
            return Outcome::Failed;
        }
        for (long at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += record->d_reclen;
            const std::string_view name(record->d_name);
            int attr = IsDirectory(fd, *record) ? faDirectory : 0;
            if (name.front() == '.') attr |= faHidden;
            if (IsListed(marks.system, name)) attr |= faSysFile;
            const bool descendable = attr == faDirectory;
            const bool passes = PassesMask(attr, want.mask);
            if (passes || descendable) {
                const std::string_view folded(folded_, utf8::FoldInto(name, folded_));
                const bool wanted = passes && (anyName || want.pattern.MatchesFolded(folded));
                if (wanted || descendable) {
                    std::uint8_t flags = wanted ? kWanted : 0;
                    if (IsListed(marks.mounts, name)) flags |= kMountPoint;
                    Add(name, folded, attr, flags, record->d_ino);
                }
            }
            if (++sincePace == kPaceEntries) {
                sincePace = 0;
                if (goOn && !goOn()) {
                    Clear();
                    return Outcome::GivenUp;
                }
            }
        }
    }
    CloseRun();
    return Outcome::Read;
}

void FolderListing::Add(std::string_view name, std::string_view folded, int attr,
                        std::uint8_t flags, ino_t ino) {
    Entry entry{};
    entry.name = std::uint32_t(bytes_.size());
    entry.nameLength = std::uint16_t(name.size());
    entry.keyLength = std::uint16_t(folded.size());
    bytes_.append(name);
    bytes_.append(folded);
    for (std::size_t i = 0; i < 8; ++i) {
        const auto byte = i < folded.size() ? static_cast<unsigned char>(folded[i]) : 0;
        entry.keyStart = (entry.keyStart << 8) | byte;
    }
    entry.attr = std::uint8_t(attr);
    entry.flags = flags;
    entry.ino = ino;
    entries_.push_back(entry);
    const std::size_t runStart = runEnds_.empty() ? 0 : runEnds_.back();
    if (entries_.size() - runStart == kRunEntries) CloseRun();
}

void FolderListing::CloseRun() {
    const std::size_t runStart = runEnds_.empty() ? 0 : runEnds_.back();
    if (entries_.size() == runStart && !runEnds_.empty()) return;
    const char* base = bytes_.data();
    std::sort(entries_.begin() + std::ptrdiff_t(runStart), entries_.end(),
              [base](const Entry& a, const Entry& b) {
                  if (a.keyStart != b.keyStart) return a.keyStart < b.keyStart;
                  const std::string_view keyA(base + a.name + a.nameLength, a.keyLength);
                  const std::string_view keyB(base + b.name + b.nameLength, b.keyLength);
                  if (const int order = keyA.compare(keyB); order != 0) return order < 0;
                  return std::string_view(base + a.name, a.nameLength) <
                         std::string_view(base + b.name, b.nameLength);
              });
    runEnds_.push_back(std::uint32_t(entries_.size()));
}

bool FolderListing::Less(std::size_t a, std::size_t b) const {
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    if (x.keyStart != y.keyStart) return x.keyStart < y.keyStart;
    if (const int order = FoldedName(a).compare(FoldedName(b)); order != 0) return order < 0;
    return Name(a) < Name(b);
}

void FolderListing::Cursor::Start(const FolderListing& listing) {
    next_ = 0;
    heads_.clear();
    if (listing.runEnds_.size() < 2) return;
    std::uint32_t start = 0;
    for (const std::uint32_t end : listing.runEnds_) {
        if (end > start) heads_.emplace_back(start, end);
        start = end;
    }
    std::make_heap(heads_.begin(), heads_.end(), [&listing](const auto& a, const auto& b) {
        return listing.Less(b.first, a.first);
    });
}

bool FolderListing::Cursor::Next(const FolderListing& listing, std::size_t& index) {
    if (heads_.empty()) {
        if (next_ >= listing.Size() || listing.runEnds_.size() >= 2) return false;
        index = next_++;
        return true;
    }
    const auto later = [&listing](const auto& a, const auto& b) {
        return listing.Less(b.first, a.first);
    };
    std::pop_heap(heads_.begin(), heads_.end(), later);
    auto& head = heads_.back();
    index = head.first++;
    if (head.first == head.second) {
        heads_.pop_back();
    } else {
        std::push_heap(heads_.begin(), heads_.end(), later);
    }
    return true;
}

}  // namespace quarrow
