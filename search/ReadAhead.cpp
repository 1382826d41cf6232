#include "ReadAhead.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <unordered_map>
#include <utility>

#include "DescriptorBudget.h"
#include "FolderChain.h"
#include "FolderRead.h"
#include "FolderRecord.h"
#include "HelperPool.h"
#include "WalkPacer.h"

namespace quarrow {

namespace {

using Read = FolderRecord::Read;
constexpr auto kSlice = std::chrono::milliseconds(2);
constexpr long long kLookEvery = 100'000'000;  // ns

// Reads under way in the whole process, stuck ones included.
std::atomic<int> readsUnderWay{0};

Read StateOf(const FolderRecord& record) {
    return record.read.load(std::memory_order_relaxed);
}

// A folder before it is opened: its parent's identity and its name, or its path.
struct FolderKey {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string_view name;
    bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
    std::size_t operator()(const FolderKey& key) const {
        return std::hash<std::string_view>()(key.name) ^
               (std::size_t(key.ino) * 0x9E3779B97F4A7C15ull) ^ std::size_t(key.dev);
    }
};

FolderKey KeyOf(const FolderRecord& record) {
    if (record.byPath || !record.parent) return {0, 0, record.path};
    const FolderCheck::Identity& parent = record.parent->checked.identity;
    return {parent.dev, parent.ino, record.Name()};
}

}  // namespace

// What the walk and its helpers share, all under the records' lock; a helper
// keeps it alive for as long as it runs, stuck in a read or not.
struct ReadAhead::Shared : std::enable_shared_from_this<Shared> {
    explicit Shared(Setup s) : setup(std::move(s)), records(*setup.records) {}

    void PostServer();
    void Serve(Handover& task);
    // Whether an older request's read of the same folder serves `record`.
    bool Join(FolderRecord& record);
    void Finish(FolderRecord& record, FolderReader::Outcome outcome, int fd);
    bool Unanswered(FolderRecord& record, long long now) {
        return record.reader && StateOf(record) == Read::Reading &&
               record.reader->Unanswered(now, std::chrono::nanoseconds(setup.unanswered).count());
    }
    void PassOver(FolderRecord& record);
    // Passes over stuck reads no one waits for now and then (they matter
    // after seconds), so that their helpers stop counting; starts helpers.
    // Once the owner has gone, so may its clock.
    void Tend() {
        const long long now = quit ? lastLook : setup.clock->Now();
        if (now - lastLook >= kLookEvery) {
            lastLook = now;
            for (auto& [key, record] : underWay) {
                const bool waitedFor = record->joiner
                                           ? record->joiner->planned
                                           : !record->cancel.load(std::memory_order_relaxed);
                if (!waitedFor && Unanswered(*record, now)) PassOver(*record);
            }
        }
        PostServer();
    }

