#include "ReadAhead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "DescriptorBudget.h"
#include "FileSystemCache.h"
#include "FolderOpen.h"
#include "FolderStatus.h"
#include "HelperPool.h"
#include "SlowReads.h"
#include "WalkMarks.h"
#include "WalkPacer.h"

namespace quarrow {

namespace {

using Slot = ReadPlan::Slot;
constexpr Slot kNoSlot = ReadPlan::kNoSlot;
constexpr auto kSlice = std::chrono::milliseconds(2);
constexpr long long kLookEvery = 100'000'000;  // ns

// Reads under way in the whole process, stuck ones included.
std::atomic<int> readsUnderWay{0};

// Gives a read up once no one wants it any more.
class CancelPace final : public WalkPacer {
public:
    explicit CancelPace(const std::atomic<bool>& cancel) : cancel_(cancel) {}
    bool GoOn(std::size_t /*entries*/) override { return !cancel_.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>& cancel_;
};

}  // namespace

std::vector<ReadPlan::Below> PlannedSubfolders(const FolderListing& listing,
                                               const FileSystemKind& kind, std::size_t from) {
    std::vector<ReadPlan::Below> subfolders;
    FolderListing::Cursor cursor;
    cursor.Start();
    std::size_t ordinal = 0;
    for (std::size_t entry; cursor.Next(listing, entry);) {
        if (!listing.IsDescendable(entry) || ordinal++ < from) continue;
        const bool mountPoint = listing.IsMountPoint(entry);
        subfolders.push_back({std::string(listing.Name(entry)),
                              kind.realInodes && !mountPoint ? listing.Inode(entry) : 0,
                              mountPoint});
    }
    return subfolders;
}

// Everything the walk and its helpers share; a helper keeps it alive for as
// long as it runs, stuck in a read or not.
struct ReadAhead::Shared : std::enable_shared_from_this<Shared> {
    explicit Shared(Setup s)
        : setup(std::move(s)),
          check(*setup.status, *setup.kinds),
          plan({4096, std::size_t(32) << 20, 64, setup.descriptors}) {}

    // One helper task serving the plan; `abandoned` once its read is stuck.
    struct Server {
        HelperPool::Ticket ticket = 0;
        bool abandoned = false;
    };
    // A read under way, and whoever joined it.
    struct Flight {
        std::atomic<bool> cancel{false};
        std::atomic<unsigned> answers{0};  // counted by the helper
        unsigned seen = 0;                 // as the walk last looked
        long long since = -1;              // when the count last changed, by the walk's clock
        std::shared_ptr<Server> server;
        std::string key;
        bool stuck = false;
        Slot joiner = kNoSlot;
        ReadPlan::Job joinerJob;
    };
    struct Result {
        int fd = -1;
        bool read = false;
        bool retry = false;
    };

    void PostServer();
    void Serve(const std::shared_ptr<Server>& server);
    Result Perform(const ReadPlan::Job& job, Flight& flight, FolderListing& listing,
                   FolderCheck::Checked& checked, std::vector<char>& buffer) const;
    void Finish(const ReadPlan::Job& job, Flight& flight, const Result& result);
    void FinishJoiner(Flight& flight, Slot from, const Result& result);
    Flight* FlightOf(Slot slot);
    // Whether the read has not answered for too long, as the walk sees it.
    bool Unanswered(Flight& flight, long long now) const;
    void PassOver(Flight& flight);
    void NoteUnanswered(long long now);
    // After the walk passed folders by, or dropped them.
    void LetGoOfReads();
    void Settle() {
        // Once the owner has gone, so may its clock. Reads no one waits for
        // are looked at now and then: they matter after seconds.
        if (!quit) {
            const long long now = setup.clock->Now();
            if (now - lastLook >= kLookEvery) {
                lastLook = now;
                NoteUnanswered(now);
            }
        }
        PostServer();
        done.notify_all();
    }

