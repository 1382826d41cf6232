/*
 * Lists a folder's subfolders in the background and reports them to listeners as events. List
 * finds or makes the folder's record, then joins a read of it that has not listed yet or starts
 * one on a helper; there Perform opens and reads the folder, tells the names found and tries each
 * possible link. Requests and reads are guarded by one mutex. Events are queued under it and
 * delivered after it is let go, counted so that Drop and the destructor can wait for them.
 */
#include "FolderLister.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/statfs.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "DescriptorBudget.h"
#include "DirectoryReader.h"
#include "FarReads.h"
#include "FileSystemKinds.h"
#include "FolderOpen.h"
#include "FolderRead.h"
#include "FolderRecord.h"
#include "FolderStatus.h"
#include "HelperPool.h"
#include "WalkMarks.h"

namespace quarrow {

namespace {

// Passes records on, and notes the names that may be links: a folder read
// says so of each entry, or leaves its type unknown.
class LinkNoting final : public DirectoryReader {
public:
    explicit LinkNoting(DirectoryReader& reader) : reader_(reader) {}

    long Read(int fd, char* buffer, std::size_t size) override {
        const long got = reader_.Read(fd, buffer, size);
        // A failed or empty read gives no positive count and skips the loop. Records vary in
        // length, so each one's own length leads to the next: with lengths 24 and 32, `at` goes 0,
        // 24, 56. A length of 0 would never advance, hence the break.
        for (long at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer + at);
            if (record->d_reclen == 0) break;
            at += record->d_reclen;
            if ((record->d_type == DT_LNK || record->d_type == DT_UNKNOWN) &&
                record->d_name[0] != '.')
                maybeLinks.insert(record->d_name);
        }
        return got;
    }

    std::unordered_set<std::string> maybeLinks;

private:
    DirectoryReader& reader_;
};

// Flags of 0 make fstatat follow the link, so the status is its target's; a link that leads
// nowhere fails the call and counts as no folder.
bool StatLeadsToFolder(int fd, const std::string& name) {
    struct stat target {};
    return fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
}

// The folder a chooser's read lists, and the links in it: opened here, or,
// where it may lie on a far file system, in reader processes.
class ListedFolder {
public:
    virtual ~ListedFolder() = default;
    // Reads it, from its start each time; the names that may be links are
    // noted in `links`.
    virtual FolderReader::Outcome Read(const FolderJob& job, FolderListing& listing,
                                       FolderCheck::Checked& checked,
                                       std::unordered_set<std::string>& links) = 0;
    virtual bool LeadsToFolder(const std::string& link) = 0;
};

class HereFolder final : public ListedFolder {
public:
    // Takes over the descriptor and closes it when destroyed. The setup and kinds are only
    // referred to, so they must outlive it.
    HereFolder(const FolderLister::Setup& setup, FileSystemCache& kinds, int fd)
        : setup_(setup), kinds_(kinds), fd_(fd) {}
    ~HereFolder() override { close(fd_); }
    FolderReader::Outcome Read(const FolderJob& job, FolderListing& listing,
                               FolderCheck::Checked& checked,
                               std::unordered_set<std::string>& links) override {
        // The first read finds the descriptor at its start; each later one must rewind, or it
        // would go on where the last one stopped and miss entries.
        if (std::exchange(read_, true) && lseek(fd_, 0, SEEK_SET) != 0)
            return FolderReader::Outcome::Failed;
        LinkNoting noting(*setup_.reader);
        const auto outcome =
            ReadOpenedFolder(fd_, job, {noting, *setup_.status, kinds_}, listing, checked);
        // Replaces what an earlier read noted, so names from an abandoned attempt do not linger.
        links = std::move(noting.maybeLinks);
        return outcome;
    }
    bool LeadsToFolder(const std::string& link) override { return setup_.leadsToFolder(fd_, link); }

private:
    const FolderLister::Setup& setup_;
    FileSystemCache& kinds_;
    const int fd_;
    bool read_ = false;
};

class FarListedFolder final : public ListedFolder {
public:
    FarListedFolder(FarReads& reads, FileSystemCache& kinds, FarReads::Where where)
        : reads_(reads), kinds_(kinds), where_(std::move(where)) {}
    FolderReader::Outcome Read(const FolderJob& job, FolderListing& listing,
                               FolderCheck::Checked& checked,
                               std::unordered_set<std::string>& links) override {
        int error = 0;
        // Opened anew for each read, which is what makes every read begin at the start. The opened
        // folder serves as both reader and status source, so the descriptor handed on below is -1.
        const auto folder = reads_.Open(where_, FarReads::kRecords | FarReads::kTypes, error,
                                        FolderListing::kReadBuffer);
        if (!folder) return FolderReader::Outcome::Failed;
        LinkNoting noting(*folder);
        const auto outcome = ReadOpenedFolder(-1, job, {noting, *folder, kinds_}, listing, checked);
        links = std::move(noting.maybeLinks);
        return outcome;
    }
    bool LeadsToFolder(const std::string& link) override {
        FarReads::Where target = where_;
        // The link becomes one more step, marked as a link, so the status asked for is that of the
        // place it leads to.
        target.below.push_back({link, true});
        struct stat status {};
        struct statfs system {};
        int error = 0;
        return reads_.Status(target, status, system, error) && S_ISDIR(status.st_mode);
    }

private:
    FarReads& reads_;
    FileSystemCache& kinds_;
    const FarReads::Where where_;
};

}  // namespace

