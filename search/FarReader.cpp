/*
 * Starts a reader process on one end of a socket pair, sends it requests and takes its answers
 * against a deadline. A reader let go of may still be running, so its pid goes on a list shared by
 * the whole process, which is cleared later without blocking.
 */
#include "FarReader.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

namespace quarrow {

namespace {

// Readers this process let go of, waited for once they have ended: one left
// behind may end long after.
std::mutex endedMutex;
std::vector<pid_t> letGo;

}  // namespace

void FarReader::WaitForEnded() {
    const std::lock_guard lock(endedMutex);
    // waitpid gives 0 while the child still runs, which keeps its pid listed. ECHILD means there
    // is no such child to wait for any more; kept, that pid would stay listed for good.
    std::erase_if(letGo, [](pid_t pid) {
        const pid_t waited = waitpid(pid, nullptr, WNOHANG);
        return waited == pid || (waited < 0 && errno == ECHILD);
    });
}

std::unique_ptr<FarReader> FarReader::Spawn(const std::string& program,
                                            DescriptorBudget* descriptors, int& error) {
    // The constructor is private, so make_unique cannot reach it. Until the end of Spawn both
    // `pid_` and `socket_` are unset, and an early return has no process or socket to let go of.
    std::unique_ptr<FarReader> reader(new FarReader);
    if (descriptors) {
        reader->lease_ = DescriptorLease(*descriptors, 1);
        if (!reader->lease_.Held()) {
            error = EMFILE;
            return nullptr;
        }
    }
    int pair[2];
    // SOCK_SEQPACKET keeps message bounds, so one receive takes one whole answer.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Its socket, and /dev/null for the standard descriptors, which nothing
    // reads: nothing else of this process, closed on exec or not.
    int failed = posix_spawn_file_actions_adddup2(&actions, pair[1], wire::kReaderSocket);
    // These opens come after the dup2: where this process runs with a standard descriptor closed,
    // pair[1] may itself be 0, 1 or 2 and would be replaced before it was copied.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!failed)
            failed = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                      fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    if (!failed)
        failed = posix_spawn_file_actions_addclosefrom_np(&actions, wire::kReaderSocket + 1);
    // A spawned process inherits blocked and ignored signals; the reader starts with none of
    // either.
    if (!failed) failed = posix_spawnattr_setsigmask(&attributes, &none);
    if (!failed) failed = posix_spawnattr_setsigdefault(&attributes, &all);
    if (!failed)
        failed =
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[] = "quarrow-reader";
    char* argv[] = {name, nullptr};
    char* environment[] = {nullptr};
    if (!failed)
        failed =
            posix_spawn(&reader->pid_, program.c_str(), &actions, &attributes, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Receive sees the end of the reader only once every copy of its end is closed, so this
    // process must not keep one.
    close(pair[1]);
    if (failed) {
        close(pair[0]);
        // After a failed spawn the pid is unspecified; -1 keeps the destructor from listing a
        // process that is not ours.
        reader->pid_ = -1;
        error = failed;
        return nullptr;
    }
    reader->socket_ = pair[0];
    return reader;
}

FarReader::~FarReader() {
    if (socket_ >= 0) close(socket_);
    if (pid_ <= 0) return;
    const std::lock_guard lock(endedMutex);
    letGo.push_back(pid_);
}

bool FarReader::Idle() const {
    pollfd state{socket_, POLLIN, 0};
    // A hang-up is reported without being asked for, so 0 means both that nothing is waiting to be
    // read and that the other end is still open.
    return poll(&state, 1, 0) == 0;
}

bool FarReader::Send(const std::string& request, int fd, int& error) const {
    iovec part{const_cast<char*>(request.data()), request.size()};
    // An idle reader's socket has room: a send that would wait is a fault.
    error = wire::SendMessage(socket_, &part, 1, fd, MSG_DONTWAIT);
    return error == 0;
}

bool FarReader::Receive(std::chrono::milliseconds patience, wire::Answer& answer, char* records,
                        std::size_t size, int* fd, int& error) const {
    if (fd) *fd = -1;
    const auto deadline = Clock::now() + patience;
    for (;;) {
        // Rounded up: with 0.4 ms left it polls for 1 ms, where rounding down would give 0 and
        // time out early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            error = ETIMEDOUT;
            return false;
        }
        pollfd ready{socket_, POLLIN, 0};
        // A patience of 365 days is 31,536,000,000 ms, more than an int holds; the wait is cut to
        // INT_MAX and the loop goes round again.
        const int polled = poll(&ready, 1, int(std::min<long long>(left.count(), INT_MAX)));
        if (polled < 0 && errno != EINTR) {
            error = errno;
            return false;
        }
        if (polled <= 0) continue;
        iovec parts[2] = {{&answer, sizeof answer}, {records, size}};
        int flags = 0;
        const ssize_t got =
            wire::ReceiveMessage(socket_, parts, records ? 2 : 1, MSG_DONTWAIT, fd, flags);
        if (got < 0 && errno == EAGAIN) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        const bool fdTaken = fd && *fd >= 0;
        // A Records answer with `bytes` 100 is whole only at sizeof answer + 100 bytes, any other
        // kind only at sizeof answer. The size is compared before the subtraction, which would
        // wrap on a short message.
        const bool whole = got > 0 && (flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                           std::size_t(got) >= sizeof answer &&
                           std::size_t(got) - sizeof answer ==
                               (answer.kind == wire::Kind::Records ? answer.bytes : 0);
        if (whole && (!fd || fdTaken || answer.kind != wire::Kind::Opened || answer.error != 0))
            return true;
        // A refused answer's descriptor is closed here, so the caller has none to close when this
        // returns false.
        if (fdTaken) {
            close(*fd);
            *fd = -1;
        }
        // The reader has ended; or a descriptor was dropped on the way, as this
        // process has no room for it.
        error = got == 0 ? EIO : (flags & MSG_CTRUNC) != 0 ? EMFILE : EPROTO;
        return false;
    }
}

}  // namespace quarrow
