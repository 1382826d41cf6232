#include "FolderLister.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool StatLeadsToFolder(int fd, const std::string& name) {
    struct stat target {};
    return fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
}

}  // namespace

struct FolderLister::Shared : std::enable_shared_from_this<Shared> {
    struct Read {
        FolderRecord* record = nullptr;
        enum class Stage { Waiting, Reading, Links } stage = Stage::Waiting;
        bool notAnswering = false;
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
        out.push_back({request, requests.at(request).second, event});
        ++delivering[request];
    }
    void Tell(const Read& read, const Event& event, Deliveries& out) {
        for (const Request request : read.requests) Tell(request, event, out);
    }
    void Deliver(Deliveries& deliveries) {
        if (deliveries.empty()) return;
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

    const Setup setup;
    FolderRecords records;  // the chooser's: a place's, and one for each step below
    FileSystemCache kinds;
    MountMarks tableMarks;
    std::mutex mutex;
    bool quit = false;
    std::vector<FolderRecord*> places;
    std::unordered_map<const FolderRecord*, ReadPtr> joinable;  // not listed yet
    std::map<Request, std::pair<ReadPtr, Listener>> requests;
    std::map<Request, int> delivering;  // events being delivered
    std::condition_variable delivered;
    Request lastRequest = 0;
    int readsStarted = 0;
};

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
        for (FolderRecord* child : record->children)
            if (child && child->path == step.name && child->link == step.link) below = child;
        const bool fresh = !below;
        if (fresh) {
            below = &records.Make(record);
            below->path = step.name;
            below->link = step.link;
            below->ordinal = std::uint32_t(record->children.size());
            record->children.push_back(below);
        }
        // A folder on the way lives while a record below it does.
        if (made) records.Release(*record);
        made = fresh;
        record = below;
    }
    if (!made) records.Hold(*record);
    return *record;
}

void FolderLister::Shared::Perform(const ReadPtr& read) {
    // The read's own hold on its record, let go as it ends.
    struct Reading {
        Shared& shared;
        FolderRecord& record;
        ~Reading() { shared.Let(record); }
    } reading{*this, *read->record};
    Deliveries deliveries;
    DescriptorLease lease;
    const auto finish = [&](Event::Kind kind) {
        lease.Return();
        std::unique_lock lock(mutex);
        Tell(*read, {kind, {}}, deliveries);
        Close(read);
        lock.unlock();
        Deliver(deliveries);
    };
    const FolderRecord* place = read->record;
    std::vector<OpenStep> steps;
    for (; !place->byPath; place = place->parent) steps.push_back({place->path, place->link});
    std::reverse(steps.begin(), steps.end());
    // Descriptors come back from reads of other kinds without a word.
    for (;; std::this_thread::sleep_for(setup.descriptorRetry)) {
        const std::lock_guard lock(mutex);
        if (Unwanted(*read)) return Close(read);
        lease = DescriptorLease(*setup.budget, steps.empty() ? 1 : 2);
        if (!lease.Held()) continue;
        read->stage = Read::Stage::Reading;
        ++readsStarted;
        break;
    }
    Handover& task = *read->task;
    const std::weak_ptr<Shared> weak = weak_from_this();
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
    const int fd = OpenSteps(place->path, steps);
    if (fd < 0) return finish(Event::Kind::Failed);
    LinkNoting noting(*setup.reader);
    ThreadFolderReader reader(noting, *setup.status, kinds);
    FolderListing& listing = read->record->listing;
    FolderCheck::Checked checked;
    auto outcome = reader.ReadOpened(fd, job, listing, checked);
    // Let go by every request, and asked for again before it stopped: read
    // anew from the start.
    const auto again = [&] {
        const std::lock_guard lock(mutex);
        if (Unwanted(*read)) Forget(read);  // no one joins it from here on
        read->cancel.store(false, std::memory_order_relaxed);
        return !Unwanted(*read) && lseek(fd, 0, SEEK_SET) == 0;
    };
    while (outcome == FolderReader::Outcome::Retry && again()) {
        noting.maybeLinks.clear();
        outcome = reader.ReadOpened(fd, job, listing, checked);
    }
    if (outcome != FolderReader::Outcome::Read) {
        close(fd);
        return finish(Event::Kind::Failed);
    }

    Event listed{Event::Kind::Listed, {}};
    listed.names.reserve(listing.Descendables());
    std::vector<std::string> links;
    FolderListing::Cursor cursor;
    for (std::size_t i; cursor.Next(listing, i);) {
        const std::string_view name = listing.Name(i);
        if (listing.IsDescendable(i)) {
            listed.names.emplace_back(name);
        } else if ((listing.Attr(i) & (faDirectory | faHidden)) == 0 &&
                   noting.maybeLinks.contains(std::string(name))) {
            links.emplace_back(name);
        }
    }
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
            if (Unwanted(*read)) break;
            task.Answered();
        }
        if (!setup.leadsToFolder(fd, link)) continue;
        {
            const std::lock_guard lock(mutex);
            Tell(*read, {Event::Kind::Link, {link}}, deliveries);
        }
        Deliver(deliveries);
    }
    close(fd);
    finish(Event::Kind::Finished);
}