// The state that reads and the lister share. A running Perform keeps it alive through a shared
// pointer of its own, so it can outlast the lister until the read ends.
struct FolderLister::Shared : std::enable_shared_from_this<Shared> {
    // One read of one folder, serving all requests that joined it before it was listed. It has its
    // own hold on the record besides one for each request.
    struct Read {
        FolderRecord* record = nullptr;
        // Waiting lasts until descriptors are leased, Reading until the names are queued, Links
        // until the end; only in Reading can the read be told as not answering.
        enum class Stage { Waiting, Reading, Links } stage = Stage::Waiting;
        bool notAnswering = false;
        // Atomic because the folder's read looks at it without the mutex; Drop sets it when the
        // last request goes, and List clears it when a new one joins.
        std::atomic<bool> cancel{false};
        std::vector<Request> requests;
        std::shared_ptr<Handover> task;
    };
    using ReadPtr = std::shared_ptr<Read>;
    struct Delivery {
        Request request;
        Listener listener;
        Event event;
    };
    using Deliveries = std::vector<Delivery>;

    explicit Shared(Setup s)
        : setup(std::move(s)), records(*setup.budget, ReadPlan::Limits{}), kinds(*setup.status) {
        records.Share();
    }

    // Everything below with the mutex held, unless it says otherwise.
    // Events are delivered without the mutex; Drop waits for those under way.
    void Tell(Request request, const Event& event, Deliveries& out) {
        // The listener is copied, so the request may be closed before delivery. The request must
        // still be known here, as `at` throws otherwise: tell first, then close.
        out.push_back({request, requests.at(request).second, event});
        ++delivering[request];
    }
    void Tell(const Read& read, const Event& event, Deliveries& out) {
        for (const Request request : read.requests) Tell(request, event, out);
    }
    void Deliver(Deliveries& deliveries) {
        if (deliveries.empty()) return;
        // Listeners run on the calling thread without the mutex, so they may call List. They must
        // not drop their own request: its count falls only after they return, and Drop would wait
        // for itself.
        for (auto& delivery : deliveries) delivery.listener(std::move(delivery.event));
        const std::lock_guard lock(mutex);
        for (const auto& delivery : deliveries) {
            if (const auto it = delivering.find(delivery.request); --it->second == 0)
                delivering.erase(it);
        }
        deliveries.clear();
        delivered.notify_all();
    }
    // The record of the folder, made where it is not yet, held for a request.
    FolderRecord& RecordOf(const Folder& folder);
    void Let(FolderRecord& record) {
        FolderRecords::Lock lock(records);
        records.Release(record);
    }
    void Forget(const ReadPtr& read) {
        // The read must match as well as the record: once this read has listed, a newer one of the
        // same folder may stand in its place and must stay joinable.
        if (const auto it = joinable.find(read->record); it != joinable.end() && it->second == read)
            joinable.erase(it);
    }
    // The requests of a read that is over.
    void Close(const ReadPtr& read) {
        for (const Request request : read->requests) {
            requests.erase(request);
            Let(*read->record);
        }
        read->requests.clear();
        Forget(read);
    }
    bool Unwanted(const Read& read) const { return quit || read.requests.empty(); }
    // On a helper, without the mutex.
    void Perform(const ReadPtr& read);
    // Null where it cannot be opened.
    std::unique_ptr<ListedFolder> Open(const std::string& start, const std::vector<OpenStep>& steps,
                                       const WalkMarks& marks);

