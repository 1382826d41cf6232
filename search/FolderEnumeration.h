#pragma once

#include <memory>
#include <string>

#include "ByteBlocks.h"
#include "WalkPacer.h"

namespace quarrow {

// Attribute bits of a folder entry, and of the mask that filters an enumeration.
enum : int {
    faReadOnly = 1,
    faHidden = 2,
    faSysFile = 4,
    faVolumeID = 8,
    faDirectory = 16,
    faArchive = 32,
    faAnyFile = 63,
};

// An entry passes a mask unless it carries one of the special attributes
// (hidden, system, volume label, directory) that the mask lacks.
constexpr bool PassesMask(int attr, int mask) {
    constexpr int special = faHidden | faSysFile | faVolumeID | faDirectory;
    return (attr & special & ~mask) == 0;
}

// One open enumeration; what it holds is up to the enumeration that made it.
// Closing gives it back to its enumeration, which may keep it for the next.
class EnumerationHandle {
public:
    virtual void Release() { delete this; }

protected:
    virtual ~EnumerationHandle() = default;
};

struct ReleaseHandle {
    void operator()(EnumerationHandle* handle) const { handle->Release(); }
};

// The record one walk level fills. Name holds raw bytes as the file system
// gave them (UTF-8 as a rule, but not guaranteed). An enumeration that keeps
// the name's bytes anyway may say where (Kept), for a host that would keep
// them too; none says so for every name.
struct SearchRec {
    std::string Name;
    int Attr = 0;
    KeptPiece Kept;
    std::unique_ptr<EnumerationHandle, ReleaseHandle> handle;
};

// Opens, advances and closes enumerations of one folder whose entries match a
// wildcard pattern. Codes: 0 success, nonzero none left or failure. After a
// nonzero code from FindFirst nothing is left open; after a nonzero code from
// FindNext the record keeps the previous entry's Name and Attr.
class FolderEnumeration {
public:
    virtual ~FolderEnumeration() = default;
    // path: a folder part followed by the pattern as its last component.
    virtual int FindFirst(const std::string& path, int mask, SearchRec& rec) = 0;
    virtual int FindNext(SearchRec& rec) = 0;
    virtual void FindClose(SearchRec& rec) = 0;

    // A request's walk runs between Begin and End. Long reads, and waits for
    // a folder being read, ask `pace` whether to go on; once it has said no,
    // every FindFirst finds nothing. End drops whatever was read or queued
    // for the request and not used.
    virtual void Begin(WalkPacer& /*pace*/) {}
    virtual void End() {}
};

}  // namespace quarrow
