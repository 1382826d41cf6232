/*
 * Keeps the folders of a walk in reusable slots, linked into two lists: `planned_` in the walk's
 * order and `waiters_` for those no helper has claimed. Claim hands a waiting folder to a helper,
 * Finish records the result and puts the subfolders found right behind their parent, and the walk
 * then calls Enter and Take. A slot is freed by Release once neither the walk, a list, a read nor
 * a child needs it, which may free its parents in turn. Nothing here locks: callers must make
 * their calls one at a time.
 */
#include "ReadPlan.h"

#include "DescriptorBudget.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace quarrow {

namespace {

constexpr std::size_t kKeptListingBytes = 16 * 1024;

}  // namespace

ReadPlan::~ReadPlan() {
    for (Entry& e : entries_) CloseFd(e);
}

// The new slot is held, so Release leaves it alone until the walk lets go. `generation` is left as
// it was, since resetting it would make old ids valid again. Counting in the parent's `alive`
// keeps the parent's name and identity, which Claim reads later.
ReadPlan::Slot ReadPlan::NewEntry(Slot parent) {
    Slot slot;
    if (!spare_.empty()) {
        slot = spare_.back();
        spare_.pop_back();
    } else {
        slot = Slot(entries_.size());
        entries_.emplace_back();
    }
    Entry& e = At(slot);
    e.state = State::Waiting;
    e.lone = e.root = e.mountPoint = false;
    e.held = true;
    e.parent = parent;
    e.name.clear();
    e.expect = 0;
    e.fd = -1;
    e.fdCounted = false;
    e.pins = e.unopened = e.alive = 0;
    e.plan = e.waiting = Link{};
    e.checked = FolderCheck::Checked{};
    e.subfolders.clear();
    e.bytes = 0;
    if (parent != kNoSlot) ++At(parent).alive;
    return slot;
}

// Release raises the generation, so an id for slot 5 at generation 2 no longer matches once slot 5
// is freed and used again at generation 3.
bool ReadPlan::Valid(Id id) const {
    return id.slot < entries_.size() && At(id.slot).generation == id.generation &&
           At(id.slot).state != State::Free;
}

// With `before` as kNoSlot the slot goes to the tail. Putting C before B in A, B sets C's own
// links first, then A's next and B's prev; at either end the list's head or tail is set instead.
void ReadPlan::LinkBefore(Ends& ends, Link Entry::*link, Slot slot, Slot before) {
    Link& l = At(slot).*link;
    l.in = true;
    l.next = before;
    l.prev = before == kNoSlot ? ends.tail : (At(before).*link).prev;
    (l.prev == kNoSlot ? ends.head : (At(l.prev).*link).next) = slot;
    (l.next == kNoSlot ? ends.tail : (At(l.next).*link).prev) = slot;
}

bool ReadPlan::Unlink(Ends& ends, Link Entry::*link, Slot slot) {
    Link& l = At(slot).*link;
    if (!l.in) return false;
    (l.prev == kNoSlot ? ends.head : (At(l.prev).*link).next) = l.next;
    (l.next == kNoSlot ? ends.tail : (At(l.next).*link).prev) = l.prev;
    l = Link{};
    return true;
}

void ReadPlan::PlanRemove(Slot slot) {
    if (!Unlink(planned_, &Entry::plan, slot)) return;
    const Entry& e = At(slot);
    if (e.state == State::Reading || e.state == State::Read) {
        --ahead_;
        aheadBytes_ -= e.bytes;
    }
}

// Gives the place in `waiters_` that keeps it in the order of `planned_`: claimed folders in
// between are skipped, and kNoSlot means the tail.
ReadPlan::Slot ReadPlan::FirstWaitingAfter(Slot slot) const {
    Slot next = At(slot).plan.next;
    while (next != kNoSlot && !At(next).waiting.in) next = At(next).plan.next;
    return next;
}