    const Setup setup;
    FolderRecords records;  // the chooser's: a place's, and one for each step below
    FileSystemCache kinds;
    std::unique_ptr<FarReads> far;  // null: every folder read here
    MountMarks tableMarks;
    std::mutex mutex;
    bool quit = false;
    // One record for each distinct start path, added by RecordOf and found again by comparing
    // paths.
    std::vector<FolderRecord*> places;
    std::unordered_map<const FolderRecord*, ReadPtr> joinable;  // not listed yet
    std::map<Request, std::pair<ReadPtr, Listener>> requests;
    // A request without an entry has no event under way. Two queued events count 2, and the entry
    // goes when the second is done, which is what Drop waits for.
    std::map<Request, int> delivering;  // events being delivered
    std::condition_variable delivered;
    Request lastRequest = 0;
    int readsStarted = 0;
};

// Walks from the start path down the steps, reusing records and making those that lack. The record
// returned carries one hold for the caller, which Drop, Close or the destructor gives back.
FolderRecord& FolderLister::Shared::RecordOf(const Folder& folder) {
    FolderRecords::Lock lock(records);
    const auto place = std::find_if(places.begin(), places.end(),
                                    [&](const FolderRecord* r) { return r->path == folder.start; });
    FolderRecord* record = place == places.end() ? nullptr : *place;
    if (!record) {
        record = &records.Make(nullptr);  // held by the places, for good
        record->byPath = true;
        record->path = folder.start;
        places.push_back(record);
    }
    bool made = false;  // the record was made here: its first hold is the caller's
    for (const Step& step : folder.below) {
        FolderRecord* below = nullptr;
        // Name and link flag must both match, so the same name reached as a link and as a plain
        // folder has two records. Slots may be null and are passed over.
        for (FolderRecord* child : record->children)
            if (child && child->path == step.name && child->link == step.link) below = child;
        const bool fresh = !below;
        if (fresh) {
            below = &records.Make(record);
            below->path = step.name;
            below->link = step.link;
            // The slot it is about to take in the parent's children, null slots counted: with two
            // slots there, the new one gets 2.
            below->ordinal = std::uint32_t(record->children.size());
            record->children.push_back(below);
        }
        // A folder on the way lives while a record below it does.
        if (made) records.Release(*record);
        // For new steps b and c, b's first hold is released once c exists, and c's own goes to the
        // caller. Where c was there already, `made` is false and a hold is added below.
        made = fresh;
        record = below;
    }
    if (!made) records.Hold(*record);
    return *record;
}

std::unique_ptr<ListedFolder> FolderLister::Shared::Open(const std::string& start,
                                                         const std::vector<OpenStep>& steps,
                                                         const WalkMarks& marks) {
    // Whether the folder may be far is judged from its path before anything is opened here, so
    // that a file system that does not answer cannot block this process's own open.
    if (far) {
        FarReads::Where where{start, -1, {}};
        std::string path = start;
        for (const OpenStep& step : steps) {
            if (!IsPlainName(step.name)) return nullptr;
            where.below.push_back({std::string(step.name), step.link});
            path.append("/").append(step.name);
        }
        if (marks.MaybeFar(path)) return std::make_unique<FarListedFolder>(*far, kinds, where);
    }
    const int fd = OpenSteps(start, steps);
    if (fd < 0) return nullptr;
    return std::make_unique<HereFolder>(setup, kinds, fd);
}

