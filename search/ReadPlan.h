#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderCheck.h"
#include "FolderListing.h"

namespace quarrow {

class DescriptorBudget;

// Which folders helpers read ahead of the walk, in which order, and what they
// may hold meanwhile. Single-threaded: ReadAhead calls it under its lock, and
// tests play it event by event.
//
// The plan is a list of folders in the walk's order: the subfolders the walk
// will enter below the folders on its path (each such folder an anchor, read
// by the walk itself), and below every folder read ahead, its own subfolders
// right behind it. A helper always claims the earliest folder of the plan
// that waits, within a bound of folders and bytes read and not yet taken. A
// folder read on its own by its path (a lone read) goes ahead of everything.
//
// A folder's descriptor is kept while subfolders of it remain to be opened,
// within a budget of kept descriptors; past it, a helper opens a folder below
// the nearest kept folder above it, by the names on the way.
//
// Words: an entry is held while the walk may still ask for it; it is freed
// once it is not held, not planned, not being read, no open is under way
// relative to its descriptor (pins) and no entry below it is still in use
// (alive).
class ReadPlan {
public:
    using Slot = std::uint32_t;
    static constexpr Slot kNoSlot = UINT32_MAX;

    // A folder of the plan, for as long as the walk may ask for it.
    struct Id {
        Slot slot = kNoSlot;
        std::uint32_t generation = 0;
        bool operator==(const Id&) const = default;
    };
    // A subfolder the walk will enter, as its parent's listing names it.
    struct Below {
        std::string name;
        ino_t inode = 0;  // its number in the parent's read where true, else 0
        bool mountPoint = false;
        bool operator==(const Below&) const = default;
    };
    struct Limits {
        std::size_t mostAhead = 4096;  // folders read and not taken yet
        std::size_t mostBytes = std::size_t(32) << 20;
        int keptDescriptors = 64;
        // Where kept descriptors are taken from besides; none: no other bound.
        DescriptorBudget* descriptors = nullptr;
    };
    enum class State : std::uint8_t { Free, Waiting, Reading, Read, Failed, Taken };

    // What a helper needs to read one folder, made under the lock.
    struct Job {
        Slot slot = kNoSlot;
        Slot base = kNoSlot;  // the entry whose descriptor it opens below
        int baseFd = -1;
        std::string start;  // a path to open first, following links
        std::string below;  // then this, below it, following none
        FolderCheck::Expected expected;
        std::vector<FolderCheck::Identity> above;  // for a mount point: every folder above
        std::string key;  // the folder, as its parent names it, before it is opened
    };
    // How a helper's read ended.
    enum class Outcome { Read, Failed, Retry };

    explicit ReadPlan(const Limits& limits) : limits_(limits) {}
    ~ReadPlan();
    ReadPlan(const ReadPlan&) = delete;
    ReadPlan& operator=(const ReadPlan&) = delete;

    // A folder by its path, read on its own ahead of everything, its
    // descriptor handed over with it and its subfolders not planned.
    Id Lone(std::string_view path);
    // A folder on the walk's path, from its first folder down, which the walk
    // has read itself: the plan reads below it. `fd` is taken over (-1 where
    // none is kept); `below` is its name under `above`, or its path for the
    // first.
    Id Anchor(Id above, std::string_view below, int fd, const FolderCheck::Identity& identity,
              const FileSystemKind& kind);
    // Subfolders of `above` the walk will enter, after everything planned so
    // far, in its order.
    std::vector<Id> Expect(Id above, const std::vector<Below>& subfolders);

    // The earliest folder a helper may read now; kNoSlot for none.
    Slot Claimable() const;
    Job Claim(Slot slot);
    // The read of `job` ended. A read: `subfolders` of it join the plan right
    // behind it; `fd` (taken over, -1 for none) is kept while they are to be
    // opened. A retry (for want of descriptors) waits again in its place.
    void Finish(const Job& job, Outcome outcome, const std::vector<Below>& subfolders,
                std::size_t bytes, int fd);

    // The walk enters `id`: what the plan holds before it, the walk has passed
    // by. False when there was nothing.
    bool Enter(Id id);
    bool Valid(Id id) const;
    State StateOf(Id id) const { return At(id.slot).state; }
    // Hands a read folder over to the walk: its planned subfolders, and for
    // a lone read its descriptor. The entry is then let go.
    std::vector<Id> Take(Id id, int& fd);
    // Lets go of a folder the walk will not take.
    void LetGo(Id id);
    // Drops everything not under way: the request is over.
    void DropAll();

    // The listing of a folder read or being read; a helper fills it while
    // the entry is Reading, the walk takes it once Read.
    FolderListing& ListingOf(Slot slot) { return At(slot).listing; }
    const FolderCheck::Checked& CheckedOf(Slot slot) const { return At(slot).checked; }
    void SetChecked(Slot slot, const FolderCheck::Checked& checked) { At(slot).checked = checked; }
    // Whether anyone still wants the read of `slot`: a read no one wants is
    // given up at its next batch of records.
    bool Wanted(Slot slot) const { return At(slot).held; }

    // For tests and for the walk's waits.
    std::size_t Ahead() const { return ahead_; }
    std::size_t AheadBytes() const { return aheadBytes_; }
    int Kept() const { return kept_; }
    std::size_t Waiting() const;

private:
    // An entry's place in one of the lists kept in the walk's order.
    struct Link {
        Slot prev = kNoSlot, next = kNoSlot;
        bool in = false;
    };
    struct Ends {
        Slot head = kNoSlot, tail = kNoSlot;
    };
    struct Entry {
        std::uint32_t generation = 0;
        State state = State::Free;
        bool lone = false;  // read on its own; its descriptor goes to the walk
        bool root = false;  // `name` is a path, opened following links
        bool held = false;
        bool mountPoint = false;
        Slot parent = kNoSlot;
        std::string name;
        ino_t expect = 0;
        int fd = -1;
        bool fdCounted = false;  // within the budget of kept descriptors
        int pins = 0;            // opens under way relative to fd
        int unopened = 0;        // subfolders not opened yet
        int alive = 0;           // entries below it still in use
        Link plan;               // the folders the walk will enter, in its order
        Link waiting;            // those of them that wait for a helper
        FolderListing listing;
        FolderCheck::Checked checked;
        std::vector<Id> subfolders;
        std::size_t bytes = 0;
    };

    Entry& At(Slot slot) { return entries_[slot]; }
    const Entry& At(Slot slot) const { return entries_[slot]; }
    Id IdOf(Slot slot) const { return {slot, At(slot).generation}; }
    Slot NewEntry(Slot parent);
    void LinkBefore(Ends& ends, Link Entry::*link, Slot slot, Slot before);
    bool Unlink(Ends& ends, Link Entry::*link, Slot slot);
    void PlanRemove(Slot slot);
    Slot FirstWaitingAfter(Slot slot) const;
    bool KeepFd(Entry& e);
    void CloseFd(Entry& e);
    void MaybeCloseFd(Entry& e);
    void Release(Slot slot);
    void Drop(Slot slot);
    void Plan(Slot slot, const std::vector<Below>& subfolders);
    std::string KeyOf(const Entry& e) const;

    const Limits limits_;
    std::deque<Entry> entries_;
    std::vector<Slot> spare_;
    Ends planned_, waiters_;
    std::size_t ahead_ = 0, aheadBytes_ = 0;
    int kept_ = 0;
};

}  // namespace quarrow