std::size_t ReadPlan::Waiting() const {
    std::size_t count = 0;
    for (Slot s = waiters_.head; s != kNoSlot; s = At(s).waiting.next) ++count;
    return count;
}

// On false nothing was counted and the descriptor is still open; both callers then close it.
bool ReadPlan::KeepFd(Entry& e) {
    if (kept_ >= limits_.keptDescriptors ||
        (limits_.descriptors && !limits_.descriptors->TryTake()))
        return false;
    e.fdCounted = true;
    ++kept_;
    return true;
}

void ReadPlan::CloseFd(Entry& e) {
    if (e.fd < 0) return;
    close(e.fd);
    e.fd = -1;
    if (e.fdCounted) {
        --kept_;
        if (limits_.descriptors) limits_.descriptors->Give();
    }
    e.fdCounted = false;
}

// Subfolders are opened relative to this descriptor, so it stays while one is unopened or a read
// has it pinned. A lone read's waits for Take.
void ReadPlan::MaybeCloseFd(Entry& e) {
    if (e.fd >= 0 && e.pins == 0 && e.unopened == 0 && !e.lone) CloseFd(e);
}

void ReadPlan::Release(Slot slot) {
    while (slot != kNoSlot) {
        Entry& e = At(slot);
        if (e.state == State::Free || e.held || e.plan.in || e.state == State::Reading ||
            e.pins > 0 || e.alive > 0)
            return;
        const Slot parent = e.parent;
        // A folder dropped before its read never reaches Finish, so its parent's count of unopened
        // subfolders is lowered here.
        if (e.state == State::Waiting && parent != kNoSlot) {
            --At(parent).unopened;
            MaybeCloseFd(At(parent));
        }
        CloseFd(e);
        // Kept for the next read where it is small; thousands of slots must
        // not each keep what a big folder needed.
        if (e.listing.Bytes() > kKeptListingBytes) {
            e.listing = FolderListing();
        } else {
            e.listing.Clear();
        }
        e.state = State::Free;
        ++e.generation;
        spare_.push_back(slot);
        if (parent == kNoSlot) return;
        --At(parent).alive;
        slot = parent;
    }
}

// A folder being read is merely unlinked and no longer held; its slot stays until Finish, as a
// helper still fills its listing.
void ReadPlan::Drop(Slot slot) {
    PlanRemove(slot);
    Unlink(waiters_, &Entry::waiting, slot);
    At(slot).held = false;
    Release(slot);
}

ReadPlan::Id ReadPlan::Lone(std::string_view path) {
    const Slot slot = NewEntry(kNoSlot);
    Entry& e = At(slot);
    e.lone = e.root = true;
    e.name.assign(path);
    LinkBefore(waiters_, &Entry::waiting, slot, waiters_.head);
    return IdOf(slot);
}

// Takes over `fd`, closing it at once where no more may be kept; reads below then start from a
// folder further up. Without a valid `above` the anchor is a root, so `below` must be openable by
// itself.
ReadPlan::Id ReadPlan::Anchor(Id above, std::string_view below, int fd,
                              const FolderCheck::Identity& identity, const FileSystemKind& kind) {
    const Slot parent = Valid(above) ? above.slot : kNoSlot;
    const Slot slot = NewEntry(parent);
    Entry& e = At(slot);
    e.state = State::Taken;
    e.root = parent == kNoSlot;
    e.name.assign(below);
    e.checked.identity = identity;
    e.checked.kind = kind;
    e.fd = fd;
    if (fd >= 0 && !KeepFd(e)) CloseFd(e);
    return IdOf(slot);
}

