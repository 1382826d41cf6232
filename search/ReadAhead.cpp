#include "ReadAhead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "FolderOpen.h"
#include "FolderStatus.h"
#include "WalkMarks.h"
#include "WalkPacer.h"

namespace quarrow {

namespace {

// Folders read and not yet taken by the walk, and the memory they hold.
constexpr std::size_t kMostAhead = 4096;
constexpr std::size_t kMostAheadBytes = std::size_t(32) << 20;
// Helpers never exceed this, counting those stuck in reads no one wants.
constexpr int kMostThreads = 256;
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr auto kSlice = std::chrono::milliseconds(2);
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr int kRetries = 3;

enum class State : std::uint8_t { Free, Waiting, Reading, Read, Failed, Taken };

// An entry's place in one of the lists kept in the walk's order.
struct Link {
    std::uint32_t prev = kNone, next = kNone;
    bool in = false;
};
struct Ends {
    std::uint32_t head = kNone, tail = kNone;
};

struct Entry {
    std::uint32_t generation = 0;
    State state = State::Free;
    bool lone = false;  // read on its own; its descriptor goes to the walk
    bool root = false;  // `name` is a path, opened following links
    bool held = false;  // the plan or the walk may still ask for it
    bool mountPoint = false;
    int retries = 0;
    std::atomic<bool> cancel{false};
    std::uint32_t parent = kNone;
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
    struct stat status {};
    FileSystemKind kind;
    std::vector<ReadAhead::Id> subfolders;
    std::size_t bytes = 0;
};

// Gives a read up once no one wants it any more.
class CancelPace final : public WalkPacer {
public:
    explicit CancelPace(const std::atomic<bool>& cancel) : cancel_(cancel) {}
    bool GoOn(std::size_t /*entries*/) override { return !cancel_.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>& cancel_;
};

// Reads under way in the whole process, stuck ones included.
std::atomic<int> readsUnderWay{0};

int OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

}  // namespace

// Everything the walk and its helpers share; a helper keeps it alive for as
// long as it runs, stuck in a read or not.
struct ReadAhead::Shared {
    Shared(DirectoryReader& r, FolderStatus& s, std::shared_ptr<FileSystemCache> k, int helpers,
           int niceness)
        : reader(r), status(s), kinds(std::move(k)), nice(niceness) {
        const int files = OpenFileLimit();
        mostHelpers = std::clamp((files - 64) / 4, 1, std::max(helpers, 1));
        keptBudget = std::clamp(files / 8, 4, kMostKept);
    }

    // What a helper needs to read one folder, taken under the lock.
    struct Job {
        std::uint32_t slot = kNone;
        std::uint32_t base = kNone;  // the entry whose descriptor it opens below
        int baseFd = AT_FDCWD;
        std::string start;  // a path to open first, following links
        std::string below;  // then this, below it, following none
        ino_t expect = 0;
        bool hasParent = false;
        dev_t parentDev = 0;
        FileSystemKind parentKind;
        std::vector<std::pair<dev_t, ino_t>> above;  // for a mount point: every folder above
        std::shared_ptr<const WalkMarks> marks;
        Entry* entry = nullptr;
    };
    struct Result {
        int fd = -1;
        bool read = false;
        bool retry = false;
    };

    Entry& At(std::uint32_t slot) { return entries[slot]; }
    bool Valid(Id id) {
        return id.slot < entries.size() && At(id.slot).generation == id.generation &&
               At(id.slot).state != State::Free;
    }
    Id IdOf(std::uint32_t slot) { return {slot, At(slot).generation}; }

    std::uint32_t NewEntry(std::uint32_t parent) {
        std::uint32_t slot;
        if (!spare.empty()) {
            slot = spare.back();
            spare.pop_back();
        } else {
            slot = std::uint32_t(entries.size());
            entries.emplace_back();
        }
        Entry& e = At(slot);
        e.state = State::Waiting;
        e.lone = e.root = e.mountPoint = false;
        e.held = true;
        e.retries = 0;
        e.cancel.store(false, std::memory_order_relaxed);
        e.parent = parent;
        e.name.clear();
        e.expect = 0;
        e.fd = -1;
        e.fdCounted = false;
        e.pins = e.unopened = e.alive = 0;
        e.plan = e.waiting = Link{};
        e.subfolders.clear();
        e.bytes = 0;
        if (parent != kNone) ++At(parent).alive;
        return slot;
    }

