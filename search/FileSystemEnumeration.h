#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FolderEnumeration.h"
#include "SystemFolders.h"

namespace quarrow {

class FolderListing;

// The folder enumeration over the real file system. FindFirst reads the whole
// folder at once, so any depth of open enumerations works: a few of them keep
// their folder's descriptor only to open subfolders by name instead of by
// path, give it back when closed, and give all back when descriptors run out.
// The folder read last keeps its descriptor for a following directories-only
// FindFirst until FindClose is called on a record that holds nothing.
// Entries come sorted by name ignoring case, "." and ".." included.
// Attributes: directory (not for links), hidden for names that begin with ".",
// system for the mount points of virtual file systems.
//
// A directories-only FindFirst that follows a read of the same folder at once
// reuses that read, so the walk's two phases of a folder read it once. A
// folder that is already open higher up the same path (a bind-mount cycle)
// is refused. The enumeration must outlive the records it fills.
class FileSystemEnumeration final : public FolderEnumeration {
public:
    FileSystemEnumeration();  // system folders from this process's mount table
    explicit FileSystemEnumeration(SystemFolders system);
    ~FileSystemEnumeration() override;

    int FindFirst(const std::string& path, int mask, SearchRec& rec) override;
    int FindNext(SearchRec& rec) override;
    void FindClose(SearchRec& rec) override;

private:
    class Handle;
    static constexpr int kKeptDescriptors = 16;

    FolderListing* Read(const std::string& folder);
    int Open(const std::string& folder);
    const FolderListing* ParentOf(const std::string& folder) const;
    bool OpenAbove(const std::string& folder, dev_t dev, ino_t ino) const;

    SystemFolders system_;
    std::vector<std::unique_ptr<FolderListing>> listings_;
    FolderListing* recent_ = nullptr;  // the last folder read, while nothing else was asked for
    std::vector<char> scratch_;
};

}  // namespace quarrow
