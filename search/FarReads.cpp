/*
 * Has folder opens, record reads and status calls made by a pool of reader processes. A place is
 * packed into one message and put to an idle or new reader; a reader whose call is fully answered
 * goes back to the pool, and any other is dropped. Where records are wanted, the reader stays with
 * the opened folder, which takes its answers until the end or a failure. The pool is shared by the
 * FarReads and its folders, so a folder may outlive the FarReads it came from.
 */
#include "FarReads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <utility>

#include "FarReader.h"
#include "FarReadsWire.h"

namespace quarrow {

namespace {

using Clock = FarReader::Clock;

// What a call wants goes to the reader as it is.
static_assert(unsigned(FarReads::kDescriptor) == wire::kDescriptor &&
              unsigned(FarReads::kRecords) == wire::kRecords &&
              unsigned(FarReads::kTypes) == wire::kTypes);

void Append(std::string& bytes, const void* data, std::size_t size) {
    bytes.append(static_cast<const char*>(data), size);
}

// The folder descriptor that goes with a request for `where`: none where a
// start path names the place.
int BaseOf(const FarReads::Where& where) {
    return where.start.empty() ? where.base : -1;
}

// False where the request cannot be put in one message.
bool Request(const FarReads::Where& where, wire::Op op, unsigned want, std::size_t batch,
             std::string& bytes) {
    // The message is a fixed header, the start path, then for each step a header and its names,
    // with lengths in place of terminators. Start "/a" with one step "b/c" takes
    // sizeof(wire::Request) + 2 + sizeof(wire::Step) + 3 bytes. The size is checked before `bytes`
    // is touched.
    std::size_t size = sizeof(wire::Request) + where.start.size();
    for (const auto& step : where.below) size += sizeof(wire::Step) + step.names.size();
    if (size > wire::kMostRequestBytes) return false;
    wire::Request request;
    request.op = op;
    request.want = want;
    request.batch = std::uint32_t(batch);
    request.base = BaseOf(where) >= 0 ? 1 : 0;
    request.startBytes = std::uint32_t(where.start.size());
    request.steps = std::uint32_t(where.below.size());
    bytes.clear();
    Append(bytes, &request, sizeof request);
    bytes += where.start;
    for (const auto& step : where.below) {
        const wire::Step header{std::uint32_t(step.names.size()), step.follow ? 1u : 0u};
        Append(bytes, &header, sizeof header);
        bytes += step.names;
    }
    return true;
}

}  // namespace

struct FarReads::Shared {
    explicit Shared(Setup s) : setup(std::move(s)) {
        if (setup.program.empty()) setup.program = InstalledReader();
    }
    ~Shared() {
        // Closing the sockets lists the pids as let go, so the call after it can already collect
        // those that have ended.
        idle.clear();
        FarReader::WaitForEnded();
    }

    // A reader that has the request, idle or new; null with `error` set.
    std::unique_ptr<FarReader> Start(const std::string& request, int base, int& error);
    std::unique_ptr<FarReader> Take(int& error);
    // A reader whose calls have all been answered.
    void GiveBack(std::unique_ptr<FarReader> reader);
    // A reader whose call is not over: it ends once it sees its socket gone,
    // or, stuck, once the kernel lets go of it.
    void Drop(std::unique_ptr<FarReader> reader, bool leftBehind);