    void LinkBefore(Ends& ends, Link Entry::*link, std::uint32_t slot, std::uint32_t before) {
        Link& l = At(slot).*link;
        l.in = true;
        l.next = before;
        l.prev = before == kNone ? ends.tail : (At(before).*link).prev;
        (l.prev == kNone ? ends.head : (At(l.prev).*link).next) = slot;
        (l.next == kNone ? ends.tail : (At(l.next).*link).prev) = slot;
    }
    bool Unlink(Ends& ends, Link Entry::*link, std::uint32_t slot) {
        Link& l = At(slot).*link;
        if (!l.in) return false;
        (l.prev == kNone ? ends.head : (At(l.prev).*link).next) = l.next;
        (l.next == kNone ? ends.tail : (At(l.next).*link).prev) = l.prev;
        l = Link{};
        return true;
    }

    // The plan, and within it, in the same order, the folders that wait for
    // a helper (ahead of them all, a folder read on its own).
    void PlanInsertBefore(std::uint32_t slot, std::uint32_t before) {
        LinkBefore(planned, &Entry::plan, slot, before);
    }
    void PlanRemove(std::uint32_t slot) {
        if (!Unlink(planned, &Entry::plan, slot)) return;
        const Entry& e = At(slot);
        if (e.state == State::Reading || e.state == State::Read) {
            --ahead;
            aheadBytes -= e.bytes;
        }
    }
    void WaitingInsertBefore(std::uint32_t slot, std::uint32_t before) {
        LinkBefore(waiters, &Entry::waiting, slot, before);
    }
    void WaitingRemove(std::uint32_t slot) { Unlink(waiters, &Entry::waiting, slot); }
    std::uint32_t FirstWaitingAfter(std::uint32_t slot) {
        std::uint32_t next = At(slot).plan.next;
        while (next != kNone && !At(next).waiting.in) next = At(next).plan.next;
        return next;
    }

    void CloseFd(Entry& e) {
        if (e.fd < 0) return;
        close(e.fd);
        e.fd = -1;
        if (e.fdCounted) --kept;
        e.fdCounted = false;
    }
    // A descriptor kept only while folders below it remain to be opened.
    void MaybeCloseFd(Entry& e) {
        if (e.fd >= 0 && e.pins == 0 && e.unopened == 0 && !e.lone) CloseFd(e);
    }

    // Frees the entry once nothing needs it: not planned, not asked for,
    // not being read, no open under way from it, nothing below it.
    void Release(std::uint32_t slot) {
        while (slot != kNone) {
            Entry& e = At(slot);
            if (e.state == State::Free || e.held || e.plan.in || e.state == State::Reading ||
                e.pins > 0 || e.alive > 0)
                return;
            const std::uint32_t parent = e.parent;
            if (e.state == State::Waiting && parent != kNone) {
                --At(parent).unopened;
                MaybeCloseFd(At(parent));
            }
            CloseFd(e);
            if (e.listing.Large()) {
                e.listing = FolderListing();
            } else {
                e.listing.Clear();
            }
            e.state = State::Free;
            ++e.generation;
            spare.push_back(slot);
            if (parent == kNone) return;
            --At(parent).alive;
            slot = parent;
        }
    }

    void Drop(std::uint32_t slot) {
        Entry& e = At(slot);
        PlanRemove(slot);
        WaitingRemove(slot);
        LetGo(e);
        Release(slot);
    }
    // No one asks for it any more; a read under way is given up.
    void LetGo(Entry& e) {
        e.held = false;
        if (e.state == State::Reading) {
            e.cancel.store(true, std::memory_order_relaxed);
            ++readsUnwanted;
        }
    }

    std::uint32_t Claimable() {
        const std::uint32_t first = waiters.head;
        if (first == kNone) return kNone;
        if (At(first).lone || first == planned.head) return first;
        if (ahead < kMostAhead && aheadBytes < kMostAheadBytes) return first;
        return kNone;
    }