// Runs one read from start to end: lease, open, read, Listed, a Link for each link that leads to a
// folder, Finished. A failure to open or read ends it with Failed instead.
void FolderLister::Shared::Perform(const ReadPtr& read) {
    // The read's own hold on its record, let go as it ends.
    struct Reading {
        Shared& shared;
        FolderRecord& record;
        // Declared first and so destroyed last, on every way out: the record and its listing stay
        // until nothing here uses them.
        ~Reading() { shared.Let(record); }
    } reading{*this, *read->record};
    Deliveries deliveries;
    DescriptorLease lease;
    const auto finish = [&](Event::Kind kind) {
        lease.Return();
        std::unique_lock lock(mutex);
        // Telling and closing happen under one lock, so no request can join in between and miss
        // the final event.
        Tell(*read, {kind, {}}, deliveries);
        Close(read);
        lock.unlock();
        Deliver(deliveries);
    };
    const FolderRecord* place = read->record;
    std::vector<OpenStep> steps;
    // Goes up from the record to its place, so the steps come out deepest first: c, b for a folder
    // b/c. They are reversed to be opened from the top.
    for (; !place->byPath; place = place->parent) steps.push_back({place->path, place->link});
    std::reverse(steps.begin(), steps.end());
    // Descriptors come back from reads of other kinds without a word.
    for (;; std::this_thread::sleep_for(setup.descriptorRetry)) {
        const std::lock_guard lock(mutex);
        if (Unwanted(*read)) return Close(read);
        // One descriptor for a place itself, two as soon as there are steps, however many. When
        // they are not to be had, `continue` leaves the scope and frees the mutex before the
        // sleep.
        lease = DescriptorLease(*setup.budget, steps.empty() ? 1 : 2);
        if (!lease.Held()) continue;
        read->stage = Read::Stage::Reading;
        ++readsStarted;
        break;
    }
    Handover& task = *read->task;
    const std::weak_ptr<Shared> weak = weak_from_this();
    // Set before the folder is opened, so a slow open counts too. The stage is checked under the
    // mutex: once Listed has been queued, this queues nothing more.
    task.Watch(setup.answerWithin, [weak, read] {
        const auto self = weak.lock();
        if (!self) return;
        Deliveries told;
        {
            const std::lock_guard lock(self->mutex);
            if (read->stage != Read::Stage::Reading || read->notAnswering || self->quit) return;
            read->notAnswering = true;
            self->Tell(*read, {Event::Kind::NotAnswering, {}}, told);
        }
        self->Deliver(told);
    });
    std::vector<Mount> changed;
    FolderJob job;
    job.marks = setup.marks ? setup.marks : tableMarks.Refresh(changed);
    job.cancel = &read->cancel;
    std::unique_ptr<ListedFolder> folder = Open(place->path, steps, *job.marks);
    if (!folder) return finish(Event::Kind::Failed);
    FolderListing& listing = read->record->listing;
    FolderCheck::Checked checked;
    std::unordered_set<std::string> maybeLinks;
    auto outcome = folder->Read(job, listing, checked, maybeLinks);
    // Let go by every request, and asked for again before it stopped: read
    // anew from the start.
    const auto again = [&] {
        // Under the mutex a new request either joined already, and the read starts over, or finds
        // the read forgotten and begins another. When this returns false the outcome stays Retry
        // and ends as Failed, with no request left to hear it.
        const std::lock_guard lock(mutex);
        if (Unwanted(*read)) Forget(read);  // no one joins it from here on
        read->cancel.store(false, std::memory_order_relaxed);
        return !Unwanted(*read);
    };
    while (outcome == FolderReader::Outcome::Retry && again())
        outcome = folder->Read(job, listing, checked, maybeLinks);
    if (outcome != FolderReader::Outcome::Read) return finish(Event::Kind::Failed);

    Event listed{Event::Kind::Listed, {}};
    listed.names.reserve(listing.Descendables());
    std::vector<std::string> links;
    FolderListing::Cursor cursor;
    for (std::size_t i; cursor.Next(listing, i);) {
        const std::string_view name = listing.Name(i);
        // Folders to descend into are told at once. Possible links need a look at their target,
        // which may take long, so they wait for the loop further down. The mask is 18: an entry
        // with attribute 32 passes, one with 34 is hidden and does not.
        if (listing.IsDescendable(i)) {
            listed.names.emplace_back(name);
        } else if ((listing.Attr(i) & (faDirectory | faHidden)) == 0 &&
                   maybeLinks.contains(std::string(name))) {
            links.emplace_back(name);
        }
    }
    // The listing belongs to the record, which a new read may use as soon as this one is
    // forgotten, so it has to be emptied before that.
    listing.Clear();
    {
        const std::lock_guard lock(mutex);
        // Listed now: whoever asks again reads it anew.
        Forget(read);
        read->stage = Read::Stage::Links;
        task.Answered();
        Tell(*read, listed, deliveries);
    }
    Deliver(deliveries);

    for (const std::string& link : links) {
        {
            const std::lock_guard lock(mutex);
            // Asked before each link, since a target may be slow and the requests may have gone
            // meanwhile. The break still reaches the end, where the read is closed.
            if (Unwanted(*read)) break;
            task.Answered();
        }
        if (!folder->LeadsToFolder(link)) continue;
        {
            const std::lock_guard lock(mutex);
            // Goes to the requests present now; one dropped while the target was looked up hears
            // nothing.
            Tell(*read, {Event::Kind::Link, {link}}, deliveries);
        }
        Deliver(deliveries);
    }
    // Closes the folder first, so that its descriptor is no longer open when `finish` returns the
    // lease.
    folder.reset();
    finish(Event::Kind::Finished);
}

