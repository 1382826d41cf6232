/*
 * Reads folders on pool helpers and hands their subfolders and links to listeners as events. List
 * joins a read under way for the same folder or queues a new one; Dispatch takes a descriptor
 * lease and posts the read to the pool, where Perform does the work. A timer thread runs Watch,
 * which reports reads past their deadline and tries the queue again. One mutex guards what these
 * threads share, and listeners run without it: Tell notes an event under the mutex, Deliver calls
 * the listener afterwards.
 */
#include "FolderLister.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "DescriptorBudget.h"
#include "DirectoryReader.h"
#include "FolderListing.h"
#include "FolderOpen.h"
#include "FolderStatus.h"
#include "HelperPool.h"
#include "MountTable.h"
#include "WalkMarks.h"

namespace quarrow {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferBytes = 32 * 1024;

// The length 2 keeps the zero byte in the searched set; without it the literal would end after the
// slash. A slash would let one step cross several folders, and a zero byte would cut the name
// short in c_str().
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// Opens the folder with the walk's own rules: links on the start's path are
// followed, none below it but the steps that are links.
int OpenFolder(const FolderLister::Folder& folder) {
    for (const auto& step : folder.below) {
        if (!IsPlainName(step.name)) {
            errno = ENOENT;
            return -1;
        }
    }
    int fd = OpenStart(folder.start);
    std::string run;  // names to open together, following no link
    // Puts a newly opened folder in place of fd, with both open for a moment. The errno of a
    // failed open is kept across close, which may change it.
    const auto next = [&fd](int opened) {
        const int error = errno;
        close(fd);
        errno = error;
        fd = opened;
        return fd >= 0;
    };
    // Steps a, b, link c, d open in three goes below the start: "a/b" through OpenBelow, c by
    // itself so that it is followed, and d after the loop. A failure leaves fd at -1, which the
    // next turn or the check after the loop catches.
    for (const auto& step : folder.below) {
        if (fd < 0) return -1;
        if (!step.link) {
            if (!run.empty()) run += '/';
            run += step.name;
            continue;
        }
        if (!run.empty() && !next(OpenBelow(fd, run))) return -1;
        run.clear();
        next(openat(fd, step.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    }
    if (fd >= 0 && !run.empty()) next(OpenBelow(fd, run));
    return fd;
}

// Requests share a read only under the same key. The letter keeps a followed link apart from the
// same name opened without following, and the zero byte, which no file name can hold, keeps the
// steps apart.
std::string KeyOf(const FolderLister::Folder& folder) {
    std::string key = folder.start;
    for (const auto& step : folder.below) {
        key += '\0';
        key += step.link ? 'L' : 'N';
        key += step.name;
    }
    return key;
}

// Passes records on, and notes the names that may be links: a folder read
// says so of each entry, or leaves its type unknown.
class LinkNoting final : public DirectoryReader {
public:
    explicit LinkNoting(DirectoryReader& reader) : reader_(reader) {}

    // Records vary in length, so each is reached by the d_reclen of the one before; a length of 0
    // would loop forever. Dot names are left out because Perform passes over hidden entries
    // anyway.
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

std::shared_ptr<const WalkMarks> MarksOf(const std::vector<Mount>& mounts) {
    auto marks = std::make_shared<WalkMarks>();
    auto far = MountPoints::FarPoints(mounts);
    marks->system = SystemFolders(SystemFolders::VirtualMountPoints(mounts), far);
    marks->mounts = MountPoints::Of(mounts);
    marks->farPoints = std::move(far);
    return marks;
}

}  // namespace

// Posted jobs and the timer thread each hold a shared_ptr to this, so a helper stuck in a read can
// outlive the lister. A budget, reader or status given in Setup by pointer has to outlive such a
// read as well.
struct FolderLister::Shared {
    struct Read {
        std::string key;
        Folder folder;
        enum class Stage { Queued, Posted, Reading, Links } stage = Stage::Queued;
        HelperPool::Ticket ticket = 0;
        Clock::time_point deadline = Clock::time_point::max();
        bool notAnswering = false;
        bool abandoned = false;
        std::atomic<bool> cancel{false};
        std::vector<Request> requests;
        DescriptorLease lease;
    };
    using ReadPtr = std::shared_ptr<Read>;
    struct Delivery {
        Request request;
        Listener listener;
        Event event;
    };
    using Deliveries = std::vector<Delivery>;

    explicit Shared(Setup s) : setup(std::move(s)) {}

    // Everything below with the mutex held, unless it says otherwise.
    // Events are delivered without the mutex; Drop waits for those under way.
    void Tell(Request request, const Event& event, Deliveries& out) {
        // The request must still be known, so Tell comes before Close. The listener is copied
        // because the request may be gone from the map when Deliver calls it.
        out.push_back({request, requests.at(request).second, event});
        ++delivering[request];
    }
    void Tell(const Read& read, const Event& event, Deliveries& out) {
        for (const Request request : read.requests) Tell(request, event, out);
    }
    // Call it without the mutex. The counts go down once the listeners have returned, which is
    // what Drop and the destructor wait for.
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
    void Forget(const ReadPtr& read) {
        // After a folder is listed, a newer read may stand under the same key; comparing the
        // pointers leaves that one in place.
        if (const auto it = joinable.find(read->key); it != joinable.end() && it->second == read)
            joinable.erase(it);
        std::erase(running, read);
    }
    // The requests of a read that is over.
    void Close(const ReadPtr& read) {
        for (const Request request : read->requests) requests.erase(request);
        read->requests.clear();
        Forget(read);
        read->lease.Return();
    }
    // Starts queued reads while there are descriptors and helpers for them;
    // false when some still wait.
    bool Dispatch(const std::shared_ptr<Shared>& self);
    // On a helper, without the mutex.
    void Perform(const std::shared_ptr<Shared>& self, const ReadPtr& read);
    std::shared_ptr<const WalkMarks> Marks();
    void Watch(const std::shared_ptr<Shared>& self);

    const Setup setup;
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    std::map<std::string, ReadPtr> joinable;  // not listed yet, by folder
    std::deque<ReadPtr> queued;               // waiting for a descriptor
    std::vector<ReadPtr> running;             // on a helper, listing or checking links
    std::map<Request, std::pair<ReadPtr, Listener>> requests;
    std::map<Request, int> delivering;  // events being delivered
    std::condition_variable delivered;
    Request lastRequest = 0;
    int readsStarted = 0;
    std::string mountText;  // what the marks were made from
    std::shared_ptr<const WalkMarks> tableMarks;
};

// Keeps the queue's order: the first read that cannot start holds back those behind it. The mutex
// is held throughout, so a helper that takes the job at once waits in Perform until ticket and
// stage are set.
bool FolderLister::Shared::Dispatch(const std::shared_ptr<Shared>& self) {
    while (!queued.empty() && !quit) {
        const ReadPtr read = queued.front();
        // One descriptor is enough for a bare start; with steps below it, OpenFolder holds the old
        // folder while it opens the next, hence 2.
        DescriptorLease lease(*setup.budget, read->folder.below.empty() ? 1 : 2);
        if (!lease.Held()) return false;
        read->lease = std::move(lease);
        const HelperPool::Ticket ticket =
            setup.pool->Post([self, read] { self->Perform(self, read); });
        if (ticket == 0) {
            read->lease.Return();
            return false;
        }
        read->ticket = ticket;
        read->stage = Read::Stage::Posted;
        queued.pop_front();
    }
    return true;
}

// Takes the mutex itself, so call it without. The mount table's text is read each time, and the
// marks are made anew only if it differs from the cached text. Two helpers may do so at once; the
// later result stays cached.
std::shared_ptr<const WalkMarks> FolderLister::Shared::Marks() {
    if (setup.marks) return setup.marks;
    std::string text = MountTable::ReadThisSystem();
    {
        const std::lock_guard lock(mutex);
        if (tableMarks && text == mountText) return tableMarks;
    }
    // Made outside the lock: it looks at the folders that hold mount points.
    auto marks = MarksOf(MountTable::Parse(text));
    const std::lock_guard lock(mutex);
    mountText = std::move(text);
    tableMarks = marks;
    return marks;
}

void FolderLister::Shared::Perform(const std::shared_ptr<Shared>& self, const ReadPtr& read) {
    Deliveries deliveries;
    // The order counts: Tell needs the requests that Close erases, Dispatch can use the lease
    // Close gave back, and Deliver must run unlocked.
    const auto finish = [&](Event::Kind kind) {
        std::unique_lock lock(mutex);
        Tell(*read, {kind, {}}, deliveries);
        Close(read);
        Dispatch(self);
        lock.unlock();
        Deliver(deliveries);
    };
    {
        const std::lock_guard lock(mutex);
        if (quit || read->requests.empty()) {
            Close(read);
            Dispatch(self);
            return;
        }
        read->stage = Read::Stage::Reading;
        // Set before the mount table is read and the folder opened, so a hang in either counts as
        // not answering. Watch may be asleep without a time limit, hence the wake below.
        read->deadline = Clock::now() + setup.answerWithin;
        running.push_back(read);
        ++readsStarted;
        wake.notify_all();
    }
    const auto marks = Marks();
    const int fd = OpenFolder(read->folder);
    struct stat status {};
    if (fd < 0) return finish(Event::Kind::Failed);
    if (!setup.status->Stat(fd, status)) {
        close(fd);
        return finish(Event::Kind::Failed);
    }
    LinkNoting noting(*setup.reader);
    std::vector<char> buffer(kBufferBytes);
    const FolderListing::Source source{noting, buffer, &read->cancel};
    const FolderListing::Marks folderMarks =
        marks ? marks->Of(status.st_dev, status.st_ino) : FolderListing::Marks{};
    FolderListing listing;
    // With no pacer, GivenUp can only come from the cancel flag. Read without a pattern, the
    // listing keeps what it has, so Resume can go on from there for a request that joined late.
    auto outcome = listing.Read(fd, &status, setup.status->Now(), FolderListing::Want{},
                                folderMarks, source, nullptr);
    // Let go by every request, and maybe asked for again before it stopped.
    while (outcome == FolderListing::Outcome::GivenUp) {
        {
            const std::lock_guard lock(mutex);
            if (quit || read->requests.empty()) {
                // Done under the same lock as the check, so no List can join in between. The
                // Failed below then reaches no one, but finish still gives back the lease.
                Forget(read);  // no one joins it from here on
                break;
            }
            read->cancel.store(false, std::memory_order_relaxed);
        }
        outcome = listing.Resume(fd, folderMarks, source, nullptr);
    }
    if (outcome != FolderListing::Outcome::Read) {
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
        // Leaving joinable and telling Listed share one lock: a request that joined in time gets
        // this listing, a later one starts a new read.
        std::unique_lock lock(mutex);
        // Listed now: whoever asks again reads it anew.
        if (const auto it = joinable.find(read->key); it != joinable.end() && it->second == read)
            joinable.erase(it);
        read->stage = Read::Stage::Links;
        read->deadline = Clock::now() + setup.answerWithin;
        Tell(*read, listed, deliveries);
    }
    Deliver(deliveries);

    for (const std::string& link : links) {
        {
            const std::lock_guard lock(mutex);
            if (quit || read->requests.empty()) break;
            // Each link gets the full time anew. No wake is needed: Watch either wakes by the
            // older, earlier deadline or has abandoned this read already.
            read->deadline = Clock::now() + setup.answerWithin;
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

void FolderLister::Shared::Watch(const std::shared_ptr<Shared>& self) {
    std::unique_lock lock(mutex);
    Deliveries deliveries;
    while (!quit) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (const ReadPtr& read : running) {
            if (read->deadline > now) {
                next = std::min(next, read->deadline);
                continue;
            }
            // One deadline is acted on once; Perform sets a new one for the links.
            read->deadline = Clock::time_point::max();
            if (read->stage == Read::Stage::Reading && !read->notAnswering) {
                read->notAnswering = true;
                Tell(*read, {Event::Kind::NotAnswering, {}}, deliveries);
            }
            if (!read->abandoned) {
                read->abandoned = true;
                // Comes before the Dispatch below, since an abandoned read makes room in the pool
                // for queued ones.
                setup.pool->Abandon(read->ticket);
            }
        }
        // Descriptors come back from reads of other kinds without a word.
        if (!Dispatch(self)) next = std::min(next, now + setup.descriptorRetry);
        if (!deliveries.empty()) {
            lock.unlock();
            Deliver(deliveries);
            lock.lock();
            // The mutex was released, so deadlines and queue may have changed and a wake may have
            // been missed: look again before sleeping.
            continue;
        }
        if (next == Clock::time_point::max()) {
            wake.wait(lock);
        } else {
            wake.wait_until(lock, next);
        }
    }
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
    {
        std::unique_lock lock(shared_->mutex);
        shared_->quit = true;
        for (auto& [request, entry] : shared_->requests) {
            auto& read = *entry.first;
            read.requests.clear();
            read.cancel.store(true, std::memory_order_relaxed);
        }
        shared_->requests.clear();
        shared_->queued.clear();
        shared_->joinable.clear();
        shared_->wake.notify_all();
        // From here on no listener runs, so what the listeners refer to may go. Helpers still
        // reading are not waited for.
        shared_->delivered.wait(lock, [this] { return shared_->delivering.empty(); });
    }
    if (timer_.joinable()) timer_.join();
}

FolderLister::Request FolderLister::List(const Folder& folder, Listener listener) {
    auto& s = *shared_;
    Shared::Deliveries deliveries;
    std::unique_lock lock(s.mutex);
    const Request request = ++s.lastRequest;
    std::string key = KeyOf(folder);
    Shared::ReadPtr read;
    if (const auto it = s.joinable.find(key); it != s.joinable.end()) {
        read = it->second;
        // The last Drop may have asked this read to stop; it has not been forgotten yet, so it can
        // go on.
        read->cancel.store(false, std::memory_order_relaxed);
    } else {
        read = std::make_shared<Shared::Read>();
        read->key = key;
        read->folder = folder;
        s.joinable.emplace(std::move(key), read);
        s.queued.push_back(read);
    }
    read->requests.push_back(request);
    s.requests.emplace(request, std::make_pair(read, std::move(listener)));
    // A late joiner missed this report and gets it here, before List has returned its request
    // number.
    if (read->notAnswering) s.Tell(request, {Event::Kind::NotAnswering, {}}, deliveries);
    if (!s.Dispatch(shared_)) s.wake.notify_all();
    if (!timer_.joinable()) timer_ = std::thread([shared = shared_] { shared->Watch(shared); });
    lock.unlock();
    s.Deliver(deliveries);
    return request;
}

void FolderLister::Drop(Request request) {
    auto& s = *shared_;
    std::unique_lock lock(s.mutex);
    // Once no event is under way, the mutex stays held until the request is erased, so Tell cannot
    // pick it up again.
    s.delivered.wait(lock, [&] { return !s.delivering.contains(request); });
    const auto it = s.requests.find(request);
    if (it == s.requests.end()) return;
    const Shared::ReadPtr read = it->second.first;
    s.requests.erase(it);
    std::erase(read->requests, request);
    if (!read->requests.empty()) return;
    if (const auto queued = std::find(s.queued.begin(), s.queued.end(), read);
        queued != s.queued.end()) {
        s.queued.erase(queued);
        s.Forget(read);
        return;
    }
    // Posted or running: the helper notices this flag or the empty list. If the folder is not
    // listed yet, the read stays joinable until then, and List can revive it.
    read->cancel.store(true, std::memory_order_relaxed);
}

int FolderLister::ReadsStarted() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->readsStarted;
}

}  // namespace quarrow
