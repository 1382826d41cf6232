#include "FileSystemEnumeration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "FolderListing.h"
#include "Wildcard.h"

namespace quarrow {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

}  // namespace

class FileSystemEnumeration::Handle final : public EnumerationHandle {
public:
    Handle(FileSystemEnumeration& owner, FolderListing& listing, std::string_view pattern, int mask)
        : owner_(owner), listing_(listing), pattern_(pattern), mask_(mask) {
        ++listing_.handles;
    }
    ~Handle() override {
        if (--listing_.handles == 0 && &listing_ != owner_.recent_) listing_.CloseDescriptor();
    }

    bool Advance(SearchRec& rec) {
        while (next_ < listing_.Size()) {
            const std::size_t i = next_++;
            const int attr = listing_.Attr(i);
            if (PassesMask(attr, mask_) && pattern_.MatchesFolded(listing_.FoldedName(i))) {
                rec.Name.assign(listing_.Name(i));
                rec.Attr = attr;
                return true;
            }
        }
        return false;
    }

private:
    FileSystemEnumeration& owner_;
    FolderListing& listing_;
    Wildcard pattern_;
    int mask_;
    std::size_t next_ = 0;
};

FileSystemEnumeration::FileSystemEnumeration()
    : FileSystemEnumeration(SystemFolders::OfThisSystem()) {}

FileSystemEnumeration::FileSystemEnumeration(SystemFolders system) : system_(std::move(system)) {}

FileSystemEnumeration::~FileSystemEnumeration() = default;

int FileSystemEnumeration::FindFirst(const std::string& path, int mask, SearchRec& rec) {
    rec.handle.reset();
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string_view pattern = std::string_view(path).substr(folder.size());

    FolderListing* listing = std::exchange(recent_, nullptr);
    if (mask != faDirectory || !listing || listing->Folder() != folder) {
        if (listing && listing->handles == 0) listing->CloseDescriptor();
        listing = Read(folder);
        recent_ = listing;
    }
    if (!listing) return 1;
    auto handle = std::make_unique<Handle>(*this, *listing, pattern, mask);
    if (!handle->Advance(rec)) return 1;
    rec.handle = std::move(handle);
    return 0;
}

int FileSystemEnumeration::FindNext(SearchRec& rec) {
    auto* handle = static_cast<Handle*>(rec.handle.get());
    return handle && handle->Advance(rec) ? 0 : 1;
}

void FileSystemEnumeration::FindClose(SearchRec& rec) {
    // Closing a record that holds nothing asks for no subfolder of the folder
    // read last: its descriptor is not needed any longer.
    if (!rec.handle && recent_ && recent_->handles == 0) recent_->CloseDescriptor();
    rec.handle.reset();
}

FolderListing* FileSystemEnumeration::Read(const std::string& folder) {
    FolderListing* free = nullptr;
    int kept = 0;
    for (const auto& listing : listings_) {
        if (!free && listing->handles == 0) free = listing.get();
        kept += listing->Descriptor() >= 0 ? 1 : 0;
    }
    if (!free) free = listings_.emplace_back(std::make_unique<FolderListing>()).get();
    const auto admit = [this, &folder](dev_t dev, ino_t ino) {
        return !OpenAbove(folder, dev, ino);
    };
    const bool keep = kept < kKeptDescriptors;
    return free->Read(folder, Open(folder), keep, system_, admit, scratch_) ? free : nullptr;
}

int FileSystemEnumeration::Open(const std::string& folder) {
    // Opening by name would reach folders whose path is too long to name:
    // they find nothing, as they would by path.
    if (folder.find('\0') != std::string::npos || folder.size() >= PATH_MAX) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FolderListing* parent = ParentOf(folder);
        int fd;
        if (parent) {
            const std::string name =
                folder.substr(parent->Folder().size(), folder.size() - parent->Folder().size() - 1);
            fd = openat(parent->Descriptor(), name.c_str(), kOpenFlags);
        } else {
            fd = open(folder.empty() ? "." : folder.c_str(), kOpenFlags);
        }
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
        // Kept descriptors only save path lookups: give them all back.
        for (const auto& listing : listings_) listing->CloseDescriptor();
    }
    return -1;
}

const FolderListing* FileSystemEnumeration::ParentOf(const std::string& folder) const {
    for (const auto& listing : listings_) {
        const std::string& above = listing->Folder();
        if (listing->handles > 0 && listing->Descriptor() >= 0 &&
            folder.size() > above.size() + 1 && folder.starts_with(above) && folder.back() == '/' &&
            folder.find('/', above.size()) == folder.size() - 1) {
            return listing.get();
        }
    }
    return nullptr;
}

bool FileSystemEnumeration::OpenAbove(const std::string& folder, dev_t dev, ino_t ino) const {
    for (const auto& listing : listings_) {
        if (listing->handles > 0 && listing->Inode() == ino && listing->Device() == dev &&
            listing->Folder().size() < folder.size() && folder.starts_with(listing->Folder())) {
            return true;
        }
    }
    return false;
}

}  // namespace quarrow