    Job Claim(std::uint32_t slot) {
        Entry& e = At(slot);
        WaitingRemove(slot);
        e.state = State::Reading;
        if (e.plan.in) ++ahead;
        ++reading;
        readsUnderWay.fetch_add(1, std::memory_order_relaxed);
        Job job;
        job.slot = slot;
        job.entry = &e;
        job.marks = marks;
        job.expect = e.expect;
        if (e.root) {
            job.start = e.name;
            return job;
        }
        const Entry& parent = At(e.parent);
        job.hasParent = true;
        job.parentDev = parent.status.st_dev;
        job.parentKind = parent.kind;
        // The nearest folder above that still has a descriptor: most often
        // the parent itself.
        std::vector<const std::string*> names{&e.name};
        std::uint32_t up = e.parent;
        while (At(up).fd < 0 && !At(up).root) {
            names.push_back(&At(up).name);
            up = At(up).parent;
        }
        if (At(up).fd >= 0) {
            job.base = up;
            job.baseFd = At(up).fd;
            ++At(up).pins;
        } else {
            job.start = At(up).name;
        }
        std::reverse(names.begin(), names.end());
        for (const std::string* name : names) {
            if (!job.below.empty()) job.below += '/';
            job.below += *name;
        }
        if (e.mountPoint) {
            for (std::uint32_t a = e.parent; a != kNone; a = At(a).parent)
                job.above.emplace_back(At(a).status.st_dev, At(a).status.st_ino);
        }
        return job;
    }

    Result Perform(Job& job, std::vector<char>& buffer) {
        Result result;
        int fd;
        if (job.start.empty()) {
            fd = OpenBelow(job.baseFd, job.below);
        } else if (job.below.empty()) {
            fd = OpenStart(job.start);
        } else {
            const int start = OpenStart(job.start);
            fd = start < 0 ? -1 : OpenBelow(start, job.below);
            if (start >= 0) close(start);
        }
        if (fd < 0) {
            result.retry = errno == EMFILE || errno == ENFILE;
            return result;
        }
        Entry& e = *job.entry;
        const auto fail = [&] {
            close(fd);
            return result;
        };
        if (!status.Stat(fd, e.status)) return fail();
        // Not the folder its parent's read named: swapped since.
        if (job.expect != 0 && e.status.st_ino != job.expect) return fail();
        const auto identity = std::make_pair(e.status.st_dev, e.status.st_ino);
        if (std::find(job.above.begin(), job.above.end(), identity) != job.above.end())
            return fail();
        e.kind = job.hasParent && e.status.st_dev == job.parentDev ? job.parentKind
                                                                   : kinds->Of(fd, e.status.st_dev);
        CancelPace pace(e.cancel);
        const auto outcome = e.listing.Read(
            fd, e.status, status.Now(), FolderListing::Want{},
            job.marks ? job.marks->Of(e.status.st_dev, e.status.st_ino) : FolderListing::Marks{},
            {reader, buffer, &e.cancel}, &pace);
        if (outcome != FolderListing::Outcome::Read) return fail();
        result.fd = fd;
        result.read = true;
        return result;
    }

    void Finish(Job& job, Result& result) {
        --reading;
        readsUnderWay.fetch_sub(1, std::memory_order_release);
        Entry& e = At(job.slot);
        if (job.base != kNone) {
            --At(job.base).pins;
            MaybeCloseFd(At(job.base));
        }
        const bool unwanted = e.cancel.load(std::memory_order_relaxed);
        if (unwanted) --readsUnwanted;
        if (result.retry && !unwanted && ++e.retries < kRetries) {
            e.state = State::Waiting;
            if (e.plan.in) --ahead;
            WaitingInsertBefore(job.slot, e.plan.in ? FirstWaitingAfter(job.slot) : waiters.head);
            Settle(job.base);
            return;
        }
        if (!e.lone && e.parent != kNone) {
            --At(e.parent).unopened;
            MaybeCloseFd(At(e.parent));
        }
        if (!result.read) {
            e.state = State::Failed;
        } else {
            e.state = State::Read;
            e.fd = result.fd;
            if (e.held && !e.lone) Plan(job.slot);
        }
        if (!e.held) {
            e.state = e.state == State::Read ? State::Taken : e.state;
            Release(job.slot);
        } else if (e.plan.in) {
            e.bytes = e.listing.Bytes();
            aheadBytes += e.bytes;
        }
        Settle(job.base);
    }