// Ends the hold on `above`, which from here on lives through its subfolders: with none, it is
// freed at once and its id goes stale.
std::vector<ReadPlan::Id> ReadPlan::Expect(Id above, const std::vector<Below>& subfolders) {
    std::vector<Id> ids;
    if (!Valid(above)) return ids;
    for (const auto& below : subfolders) {
        const Slot slot = NewEntry(above.slot);
        Entry& e = At(slot);
        e.name = below.name;
        e.expect = below.inode;
        e.mountPoint = below.mountPoint;
        LinkBefore(planned_, &Entry::plan, slot, kNoSlot);
        LinkBefore(waiters_, &Entry::waiting, slot, kNoSlot);
        ++At(above.slot).unopened;
        ids.push_back(IdOf(slot));
    }
    Entry& parent = At(above.slot);
    parent.held = false;
    MaybeCloseFd(parent);
    Release(above.slot);
    return ids;
}

ReadPlan::Slot ReadPlan::Claimable() const {
    const Slot first = waiters_.head;
    if (first == kNoSlot) return kNoSlot;
    // The bounds don't apply to a lone read or to the folder the walk enters next; otherwise a
    // full plan would leave the walk waiting for a read no helper may start.
    if (At(first).lone || first == planned_.head) return first;
    if (ahead_ < limits_.mostAhead && aheadBytes_ < limits_.mostBytes) return first;
    return kNoSlot;
}

// Equal keys mean the same folder, by which a later read can join one under way. The parent's
// identity must be set by now, so SetChecked has to come before the Finish that plans its
// subfolders.
std::string ReadPlan::KeyOf(const Entry& e) const {
    if (e.root) return "L" + e.name;
    const FolderCheck::Identity& parent = At(e.parent).checked.identity;
    std::string key = "B";
    key.append(reinterpret_cast<const char*>(&parent.dev), sizeof parent.dev);
    key.append(reinterpret_cast<const char*>(&parent.ino), sizeof parent.ino);
    return key + e.name;
}

ReadPlan::Job ReadPlan::Claim(Slot slot) {
    Entry& e = At(slot);
    Unlink(waiters_, &Entry::waiting, slot);
    e.state = State::Reading;
    if (e.plan.in) ++ahead_;
    Job job;
    job.slot = slot;
    job.key = KeyOf(e);
    if (e.root) {
        job.start = e.name;
        return job;
    }
    const Entry& parent = At(e.parent);
    job.expected.first = false;
    job.expected.parent = parent.checked.identity;
    job.expected.parentKind = parent.checked.kind;
    job.expected.inode = e.expect;
    job.expected.mountPoint = e.mountPoint;
    // The nearest folder above that still has a descriptor: most often the
    // parent itself.
    std::vector<const std::string*> names{&e.name};
    // Say c lies in b, b in a, and a alone has a descriptor: the names gathered are c, b, and
    // reversed they give "b/c", opened from a. With no descriptor up to the root, the root's path
    // is the start.
    Slot up = e.parent;
    while (At(up).fd < 0 && !At(up).root) {
        names.push_back(&At(up).name);
        up = At(up).parent;
    }
    if (At(up).fd >= 0) {
        job.base = up;
        job.baseFd = At(up).fd;
        // The helper uses the bare descriptor number without the lock. Unpinned, it could be
        // closed meanwhile and the number given to another file.
        ++At(up).pins;
    } else {
        job.start = At(up).name;
    }
    std::reverse(names.begin(), names.end());
    for (const std::string* name : names) {
        if (!job.below.empty()) job.below += '/';
        job.below += *name;
    }
    // A mount can show a folder above it once more, and the walk would go round in circles; the
    // read fails if it opened one of these.
    if (e.mountPoint) {
        for (Slot a = e.parent; a != kNoSlot; a = At(a).parent)
            job.above.push_back(At(a).checked.identity);
    }
    return job;
}

