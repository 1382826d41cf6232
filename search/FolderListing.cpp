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

// A folder this large on disk (tens of thousands of entries) is kept whole.
constexpr off_t kWholeFolderBytes = 1 << 20;
// How long after a folder's last change a read of it can be trusted to have
// seen every change: file systems keep times of a few milliseconds' grain.
constexpr long kSettledNanoseconds = 1'000'000'000;

long Nanoseconds(const timespec& t) {
    return t.tv_sec * 1'000'000'000L + t.tv_nsec;
}

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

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
    for (auto& block : entryBlocks_) block.clear();
    bytes_.Clear();
    order_.clear();
    size_ = 0;
    whole_ = false;
}

bool FolderListing::Unchanged(int fd) const {
    struct stat now {};
    return whole_ && fstat(fd, &now) == 0 && now.st_dev == status_.st_dev &&
           now.st_ino == status_.st_ino && now.st_size == status_.st_size &&
           Same(now.st_mtim, status_.st_mtim) && Same(now.st_ctim, status_.st_ctim) &&
           Nanoseconds(readAt_) - Nanoseconds(status_.st_mtim) > kSettledNanoseconds;
}

FolderListing::Outcome FolderListing::Read(int fd, const Want& want, const Marks& marks,
                                           DirectoryReader& reader, std::vector<char>& buffer,
                                           const std::function<bool()>& goOn) {
    Clear();
    const bool anyName = want.pattern.MatchesAll();
    std::size_t sincePace = 0;
    for (bool first = true;; first = false) {
        const long got = reader.Read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            Clear();
            return Outcome::Failed;
        }
        // Only a folder that fills the first read can be a large one.
        if (first && std::size_t(got) + 1024 > buffer.size()) {
            clock_gettime(CLOCK_REALTIME, &readAt_);
            whole_ = fstat(fd, &status_) == 0 && status_.st_size >= kWholeFolderBytes;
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
            if (passes || descendable || whole_) {
                const std::string_view folded(folded_, utf8::FoldInto(name, folded_));
                const bool wanted = passes && (anyName || want.pattern.MatchesFolded(folded));
                if (wanted || descendable || whole_) {
                    std::uint8_t flags = wanted ? kWanted : 0;
                    if (IsListed(marks.mounts, name)) flags |= kMountPoint;
                    Add(name, folded, attr, flags, record->d_ino);
                }
            }
            if (++sincePace == kPacedEntries) {
                sincePace = 0;
                if (goOn && !goOn()) {
                    Clear();
                    return Outcome::GivenUp;
                }
            }
        }
    }
    if (size_ % kRunEntries != 0) SortRun(size_ / kRunEntries);
    if (!Merge(sincePace, goOn)) {
        Clear();
        return Outcome::GivenUp;
    }
    return Outcome::Read;
}

void FolderListing::Add(std::string_view name, std::string_view folded, int attr,
                        std::uint8_t flags, ino_t ino) {
    Entry entry{};
    entry.name = bytes_.Append(name, folded);
    entry.nameLength = std::uint16_t(name.size());
    entry.keyLength = std::uint16_t(folded.size());
    for (std::size_t i = 0; i < 16; ++i) {
        const auto byte = i < folded.size() ? static_cast<unsigned char>(folded[i]) : 0;
        std::uint64_t& key = i < 8 ? entry.keyStart : entry.keyNext;
        key = (key << 8) | byte;
    }
    entry.attr = std::uint8_t(attr);
    entry.flags = flags;
    entry.ino = ino;
    const std::size_t run = size_ / kRunEntries;
    if (run == entryBlocks_.size()) {
        entryBlocks_.emplace_back();
        if (run > 0) entryBlocks_.back().reserve(kRunEntries);
    }
    entryBlocks_[run].push_back(entry);
    if (++size_ % kRunEntries == 0) SortRun(run);
}

void FolderListing::SortRun(std::size_t run) {
    auto& block = entryBlocks_[run];
    std::sort(block.begin(), block.end(),
              [this](const Entry& a, const Entry& b) { return Less(a, b); });
}

bool FolderListing::Less(const Entry& a, const Entry& b) const {
    if (a.keyStart != b.keyStart) return a.keyStart < b.keyStart;
    if (a.keyNext != b.keyNext) return a.keyNext < b.keyNext;
    const std::string_view keyA(bytes_.At(a.name) + a.nameLength, a.keyLength);
    const std::string_view keyB(bytes_.At(b.name) + b.nameLength, b.keyLength);
    if (const int order = keyA.compare(keyB); order != 0) return order < 0;
    return bytes_.View(a.name, a.nameLength) < bytes_.View(b.name, b.nameLength);
}

bool FolderListing::Merge(std::size_t& sincePace, const std::function<bool()>& goOn) {
    if (Runs() < 2) return true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heads;  // next, end of each run
    for (std::size_t start = 0; start < size_; start += kRunEntries)
        heads.emplace_back(std::uint32_t(start),
                           std::uint32_t(std::min(start + kRunEntries, size_)));
    const auto later = [this](const auto& a, const auto& b) { return Less(b.first, a.first); };
    std::make_heap(heads.begin(), heads.end(), later);
    order_.reserve(size_);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        auto& head = heads.back();
        order_.push_back(head.first++);
        if (head.first == head.second) {
            heads.pop_back();
        } else {
            std::push_heap(heads.begin(), heads.end(), later);
        }
        if (++sincePace == kPacedEntries) {
            sincePace = 0;
            if (goOn && !goOn()) return false;
        }
    }
    return true;
}

}  // namespace quarrow