    Setup setup;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<FarReader>> idle;  // the longest idle first
    // Pids of readers serving a call, with 0 for each one still being started; its size is what
    // `mostBusy` limits.
    std::vector<pid_t> busy;
    int leftBehind = 0;
};

std::unique_ptr<FarReader> FarReads::Shared::Start(const std::string& request, int base,
                                                   int& error) {
    // A reader taken idle may have been killed since: the next one is tried.
    for (int tries = 0; tries < 2; ++tries) {
        std::unique_ptr<FarReader> reader = Take(error);
        if (!reader) return nullptr;
        if (reader->Send(request, base, error)) return reader;
        // The send failed, so nothing is left waiting in a call: the reader comes off `busy` but
        // does not count as left behind.
        Drop(std::move(reader), false);
    }
    return nullptr;
}

std::unique_ptr<FarReader> FarReads::Shared::Take(int& error) {
    FarReader::WaitForEnded();
    std::vector<std::unique_ptr<FarReader>> gone;  // closed outside the lock
    {
        const std::lock_guard lock(mutex);
        const auto now = Clock::now();
        // GiveBack appends under the lock, so the front has been idle longest and the loop can
        // stop at the first young one. With `keepIdle` 30 s and readers idle for 40, 35 and 5 s,
        // the first two go.
        while (!idle.empty() && now - idle.front()->idleSince > setup.keepIdle) {
            gone.push_back(std::move(idle.front()));
            idle.erase(idle.begin());
        }
        while (!idle.empty()) {
            // Taken from the back, the one used last, so that readers not needed grow old at the
            // front and are let go.
            std::unique_ptr<FarReader> reader = std::move(idle.back());
            idle.pop_back();
            if (reader->Idle()) {
                busy.push_back(reader->Pid());
                return reader;
            }
            gone.push_back(std::move(reader));
        }
        if (int(busy.size()) >= setup.mostBusy) {
            error = EAGAIN;
            return nullptr;
        }
        // Holds the place while Spawn runs outside the lock; without it, callers starting readers
        // at once could pass `mostBusy` together.
        busy.push_back(0);  // being started
    }
    std::unique_ptr<FarReader> reader = FarReader::Spawn(setup.program, setup.descriptors, error);
    const std::lock_guard lock(mutex);
    // Several callers may have a 0 here. They are interchangeable, and each caller replaces or
    // erases just one, so one is there to be found.
    const auto starting = std::find(busy.begin(), busy.end(), 0);
    if (!reader) {
        busy.erase(starting);
        return nullptr;
    }
    *starting = reader->Pid();
    return reader;
}

void FarReads::Shared::GiveBack(std::unique_ptr<FarReader> reader) {
    const std::lock_guard lock(mutex);
    // The pid must come off `busy` while the reader still exists: once it is destroyed the process
    // can be waited for, and the system may give its number to another.
    std::erase(busy, reader->Pid());
    reader->idleSince = Clock::now();
    // Where enough are idle, the reader stays in the parameter, which is destroyed after the lock
    // is released, so its socket closes outside it.
    if (int(idle.size()) < setup.mostIdle) idle.push_back(std::move(reader));
}

void FarReads::Shared::Drop(std::unique_ptr<FarReader> reader, bool behind) {
    const std::lock_guard lock(mutex);
    std::erase(busy, reader->Pid());
    if (behind) ++leftBehind;
}

FarReads::FarReads() : FarReads(Setup{}) {}

FarReads::FarReads(Setup setup) : shared_(std::make_shared<Shared>(std::move(setup))) {}

FarReads::~FarReads() = default;

std::unique_ptr<FarFolder> FarReads::Open(const Where& where, unsigned want, int& error,
                                          std::size_t batch) {
    // 0 stands for the default, and a larger batch than the wire allows is cut down. The folder
    // remembers the result, against which Read checks its buffer.
    batch = batch == 0 ? kBatch : std::min(batch, wire::kMostBatchBytes);
    std::string request;
    if (!Request(where, wire::Op::Open, want, batch, request)) {
        error = ENAMETOOLONG;
        return nullptr;
    }
    std::unique_ptr<FarReader> reader = shared_->Start(request, BaseOf(where), error);
    if (!reader) return nullptr;
    wire::Answer answer;
    int fd = -1;
    if (!reader->Receive(shared_->setup.patience, answer, nullptr, 0,
                         (want & kDescriptor) != 0 ? &fd : nullptr, error)) {
        // Only a reader that ran out of time counts as left behind; one that ended or answered
        // badly is just dropped.
        shared_->Drop(std::move(reader), error == ETIMEDOUT);
        return nullptr;
    }
    if (answer.kind != wire::Kind::Opened) {
        if (fd >= 0) close(fd);
        error = EPROTO;
        // An answer of the wrong kind means the reader is out of step with its requests, so it
        // must not serve another call.
        shared_->Drop(std::move(reader), false);
        return nullptr;
    }
    if (answer.error != 0) {
        error = answer.error;
        // A failed open is still a complete answer, and the reader can serve the next call.
        shared_->GiveBack(std::move(reader));
        return nullptr;
    }
    std::unique_ptr<FarFolder> folder(new FarFolder(shared_, std::move(reader)));
    folder->status_ = answer.status;
    folder->fileSystem_ = answer.fileSystem;
    // A failed status does not fail the open: its errno is kept here and comes out when Stat or
    // FileSystem is called.
    folder->statusError_ = answer.statusError;
    folder->fileSystemError_ = answer.fileSystemError;
    folder->fd_ = fd;
    folder->batch_ = batch;
    folder->records_ = (want & kRecords) != 0;
    // With no records to come the reader's call is over, and the folder lives on without one.
    if (!folder->records_) shared_->GiveBack(std::move(folder->reader_));
    return folder;
}

bool FarReads::Status(const Where& where, struct stat& status, struct statfs& fileSystem,
                      int& error) {
    std::string request;
    if (!Request(where, wire::Op::Status, 0, 0, request)) {
        error = ENAMETOOLONG;
        return false;
    }
    std::unique_ptr<FarReader> reader = shared_->Start(request, BaseOf(where), error);
    if (!reader) return false;
    wire::Answer answer;
    if (!reader->Receive(shared_->setup.patience, answer, nullptr, 0, nullptr, error)) {
        shared_->Drop(std::move(reader), error == ETIMEDOUT);
        return false;
    }
    if (answer.kind != wire::Kind::Status) {
        error = EPROTO;
        shared_->Drop(std::move(reader), false);
        return false;
    }
    shared_->GiveBack(std::move(reader));
    if (answer.error != 0) {
        error = answer.error;
        return false;
    }
    status = answer.status;
    fileSystem = answer.fileSystem;
    // A file system that could not be asked does not fail the call: the caller gets true and an
    // all-zero `fileSystem`.
    if (answer.fileSystemError != 0) fileSystem = {};
    return true;
}

std::vector<pid_t> FarReads::Readers() const {
    const std::lock_guard lock(shared_->mutex);
    std::vector<pid_t> pids;
    // A 0 is a reader still being started, which has no pid yet.
    for (const pid_t pid : shared_->busy)
        if (pid > 0) pids.push_back(pid);
    for (const auto& reader : shared_->idle) pids.push_back(reader->Pid());
    return pids;
}

int FarReads::LeftBehind() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->leftBehind;
}