    // The subfolders of a folder just read join the plan right behind it,
    // ahead of every folder that waited so far after it.
    void Plan(std::uint32_t slot) {
        Entry& e = At(slot);
        const FolderListing& listing = e.listing;
        const std::uint32_t nextPlanned = e.plan.next;
        const std::uint32_t firstWaitingAfter = FirstWaitingAfter(slot);
        FolderListing::Cursor cursor;
        cursor.Start();
        for (std::size_t i; cursor.Next(listing, i);) {
            if (!listing.IsDescendable(i)) continue;
            const std::uint32_t child = NewEntry(slot);
            Entry& c = At(child);  // `e` may have moved: entries is a deque, it has not
            c.name.assign(listing.Name(i));
            c.mountPoint = listing.IsMountPoint(i);
            c.expect = e.kind.realInodes && !c.mountPoint ? listing.Inode(i) : 0;
            PlanInsertBefore(child, nextPlanned);
            WaitingInsertBefore(child, firstWaitingAfter);
            e.subfolders.push_back(IdOf(child));
            ++e.unopened;
        }
        if (e.unopened > 0 && kept < keptBudget) {
            e.fdCounted = true;
            ++kept;
        } else {
            CloseFd(e);
        }
    }

    // After a change: helpers for what waits, and word to whoever waits.
    void Settle(std::uint32_t base) {
        if (base != kNone) Release(base);
        StartHelpers();
        work.notify_all();
        done.notify_all();
    }

    void StartHelpers(const std::shared_ptr<Shared>& self);
    void StartHelpers() {
        if (auto self = weak.lock()) StartHelpers(self);
    }

    void DropAll() {
        while (planned.head != kNone) Drop(planned.head);
        while (waiters.head != kNone) Drop(waiters.head);
        for (Entry& e : entries)
            if (e.state != State::Free && e.held) LetGo(e);
        for (std::uint32_t slot = 0; slot < entries.size(); ++slot) Release(slot);
    }

    DirectoryReader& reader;
    FolderStatus& status;
    std::shared_ptr<FileSystemCache> kinds;
    std::weak_ptr<Shared> weak;
    const int nice;
    int mostHelpers = 1;
    int keptBudget = 4;