    const Setup setup;
    const FolderCheck check;
    std::mutex mutex;
    std::condition_variable done;  // the walk and the tests wait for reads
    ReadPlan plan;
    std::shared_ptr<const WalkMarks> marks;
    std::map<std::string, std::shared_ptr<Flight>> flights;  // by key
    std::map<Slot, std::shared_ptr<Flight>> bySlot;          // reading, or joined
    int servers = 0;         // not abandoned, posted and not returned
    int serversWaiting = 0;  // posted, not started
    int started = 0;
    int reading = 0;
    long long lastLook = 0;  // at reads no one waits for
    bool noHelper = false;   // no descriptor or thread could be had for a read
    bool noThread = false;   // the pool would start no helper
    // The folder the walk waits for where no descriptor was left for it: a
    // helper reads it with the one the walk would have read it with, which
    // the budget leaves out. Where even that fails, the walk reads it itself.
    ReadPlan::Id forWalk;
    bool forWalkFailed = false;
    bool quit = false;
};

void ReadAhead::Shared::PostServer() {
    // Short of descriptors, the next read waits for one being given back.
    const bool walkWaits = forWalk.slot != kNoSlot;
    if (quit || (plan.Claimable() == kNoSlot && !walkWaits) || serversWaiting > 0 ||
        servers >= setup.helpers || (noHelper && !walkWaits))
        return;
    auto server = std::make_shared<Server>();
    const std::weak_ptr<Shared> weak = weak_from_this();
    // Under the lock: the task records nothing before it can take it.
    server->ticket = setup.pool->Post([weak, server] {
        if (auto self = weak.lock()) self->Serve(server);
    });
    if (server->ticket == 0) {
        noHelper = noThread = true;
        return;
    }
    ++servers;
    ++serversWaiting;
    ++started;
}

void ReadAhead::Shared::Serve(const std::shared_ptr<Server>& server) {
    std::vector<char> buffer(FolderListing::kReadBuffer);
    std::unique_lock lock(mutex);
    --serversWaiting;
    for (;;) {
        const bool walksOwn = forWalk.slot != kNoSlot && plan.Valid(forWalk) &&
                              plan.StateOf(forWalk) == ReadPlan::State::Waiting;
        const Slot slot = quit || server->abandoned ? kNoSlot
                          : walksOwn                ? forWalk.slot
                                                    : plan.Claimable();
        if (slot == kNoSlot) break;
        forWalk = {};
        ReadPlan::Job job = plan.Claim(slot);
        if (const auto it = flights.find(job.key); it != flights.end()) {
            // The same folder is being read for an older request: this read
            // is that one, and a stuck one is passed over at once.
            Flight& flight = *it->second;
            if (flight.joiner != kNoSlot && !plan.Wanted(flight.joiner)) {
                bySlot.erase(flight.joiner);
                flight.joiner = kNoSlot;
                plan.Finish(flight.joinerJob, ReadPlan::Outcome::Failed, {}, 0, -1);
            }
            if (flight.stuck || flight.joiner != kNoSlot) {
                plan.Finish(job, ReadPlan::Outcome::Failed, {}, 0, -1);
            } else {
                flight.joiner = slot;
                flight.joinerJob = std::move(job);
                flight.cancel.store(false, std::memory_order_relaxed);
                bySlot[slot] = it->second;
            }
            continue;
        }
        DescriptorLease lease(*setup.descriptors, 2);
        if (!lease.Held() && !walksOwn) {
            noHelper = true;
            plan.Finish(job, ReadPlan::Outcome::Retry, {}, 0, -1);
            break;
        }
        noHelper = false;
        auto flight = std::make_shared<Flight>();
        flight->server = server;
        flight->key = job.key;
        flights[job.key] = flight;
        bySlot[slot] = flight;
        FolderListing& listing = plan.ListingOf(slot);
        FolderCheck::Checked checked;
        ++reading;
        readsUnderWay.fetch_add(1, std::memory_order_relaxed);
        PostServer();  // more may wait: the next helper starts while this one reads
        lock.unlock();
        const Result result = Perform(job, *flight, listing, checked, buffer);
        lock.lock();
        lease.Return();
        noHelper = noThread = false;  // a descriptor and a thread were just given back
        forWalkFailed = forWalkFailed || (walksOwn && result.retry);
        --reading;
        readsUnderWay.fetch_sub(1, std::memory_order_release);
        plan.SetChecked(slot, checked);
        Finish(job, *flight, result);
        Settle();
    }
    if (!server->abandoned) --servers;
    done.notify_all();
}

ReadAhead::Shared::Result ReadAhead::Shared::Perform(const ReadPlan::Job& job, Flight& flight,
                                                     FolderListing& listing,
                                                     FolderCheck::Checked& checked,
                                                     std::vector<char>& buffer) const {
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
    flight.answers.fetch_add(1, std::memory_order_relaxed);
    if (fd < 0) {
        result.retry = errno == EMFILE || errno == ENFILE;
        return result;
    }
    const auto fail = [&] {
        close(fd);
        return result;
    };
    if (!check.Identify(fd, job.expected, checked)) return fail();
    if (std::find(job.above.begin(), job.above.end(), checked.identity) != job.above.end())
        return fail();
    CancelPace pace(flight.cancel);
    const auto outcome = listing.Read(
        fd, checked.statusKnown ? &checked.status : nullptr, setup.status->Now(),
        FolderListing::Want{},
        marks ? marks->Of(checked.identity.dev, checked.identity.ino) : FolderListing::Marks{},
        {*setup.reader, buffer, &flight.cancel, setup.status, &flight.answers}, &pace);
    // A read given up before its end is read anew by whoever still wants it.
    result.retry = outcome == FolderListing::Outcome::GivenUp;
    if (outcome != FolderListing::Outcome::Read || !check.Confirm(fd, listing, checked))
        return fail();
    result.fd = fd;
    result.read = true;
    return result;
}

void ReadAhead::Shared::Finish(const ReadPlan::Job& job, Flight& flight, const Result& result) {
    if (const auto it = flights.find(job.key); it != flights.end() && it->second.get() == &flight)
        flights.erase(it);
    bySlot.erase(job.slot);
    if (flight.joiner != kNoSlot) {
        FinishJoiner(flight, job.slot, result);
        plan.Finish(job, ReadPlan::Outcome::Failed, {}, 0, -1);
        return;
    }
    const bool read = result.read && plan.Wanted(job.slot);
    int fd = result.fd;
    if (result.read && !read) {
        close(fd);
        fd = -1;
    }
    const FolderListing& listing = plan.ListingOf(job.slot);
    const auto outcome = read           ? ReadPlan::Outcome::Read
                         : result.retry ? ReadPlan::Outcome::Retry
                                        : ReadPlan::Outcome::Failed;
    plan.Finish(
        job, outcome,
        read ? PlannedSubfolders(listing, plan.CheckedOf(job.slot).kind) : std::vector<Below>{},
        read ? listing.Bytes() : 0, fd);
}

void ReadAhead::Shared::FinishJoiner(Flight& flight, Slot from, const Result& result) {
    const Slot to = flight.joiner;
    const ReadPlan::Job job = std::move(flight.joinerJob);
    flight.joiner = kNoSlot;
    bySlot.erase(to);
    if (!result.read || !plan.Wanted(to)) {
        if (result.fd >= 0) close(result.fd);
        // A read given up before anyone joined it: read anew.
        plan.Finish(job, result.retry ? ReadPlan::Outcome::Retry : ReadPlan::Outcome::Failed, {}, 0,
                    -1);
        return;
    }
    FolderListing& listing = plan.ListingOf(to);
    listing = std::move(plan.ListingOf(from));
    plan.SetChecked(to, plan.CheckedOf(from));
    plan.Finish(job, ReadPlan::Outcome::Read, PlannedSubfolders(listing, plan.CheckedOf(to).kind),
                listing.Bytes(), result.fd);
}

ReadAhead::Shared::Flight* ReadAhead::Shared::FlightOf(Slot slot) {
    const auto it = bySlot.find(slot);
    return it == bySlot.end() ? nullptr : it->second.get();
}

void ReadAhead::Shared::PassOver(Flight& flight) {
    flight.stuck = true;
    if (!flight.server->abandoned) {
        flight.server->abandoned = true;
        --servers;
        setup.pool->Abandon(flight.server->ticket);
    }
}

// Reads no one waits for any more that stopped answering: their helpers
// stop counting, so that others can read meanwhile.
bool ReadAhead::Shared::Unanswered(Flight& flight, long long now) const {
    const unsigned answers = flight.answers.load(std::memory_order_relaxed);
    if (flight.since < 0 || answers != flight.seen) {
        flight.seen = answers;
        flight.since = now;
        return false;
    }
    return now - flight.since > std::chrono::nanoseconds(setup.unanswered).count();
}

void ReadAhead::Shared::NoteUnanswered(long long now) {
    for (auto& [key, flight] : flights) {
        if (flight->stuck || !Unanswered(*flight, now)) continue;
        const bool waitedFor = flight->joiner != kNoSlot ? plan.Wanted(flight->joiner)
                                                         : flight->cancel.load() == false;
        if (!waitedFor) PassOver(*flight);
    }
}

// A read whose folder no one wants any more is given up at its next batch.
void ReadAhead::Shared::LetGoOfReads() {
    for (auto& [slot, flight] : bySlot) {
        if (flight->joiner == slot) continue;
        const bool wanted =
            plan.Wanted(slot) || (flight->joiner != kNoSlot && plan.Wanted(flight->joiner));
        if (!wanted) flight->cancel.store(true, std::memory_order_relaxed);
    }
}

ReadAhead::ReadAhead(Setup setup) : shared_(std::make_shared<Shared>(std::move(setup))) {}

ReadAhead::~ReadAhead() {
    const std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
    shared_->plan.DropAll();
    shared_->LetGoOfReads();
}

void ReadAhead::SetMarks(std::shared_ptr<const WalkMarks> marks) {
    const std::lock_guard lock(shared_->mutex);
    shared_->marks = std::move(marks);
}

ReadAhead::Id ReadAhead::ReadLone(std::string_view path) {
    const std::lock_guard lock(shared_->mutex);
    const Id id = shared_->plan.Lone(path);
    shared_->Settle();
    return id;
}

ReadAhead::Id ReadAhead::Anchor(Id above, std::string_view below, int fd,
                                const FolderCheck::Identity& identity, const FileSystemKind& kind) {
    const std::lock_guard lock(shared_->mutex);
    return shared_->plan.Anchor(above, below, fd, identity, kind);
}

std::vector<ReadAhead::Id> ReadAhead::Expect(Id above, const std::vector<Below>& subfolders) {
    const std::lock_guard lock(shared_->mutex);
    auto ids = shared_->plan.Expect(above, subfolders);
    shared_->Settle();
    return ids;
}

ReadAhead::Outcome ReadAhead::Take(Id id, WalkPacer& pace, Folder& into) {
    auto& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (!s.plan.Valid(id)) return Outcome::Failed;
    if (s.plan.Enter(id)) s.LetGoOfReads();
    s.Settle();
    using State = ReadPlan::State;
    const auto pending = [&] {
        const State state = s.plan.StateOf(id);
        return state == State::Waiting || state == State::Reading;
    };
    // However the wait ends, no helper reads for it any more.
    struct ClearForWalk {
        Shared& s;
        ~ClearForWalk() { s.forWalk = {}; }
    } clearForWalk{s};
    while (pending()) {
        if (s.plan.StateOf(id) == State::Waiting && s.reading == 0 && s.noHelper &&
            !(s.forWalk == id && s.serversWaiting > 0)) {
            if (!s.noThread && !std::exchange(s.forWalkFailed, false)) {
                s.forWalk = id;
                s.PostServer();
            }
            // No helper is on its way to it: the walk reads it itself.
            if (s.forWalk != id || s.serversWaiting == 0) {
                s.plan.LetGo(id);
                s.LetGoOfReads();
                return Outcome::ReadItSelf;
            }
        }
        if (Shared::Flight* flight = s.FlightOf(id.slot);
            flight && s.Unanswered(*flight, s.setup.clock->Now())) {
            s.PassOver(*flight);
            if (flight->joiner == id.slot) {
                flight->joiner = kNoSlot;
                s.bySlot.erase(id.slot);
                s.plan.Finish(flight->joinerJob, ReadPlan::Outcome::Failed, {}, 0, -1);
            }
            s.plan.LetGo(id);
            s.LetGoOfReads();
            s.Settle();
            return Outcome::Failed;
        }
        s.done.wait_for(lock, kSlice);
        if (!pending()) break;
        lock.unlock();
        const bool goOn = pace.GoOn(0);
        lock.lock();
        if (!goOn) return Outcome::Stopped;
        s.Settle();
    }
    if (s.plan.StateOf(id) != State::Read) {
        s.plan.LetGo(id);
        s.LetGoOfReads();
        s.Settle();
        return Outcome::Failed;
    }
    // The walk's memory of its last listing goes to the slot, for a next read.
    std::swap(into.listing, s.plan.ListingOf(id.slot));
    into.checked = s.plan.CheckedOf(id.slot);
    into.subfolders = s.plan.Take(id, into.fd);
    s.Settle();
    return Outcome::Read;
}

void ReadAhead::DropAll() {
    const std::lock_guard lock(shared_->mutex);
    shared_->plan.DropAll();
    shared_->LetGoOfReads();
    shared_->Settle();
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