std::string FarReads::InstalledReader() {
    char self[PATH_MAX];
    // readlink adds no terminator, so the length is what bounds the path. A program at
    // /opt/q/bin/app looks for /opt/q/bin/quarrow-reader, then settles on
    // /opt/q/bin/../libexec/quarrow/quarrow-reader without checking that it is there.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "quarrow-reader";
    std::string folder(self, std::size_t(length));
    folder.resize(folder.rfind('/') + 1);
    std::string beside = folder + "quarrow-reader";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return folder + "../libexec/quarrow/quarrow-reader";
}

FarFolder::FarFolder(std::shared_ptr<FarReads::Shared> shared, std::unique_ptr<FarReader> reader)
    : shared_(std::move(shared)), reader_(std::move(reader)) {}

FarFolder::~FarFolder() {
    if (fd_ >= 0) close(fd_);
    // A reader still held here has answers to come, which the next call would take for its own, so
    // it is dropped and not given back.
    if (reader_) shared_->Drop(std::move(reader_), false);
}

// Sends nothing: the request made by Open brings all the answers, and each call takes the next
// one.
long FarFolder::Read(int /*fd*/, char* buffer, std::size_t size) {
    // This also holds after a failure, so a caller must stop at the first -1 and not read on to a
    // 0 that looks like the folder's end.
    if (!records_) return 0;
    int error = EIO;
    wire::Answer answer;
    // The buffer is checked before Receive, as an answer of a full batch would be cut short in a
    // smaller one.
    if (!reader_ || size < batch_ ||
        !reader_->Receive(shared_->setup.patience, answer, buffer, size, nullptr, error)) {
        records_ = false;
        if (reader_) shared_->Drop(std::move(reader_), error == ETIMEDOUT);
        errno = size < batch_ ? EINVAL : error;
        return -1;
    }
    if (answer.kind == wire::Kind::Records) return long(answer.bytes);
    records_ = false;
    if (answer.kind != wire::Kind::End) {
        shared_->Drop(std::move(reader_), false);
        errno = EPROTO;
        return -1;
    }
    // The End answer closes the call even when it carries an error, so the reader is reusable
    // either way.
    shared_->GiveBack(std::move(reader_));
    if (answer.error == 0) return 0;
    errno = answer.error;
    return -1;
}

bool FarFolder::Stat(int /*fd*/, struct stat& status) {
    status = status_;
    errno = statusError_;
    return statusError_ == 0;
}

bool FarFolder::FileSystem(int /*fd*/, struct statfs& system) {
    system = fileSystem_;
    errno = fileSystemError_;
    return fileSystemError_ == 0;
}

timespec FarFolder::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

int FarFolder::TakeDescriptor() {
    // Leaves -1 behind, so the destructor does not close what the caller now owns.
    return std::exchange(fd_, -1);
}

}  // namespace quarrow