    std::mutex mutex;
    std::condition_variable work;  // helpers wait for folders to read
    std::condition_variable done;  // the walk waits for a read
    std::deque<Entry> entries;
    std::vector<std::uint32_t> spare;
    Ends planned, waiters;
    std::size_t ahead = 0, aheadBytes = 0;
    int kept = 0;
    int helpers = 0, idle = 0, started = 0;
    int starting = 0;       // started, not yet looking for work
    int readsUnwanted = 0;  // helpers busy with reads no one wants
    int reading = 0;
    bool quit = false;
    std::shared_ptr<const WalkMarks> marks;
};

namespace {

// `shared` is the thread's own copy: what it shares lives as long as it runs.
void HelperLoop(const std::shared_ptr<ReadAhead::Shared>& shared) {
    // Helpers mostly wait for the disk. When many have records to work on at
    // once, the walk's own thread must still get a processor soon: they do
    // not push it aside when they wake, and yield to it (a window's thread
    // more than a tool's).
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    setpriority(PRIO_PROCESS, id_t(gettid()), shared->nice);
    std::vector<char> buffer(kReadBuffer);
    auto& s = *shared;
    std::unique_lock lock(s.mutex);
    --s.starting;
    for (;;) {
        std::uint32_t slot = kNone;
        while (!s.quit && (slot = s.Claimable()) == kNone) {
            ++s.idle;
            s.work.wait(lock);
            --s.idle;
        }
        if (s.quit) break;
        auto job = s.Claim(slot);
        s.StartHelpers(shared);  // more may wait: the next helper starts while this one reads
        lock.unlock();
        auto result = s.Perform(job, buffer);
        lock.lock();
        s.Finish(job, result);
    }
    --s.helpers;
}

}  // namespace

void ReadAhead::Shared::StartHelpers(const std::shared_ptr<Shared>& self) {
    // One at a time: a helper just started is as good as an idle one.
    if (Claimable() == kNone || idle + starting > 0 || helpers - readsUnwanted >= mostHelpers ||
        helpers >= kMostThreads)
        return;
    try {
        std::thread(HelperLoop, self).detach();
    } catch (const std::system_error&) {
        return;
    }
    ++helpers;
    ++started;
    ++starting;
}

ReadAhead::ReadAhead(DirectoryReader& reader, FolderStatus& status,
                     std::shared_ptr<FileSystemCache> kinds, int helpers, int nice)
    : shared_(std::make_shared<Shared>(reader, status, std::move(kinds), helpers, nice)) {
    shared_->weak = shared_;
}

ReadAhead::~ReadAhead() {
    const std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
    shared_->DropAll();
    shared_->work.notify_all();
}

void ReadAhead::SetMarks(std::shared_ptr<const WalkMarks> marks) {
    const std::lock_guard lock(shared_->mutex);
    shared_->marks = std::move(marks);
}

ReadAhead::Id ReadAhead::ReadLone(std::string_view path) {
    auto& s = *shared_;
    const std::lock_guard lock(s.mutex);
    const std::uint32_t slot = s.NewEntry(kNone);
    Entry& e = s.At(slot);
    e.lone = e.root = true;
    e.name.assign(path);
    s.WaitingInsertBefore(slot, s.waiters.head);
    s.Settle(kNone);
    return s.IdOf(slot);
}

ReadAhead::Id ReadAhead::Anchor(Id above, std::string_view below, int fd, const struct stat& status,
                                const FileSystemKind& kind) {
    auto& s = *shared_;
    const std::lock_guard lock(s.mutex);
    const std::uint32_t parent = s.Valid(above) ? above.slot : kNone;
    const std::uint32_t slot = s.NewEntry(parent);
    Entry& e = s.At(slot);
    e.state = State::Taken;
    e.root = parent == kNone;
    e.name.assign(below);
    e.status = status;
    e.kind = kind;
    e.fd = fd;
    if (fd >= 0) {
        e.fdCounted = true;
        ++s.kept;
    }
    return s.IdOf(slot);
}

std::vector<ReadAhead::Id> ReadAhead::Expect(Id above, const std::vector<Below>& subfolders) {
    auto& s = *shared_;
    const std::lock_guard lock(s.mutex);
    std::vector<Id> ids;
    if (!s.Valid(above)) return ids;
    Entry& parent = s.At(above.slot);
    for (const auto& below : subfolders) {
        const std::uint32_t slot = s.NewEntry(above.slot);
        Entry& e = s.At(slot);
        e.name = below.name;
        e.expect = below.inode;
        e.mountPoint = below.mountPoint;
        s.PlanInsertBefore(slot, kNone);
        s.WaitingInsertBefore(slot, kNone);
        ++parent.unopened;
        ids.push_back(s.IdOf(slot));
    }
    parent.held = false;
    s.MaybeCloseFd(parent);
    s.Release(above.slot);
    s.Settle(kNone);
    return ids;
}

ReadAhead::Outcome ReadAhead::Take(Id id, WalkPacer& pace, Folder& into) {
    auto& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (!s.Valid(id)) return Outcome::Failed;
    Entry& e = s.At(id.slot);
    if (e.plan.in) {
        while (s.planned.head != id.slot) s.Drop(s.planned.head);
    }
    s.Settle(kNone);
    const auto pending = [&e] { return e.state == State::Waiting || e.state == State::Reading; };
    while (pending()) {
        s.done.wait_for(lock, kSlice);
        if (!pending()) break;
        lock.unlock();
        const bool goOn = pace.GoOn(0);
        lock.lock();
        if (!goOn) return Outcome::Stopped;
        s.StartHelpers();
    }
    s.PlanRemove(id.slot);
    if (e.state != State::Read) {
        e.held = false;
        s.Release(id.slot);
        s.Settle(kNone);
        return Outcome::Failed;
    }
    std::swap(into.listing, e.listing);
    into.status = e.status;
    into.kind = e.kind;
    into.subfolders = std::move(e.subfolders);
    e.subfolders.clear();
    into.fd = -1;
    if (e.lone) {
        into.fd = std::exchange(e.fd, -1);
        e.fdCounted = false;
    }
    e.state = State::Taken;
    e.held = false;
    s.Release(id.slot);
    s.Settle(kNone);
    return Outcome::Read;
}

void ReadAhead::DropAll() {
    const std::lock_guard lock(shared_->mutex);
    shared_->DropAll();
}

int ReadAhead::ReadsUnderWay() {
    return readsUnderWay.load(std::memory_order_acquire);
}

void ReadAhead::WaitIdle() {
    std::unique_lock lock(shared_->mutex);
    shared_->done.wait(lock, [this] { return shared_->reading == 0; });
}

int ReadAhead::HelpersStarted() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->started;
}

}  // namespace quarrow