FolderLister::FolderLister(Setup setup) {
    // A test's seams stand for the file system: they answer here.
    const bool kernel = !setup.reader && !setup.status && !setup.leadsToFolder;
    if (!setup.pool) setup.pool = HelperPool::OfWindow();
    if (!setup.budget) setup.budget = &DescriptorBudget::Process();
    if (!setup.reader) setup.reader = &DirectoryReader::Kernel();
    if (!setup.status) setup.status = &FolderStatus::Kernel();
    if (!setup.leadsToFolder) setup.leadsToFolder = StatLeadsToFolder;
    shared_ = std::make_shared<Shared>(std::move(setup));
    FarReads::Setup far;
    far.program =
        shared_->setup.farReader.empty() ? FarReads::InstalledReader() : shared_->setup.farReader;
    // A read that does not answer is told as such; it may still answer later.
    far.patience = std::chrono::hours(24 * 365);
    far.descriptors = shared_->setup.budget;
    // Without a program that can be run, `far` stays null and every folder is opened in this
    // process. Naming a reader program in the setup turns it on even beside a test's seams.
    if ((kernel || !shared_->setup.farReader.empty()) && access(far.program.c_str(), X_OK) == 0)
        shared_->far = std::make_unique<FarReads>(far);
}

// Cancels the reads but does not wait for them, only for events being delivered; after it no
// listener is called. It must not run inside a listener, whose event would never count as done.
FolderLister::~FolderLister() {
    auto& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.quit = true;
    for (auto& [request, entry] : s.requests) {
        auto& read = *entry.first;
        // Emptied so that a helper's Close does not release the same holds again. Two requests on
        // one read come by twice: the second clear does nothing, while each pass gives back one
        // hold.
        read.requests.clear();
        read.cancel.store(true, std::memory_order_relaxed);
        s.Let(*read.record);
    }
    s.requests.clear();
    s.joinable.clear();
    s.delivered.wait(lock, [&s] { return s.delivering.empty(); });
}

// The listener may be called before this returns, on a helper or on this thread, so it cannot
// count on the caller knowing the request's number yet.
FolderLister::Request FolderLister::List(const Folder& folder, Listener listener) {
    auto& s = *shared_;
    FolderRecord& record = s.RecordOf(folder);
    Shared::Deliveries deliveries;
    std::unique_lock lock(s.mutex);
    const Request request = ++s.lastRequest;
    Shared::ReadPtr read;
    if (const auto it = s.joinable.find(&record); it != s.joinable.end()) {
        read = it->second;
        // The read may have been cancelled when its last request went; joining revives it, and if
        // it has already stopped, Perform starts it over.
        read->cancel.store(false, std::memory_order_relaxed);
    } else {
        read = std::make_shared<Shared::Read>();
        read->record = &record;
        s.joinable.emplace(&record, read);
        {
            FolderRecords::Lock hold(s.records);
            s.records.Hold(record);  // the read's, let go as it ends
        }
        const std::weak_ptr<Shared> weak = shared_;
        // The helper may begin at once, but Perform takes the mutex held here before it looks at
        // the requests or the task, so it finds both set.
        read->task = Handover::Start(*s.setup.pool, [weak, read](Handover&) {
            if (auto self = weak.lock()) self->Perform(read);
        });
    }
    read->requests.push_back(request);
    s.requests.emplace(request, std::make_pair(read, std::move(listener)));
    // A request that joins late missed this event when it was told to the others.
    if (read->notAnswering) s.Tell(request, {Event::Kind::NotAnswering, {}}, deliveries);
    if (!read->task) {
        // No helper to be had: the folder is not read, which is its failure.
        s.Tell(*read, {Event::Kind::Failed, {}}, deliveries);
        s.Close(read);
        // Close gave back the request's hold; this one is the read's, which Perform would have let
        // go had it run.
        s.Let(record);
    }
    lock.unlock();
    s.Deliver(deliveries);
    return request;
}

void FolderLister::Drop(Request request) {
    auto& s = *shared_;
    std::unique_lock lock(s.mutex);
    // Waits before looking the request up, as the read may end and erase it while the mutex is
    // free. After Drop returns, the listener is not called again for this request.
    s.delivered.wait(lock, [&] { return !s.delivering.contains(request); });
    const auto it = s.requests.find(request);
    if (it == s.requests.end()) return;
    const Shared::ReadPtr read = it->second.first;
    s.requests.erase(it);
    std::erase(read->requests, request);
    s.Let(*read->record);
    // The read stays joinable, so a List that comes before it stops can still take it up.
    if (read->requests.empty()) read->cancel.store(true, std::memory_order_relaxed);
}

// Counts reads that got their descriptors: joining a read or starting it over adds nothing, and
// neither does one given up while waiting.
int FolderLister::ReadsStarted() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->readsStarted;
}

}  // namespace quarrow