FolderLister::FolderLister(Setup setup) {
    if (!setup.pool) setup.pool = HelperPool::OfWindow();
    if (!setup.budget) setup.budget = &DescriptorBudget::Process();
    if (!setup.reader) setup.reader = &DirectoryReader::Kernel();
    if (!setup.status) setup.status = &FolderStatus::Kernel();
    if (!setup.leadsToFolder) setup.leadsToFolder = StatLeadsToFolder;
    shared_ = std::make_shared<Shared>(std::move(setup));
}

FolderLister::~FolderLister() {
    auto& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.quit = true;
    for (auto& [request, entry] : s.requests) {
        auto& read = *entry.first;
        read.requests.clear();
        read.cancel.store(true, std::memory_order_relaxed);
        s.Let(*read.record);
    }
    s.requests.clear();
    s.joinable.clear();
    s.delivered.wait(lock, [&s] { return s.delivering.empty(); });
}

FolderLister::Request FolderLister::List(const Folder& folder, Listener listener) {
    auto& s = *shared_;
    FolderRecord& record = s.RecordOf(folder);
    Shared::Deliveries deliveries;
    std::unique_lock lock(s.mutex);
    const Request request = ++s.lastRequest;
    Shared::ReadPtr read;
    if (const auto it = s.joinable.find(&record); it != s.joinable.end()) {
        read = it->second;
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
        read->task = Handover::Start(*s.setup.pool, [weak, read](Handover&) {
            if (auto self = weak.lock()) self->Perform(read);
        });
    }
    read->requests.push_back(request);
    s.requests.emplace(request, std::make_pair(read, std::move(listener)));
    if (read->notAnswering) s.Tell(request, {Event::Kind::NotAnswering, {}}, deliveries);
    if (!read->task) {
        // No helper to be had: the folder is not read, which is its failure.
        s.Tell(*read, {Event::Kind::Failed, {}}, deliveries);
        s.Close(read);
        s.Let(record);
    }
    lock.unlock();
    s.Deliver(deliveries);
    return request;
}

void FolderLister::Drop(Request request) {
    auto& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.delivered.wait(lock, [&] { return !s.delivering.contains(request); });
    const auto it = s.requests.find(request);
    if (it == s.requests.end()) return;
    const Shared::ReadPtr read = it->second.first;
    s.requests.erase(it);
    std::erase(read->requests, request);
    s.Let(*read->record);
    if (read->requests.empty()) read->cancel.store(true, std::memory_order_relaxed);
}

int FolderLister::ReadsStarted() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->readsStarted;
}

}  // namespace quarrow
