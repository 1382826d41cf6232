#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "FolderEnumeration.h"
#include "Utf8.h"

namespace quarrow {

namespace {

class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool IsListed(const std::vector<std::string>* names, std::string_view name) {
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

}  // namespace

void FolderListing::CloseDescriptor() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
}

bool FolderListing::Read(const std::string& folder, int fd, bool keep, const SystemFolders& system,
                         const Admit& admit, std::vector<char>& scratch) {
    CloseDescriptor();
    OwnedFd owned(fd);
    folder_ = folder;
    bytes_.clear();
    entries_.clear();
    struct stat st {};
    if (owned.get() < 0 || fstat(owned.get(), &st) != 0) return false;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (!admit(dev_, ino_)) return false;
    const auto* systemNames = system.In(dev_, ino_);
    if (scratch.size() < 64 * 1024) scratch.resize(64 * 1024);
    for (;;) {
        const ssize_t got = getdents64(owned.get(), scratch.data(), scratch.size());
        if (got == 0) break;
        if (got < 0) {
            entries_.clear();
            return false;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(scratch.data() + at);
            at += record->d_reclen;
            const std::string_view name(record->d_name);
            int attr = 0;
            bool directory = record->d_type == DT_DIR;
            if (record->d_type == DT_UNKNOWN) {
                struct stat entry {};
                directory =
                    fstatat(owned.get(), record->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(entry.st_mode);
            }
            if (directory) attr |= faDirectory;
            if (!name.empty() && name.front() == '.') attr |= faHidden;
            if (IsListed(systemNames, name)) attr |= faSysFile;
            Add(name, attr);
        }
    }
    Sort();
    if (keep) descriptor_ = owned.Release();
    return true;
}

void FolderListing::Add(std::string_view name, int attr) {
    Entry entry{};
    entry.name = std::uint32_t(bytes_.size());
    entry.nameLength = std::uint16_t(name.size());
    bytes_.append(name);
    entry.key = std::uint32_t(bytes_.size());
    utf8::AppendFolded(name, bytes_);
    entry.keyLength = std::uint16_t(bytes_.size() - entry.key);
    for (std::size_t i = 0; i < 8; ++i) {
        const auto byte =
            i < entry.keyLength ? static_cast<unsigned char>(bytes_[entry.key + i]) : 0;
        entry.keyStart = (entry.keyStart << 8) | byte;
    }
    entry.attr = attr;
    entries_.push_back(entry);
}

void FolderListing::Sort() {
    const char* base = bytes_.data();
    std::sort(entries_.begin(), entries_.end(), [base](const Entry& a, const Entry& b) {
        if (a.keyStart != b.keyStart) return a.keyStart < b.keyStart;
        const std::string_view keyA(base + a.key, a.keyLength), keyB(base + b.key, b.keyLength);
        if (const int order = keyA.compare(keyB); order != 0) return order < 0;
        return std::string_view(base + a.name, a.nameLength) <
               std::string_view(base + b.name, b.nameLength);
    });
}

}  // namespace quarrow