// Takes over `fd`. A retry for a folder no longer held counts as failed, which lets its slot go.
void ReadPlan::Finish(const Job& job, Outcome outcome, const std::vector<Below>& subfolders,
                      std::size_t bytes, int fd) {
    Entry& e = At(job.slot);
    if (job.base != kNoSlot) --At(job.base).pins;
    if (outcome == Outcome::Retry && e.held) {
        // In its place in the walk's order: behind it, a folder planned
        // before it would wait for it forever once the bounds are reached.
        e.state = State::Waiting;
        // The next Claim counts it again.
        if (e.plan.in) --ahead_;
        LinkBefore(waiters_, &Entry::waiting, job.slot,
                   e.plan.in ? FirstWaitingAfter(job.slot) : waiters_.head);
    } else {
        if (!e.lone && e.parent != kNoSlot) {
            --At(e.parent).unopened;
            MaybeCloseFd(At(e.parent));
        }
        if (outcome != Outcome::Read) {
            e.state = State::Failed;
            if (fd >= 0) close(fd);
        } else {
            e.state = State::Read;
            e.fd = fd;
            if (e.held && !e.lone) Plan(job.slot, subfolders);
        }
        if (!e.held) {
            if (e.state == State::Read) e.state = State::Taken;
            Release(job.slot);
        } else if (e.plan.in) {
            e.bytes = bytes;
            aheadBytes_ += bytes;
        }
    }
    // The Release above may have freed the base already; both calls then do nothing.
    if (job.base != kNoSlot) {
        MaybeCloseFd(At(job.base));
        Release(job.base);
    }
}

// Both places are looked up before the loop, so subfolders keep their order: with A, D planned and
// B, C found in A, the plan becomes A, B, C, D, which is depth first.
void ReadPlan::Plan(Slot slot, const std::vector<Below>& subfolders) {
    const Slot nextPlanned = At(slot).plan.next;
    const Slot firstWaitingAfter = FirstWaitingAfter(slot);
    for (const Below& below : subfolders) {
        const Slot child = NewEntry(slot);
        Entry& c = At(child);  // entries_ is a deque: `At(slot)` has not moved
        c.name = below.name;
        c.mountPoint = below.mountPoint;
        c.expect = below.inode;
        LinkBefore(planned_, &Entry::plan, child, nextPlanned);
        LinkBefore(waiters_, &Entry::waiting, child, firstWaitingAfter);
        At(slot).subfolders.push_back(IdOf(child));
        ++At(slot).unopened;
    }
    Entry& e = At(slot);
    // The descriptor serves just to open subfolders. Where it can't be kept, Claim finds one
    // higher up, at the price of a longer path.
    if (e.unopened == 0 || !KeepFd(e)) CloseFd(e);
}

// With A, B, C planned, entering C drops A and B. True tells the caller that folders were dropped,
// so that reads under way may be given up.
bool ReadPlan::Enter(Id id) {
    if (!Valid(id) || !At(id.slot).plan.in || planned_.head == id.slot) return false;
    while (planned_.head != id.slot) Drop(planned_.head);
    return true;
}

std::vector<ReadPlan::Id> ReadPlan::Take(Id id, int& fd) {
    Entry& e = At(id.slot);
    // Must come before the state changes: PlanRemove takes a read folder off the bounds by its
    // state.
    PlanRemove(id.slot);
    std::vector<Id> subfolders = std::move(e.subfolders);
    e.subfolders.clear();
    fd = -1;
    if (e.lone) {
        // Handed to the caller, who closes it; left in the slot, Release would close it.
        fd = std::exchange(e.fd, -1);
        e.fdCounted = false;
    }
    e.state = State::Taken;
    e.held = false;
    Release(id.slot);
    return subfolders;
}

void ReadPlan::LetGo(Id id) {
    if (!Valid(id)) return;
    PlanRemove(id.slot);
    Unlink(waiters_, &Entry::waiting, id.slot);
    At(id.slot).held = false;
    Release(id.slot);
}

void ReadPlan::DropAll() {
    while (planned_.head != kNoSlot) Drop(planned_.head);
    while (waiters_.head != kNoSlot) Drop(waiters_.head);
    // Reaches what is in neither list, such as anchors. Slots still being read stay until their
    // Finish.
    for (Slot slot = 0; slot < entries_.size(); ++slot) {
        if (At(slot).state == State::Free) continue;
        At(slot).held = false;
        Release(slot);
    }
}

}  // namespace quarrow