    const Setup setup;
    FolderRecords& records;
    std::condition_variable changed;  // the awaited read ended, or none reads
    std::shared_ptr<const WalkMarks> marks;
    std::unordered_map<FolderKey, FolderRecord*, FolderKeyHash> underWay;
    FolderRecord* awaited = nullptr;  // the walk waits for it
    int servers = 0;                  // not given up, posted and not returned
    int serversWaiting = 0;           // posted, not started
    int started = 0;
    int reading = 0;
    int passedOver = 0;  // of those, reads given up, which may never give back what they hold
    long long lastLook = 0;
    bool noHelper = false;  // no descriptor or thread could be had for a read
    bool noThread = false;  // the pool would start no helper
    // Where no descriptor was left, a helper reads the folder the walk waits
    // for with the one the walk would have used; failing that, the walk does.
    FolderRecord* forWalk = nullptr;
    bool forWalkFailed = false;
    bool quit = false;
};

void ReadAhead::Shared::PostServer() {
    // Short of descriptors, the next read waits for one being given back.
    const bool walkWaits = forWalk != nullptr;
    if (quit || serversWaiting > 0 || servers >= setup.helpers || (noHelper && !walkWaits) ||
        (!walkWaits && !records.Plan().Claimable(awaited)))
        return;
    const std::weak_ptr<Shared> weak = weak_from_this();
    // Under the lock: the task records nothing before it can take it.
    const auto task = Handover::Start(*setup.pool, [weak](Handover& self) {
        if (auto shared = weak.lock()) shared->Serve(self);
    });
    if (!task) {
        noHelper = noThread = true;
        return;
    }
    ++servers;
    ++serversWaiting;
    ++started;
}

void ReadAhead::Shared::Serve(Handover& task) {
    ReadPlan& plan = records.Plan();
    DescriptorCache& descriptors = records.Descriptors();
    FolderRecords::Lock lock(records);
    --serversWaiting;
    for (;;) {
        const bool walksOwn = forWalk && forWalk->planned && StateOf(*forWalk) == Read::Waiting;
        FolderRecord* record = quit || !task.Wanted() ? nullptr
                               : walksOwn             ? forWalk
                                                      : plan.Claimable(awaited);
        if (!record) break;
        forWalk = nullptr;
        plan.Claim(*record);
        records.Hold(*record);  // the helper's
        if (Join(*record)) continue;
        DescriptorLease lease(*setup.descriptors, 2);
        if (!lease.Held() && !walksOwn) {
            noHelper = true;
            plan.Finish(records, *record, ReadPlan::Outcome::Retry);
            records.Release(*record);
            break;
        }
        noHelper = false;
        record->reader = task.shared_from_this();
        record->indexed = underWay.emplace(KeyOf(*record), record).second;
        FolderJob job;
        job.expected = ExpectedOf(*record);
        job.marks = marks;
        job.cancel = &record->cancel;
        job.answers = &task.Answers();
        FolderRecord* base = PlaceJob(*record, descriptors, job);
        ++reading;
        readsUnderWay.fetch_add(1, std::memory_order_relaxed);
        PostServer();  // more may wait: the next helper starts while this one reads
        lock.Unlock();
        int fd = -1;
        const auto outcome = setup.reader->Perform(job, record->listing, record->checked, fd);
        lock.Relock();
        if (task.GivenUp()) --passedOver;
        if (base) descriptors.Unpin(*base, records.Closing());
        lease.Return();
        noHelper = noThread = false;  // a descriptor and a thread were just given back
        forWalkFailed = forWalkFailed || (walksOwn && outcome == FolderReader::Outcome::Retry);
        --reading;
        readsUnderWay.fetch_sub(1, std::memory_order_release);
        Finish(*record, outcome, fd);
        records.Release(*record);
        Tend();
    }
    if (!task.GivenUp()) --servers;
    changed.notify_all();
}

bool ReadAhead::Shared::Join(FolderRecord& record) {
    const auto found = underWay.find(KeyOf(record));
    if (found == underWay.end()) return false;
    // The same folder is being read for an older request: this read is that
    // one, and a stuck one is passed over at once.
    FolderRecord& older = *found->second;
    if (older.joiner && !older.joiner->planned) {
        FolderRecord& letGo = *older.joiner;
        older.joiner = letGo.joined = nullptr;
        records.Plan().Finish(records, letGo, ReadPlan::Outcome::Failed);
        records.Release(letGo);
    }
    if (StateOf(older) == Read::Unanswered || older.joiner) {
        records.Plan().Finish(records, record, ReadPlan::Outcome::Failed);
        records.Release(record);
        return true;
    }
    older.joiner = &record;
    record.joined = &older;
    older.cancel.store(false, std::memory_order_relaxed);
    return true;
}

void ReadAhead::Shared::Finish(FolderRecord& record, FolderReader::Outcome outcome, int fd) {
    if (const auto it = underWay.find(KeyOf(record));
        record.indexed && it != underWay.end() && it->second == &record)
        underWay.erase(it);
    record.indexed = false;
    record.reader.reset();
    FolderRecord* to = &record;
    if (FolderRecord* joiner = std::exchange(record.joiner, nullptr)) {
        joiner->joined = nullptr;
        if (outcome == FolderReader::Outcome::Read && joiner->planned) {
            joiner->listing = std::move(record.listing);
            joiner->checked = record.checked;
        }
        records.Plan().Finish(records, record, ReadPlan::Outcome::Failed);
        to = joiner;
    }
    bool read = outcome == FolderReader::Outcome::Read && to->planned;
    // A mount point that is a folder above it again (a bind mount into its
    // own tree): the walk refuses it, and nothing below it is planned.
    if (read && to->mountPoint && LoopGuard::Repeats(*to)) read = false;
    const auto planned = read                                      ? ReadPlan::Outcome::Read
                         : outcome == FolderReader::Outcome::Retry ? ReadPlan::Outcome::Retry
                                                                   : ReadPlan::Outcome::Failed;
    records.Plan().Finish(records, *to, planned);
    // Kept while subfolders remain to be opened below it; a lone read's is
    // the walk's.
    if (read && (to->lone || to->unopened > 0)) {
        records.Descriptors().Keep(*to, fd, to->lone, records.Closing());
    } else {
        records.Close(fd);
    }
    if (to != &record) records.Release(*to);
    if (to == awaited || reading == 0) changed.notify_all();
}

void ReadAhead::Shared::PassOver(FolderRecord& record) {
    record.read.store(Read::Unanswered, std::memory_order_relaxed);
    if (record.reader && !record.reader->GivenUp()) {
        record.reader->GiveUp();
        --servers;
        ++passedOver;
    }
}

ReadAhead::ReadAhead(Setup setup) : shared_(std::make_shared<Shared>(std::move(setup))) {}

ReadAhead::~ReadAhead() {
    FolderRecords::Lock lock(shared_->records);
    shared_->quit = true;
    shared_->records.Plan().DropAll(shared_->records);
}

void ReadAhead::SetMarks(std::shared_ptr<const WalkMarks> marks) {
    FolderRecords::Lock lock(shared_->records);
    shared_->marks = std::move(marks);
}

void ReadAhead::ReadLone(FolderRecord& record) {
    shared_->records.Share();
    FolderRecords::Lock lock(shared_->records);
    shared_->records.Plan().Lone(shared_->records, record);
    shared_->Tend();
}

void ReadAhead::Wake() {
    shared_->records.Share();
    FolderRecords::Lock lock(shared_->records);
    shared_->Tend();
}

ReadAhead::Outcome ReadAhead::Take(FolderRecord& record, WalkPacer& pace) {
    auto& s = *shared_;
    ReadPlan& plan = s.records.Plan();
    if (!record.planned) return Outcome::Failed;
    s.records.Share();
    FolderRecords::Lock lock(s.records);
    s.awaited = &record;
    s.Tend();
    const auto pending = [&] {
        const Read state = StateOf(record);
        return state == Read::Waiting || state == Read::Reading;
    };
    // However the wait ends, no helper reads for it any more.
    struct Awaited {
        Shared& s;
        ~Awaited() { s.forWalk = s.awaited = nullptr; }
    } awaited{s};
    while (pending()) {
        // A read passed over holds its descriptors for good: only one that
        // may still end can give one back.
        if (StateOf(record) == Read::Waiting && s.reading == s.passedOver && s.noHelper &&
            !(s.forWalk == &record && s.serversWaiting > 0)) {
            if (!s.noThread && !std::exchange(s.forWalkFailed, false)) {
                s.forWalk = &record;
                s.PostServer();
            }
            // No helper is on its way to it: the walk reads it itself.
            if (s.forWalk != &record || s.serversWaiting == 0) {
                plan.Take(s.records, record);
                return Outcome::ReadItSelf;
            }
        }
        FolderRecord& read = record.joined ? *record.joined : record;
        if (s.Unanswered(read, s.setup.clock->Now())) {
            s.PassOver(read);
            if (record.joined) {
                read.joiner = record.joined = nullptr;
                plan.Finish(s.records, record, ReadPlan::Outcome::Failed);
                s.records.Release(record);
            }
            plan.Take(s.records, record);
            s.Tend();
            return Outcome::Failed;
        }
        s.changed.wait_for(lock.Held(), kSlice);
        if (!pending()) break;
        lock.Unlock();
        const bool goOn = pace.GoOn(0);
        lock.Relock();
        if (!goOn) return Outcome::Stopped;
        s.Tend();
    }
    const bool read = StateOf(record) == Read::Done;
    plan.Take(s.records, record);
    s.Tend();
    return read ? Outcome::Read : Outcome::Failed;
}

void ReadAhead::DropAll() {
    FolderRecords::Lock lock(shared_->records);
    shared_->records.Plan().DropAll(shared_->records);
    // No helper ever read: none is to start now.
    if (shared_->records.Shared()) shared_->Tend();
}

int ReadAhead::ReadsUnderWay() {
    return readsUnderWay.load(std::memory_order_acquire);
}

void ReadAhead::WaitIdle() {
    FolderRecords::Lock lock(shared_->records);
    shared_->changed.wait(lock.Held(), [this] { return shared_->reading == 0; });
}

int ReadAhead::HelpersStarted() const {
    FolderRecords::Lock lock(shared_->records);
    return shared_->started;
}

}  // namespace quarrow
