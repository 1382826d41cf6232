// Reads folders for the program that started it (search/FarReads), so that a
// file system that never answers holds this small process rather than a
// thread of the program's own: the program can always leave a reader behind,
// and end. It answers one request at a time over its socket, descriptor 3,
// the only one it is given besides /dev/null, and ends with the socket.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FarReadsWire.h"
#include "FolderOpen.h"

namespace {

using namespace quarrow;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

struct Received {
    wire::Request request;
    std::string start;
    std::vector<std::pair<std::string, bool>> steps;  // names, followed
    int base = -1;
};

// False once the program is gone: nothing is left to do.
bool Send(const wire::Answer& answer, const char* records = nullptr, std::size_t bytes = 0,
          int fd = -1) {
    iovec parts[2] = {{const_cast<wire::Answer*>(&answer), sizeof answer},
                      {const_cast<char*>(records), bytes}};
    return wire::SendMessage(wire::kReaderSocket, parts, bytes > 0 ? 2 : 1, fd, 0) == 0;
}

bool Parse(const char* bytes, std::size_t size, Received& into) {
    if (size < sizeof into.request) return false;
    std::memcpy(&into.request, bytes, sizeof into.request);
    std::size_t at = sizeof into.request;
    const auto take = [&](std::size_t count, std::string& text) {
        if (count > size - at) return false;
        text.assign(bytes + at, count);
        at += count;
        return true;
    };
    if (into.request.version != wire::kVersion || !take(into.request.startBytes, into.start))
        return false;
    for (std::uint32_t i = 0; i < into.request.steps; ++i) {
        wire::Step step;
        if (sizeof step > size - at) return false;
        std::memcpy(&step, bytes + at, sizeof step);
        at += sizeof step;
        std::string names;
        if (!take(step.bytes, names)) return false;
        into.steps.emplace_back(std::move(names), step.follow != 0);
    }
    return at == size && (into.request.base != 0) == (into.base >= 0);
}

// False at the socket's end; `well` false for a request that makes no sense.
bool Receive(Received& into, bool& well) {
    std::vector<char> bytes(wire::kMostRequestBytes);
    iovec part{bytes.data(), bytes.size()};
    int flags = 0;
    const ssize_t got = wire::ReceiveMessage(wire::kReaderSocket, &part, 1, 0, &into.base, flags);
    if (got <= 0) {
        if (into.base >= 0) close(into.base);
        return false;
    }
    well = (flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && Parse(bytes.data(), std::size_t(got), into);
    return true;
}

// Replaces `fd` by `next`, keeping the errno of the step that failed.
int Step(int fd, int next) {
    const int error = errno;
    close(fd);
    errno = error;
    return next;
}

int OpenFollowing(int at, const std::string& names) {
    if (names.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    return openat(at, names.c_str(), kFolderFlags);
}

// The place the request names, opened as the program's walk and chooser open
// it, with its first `steps` steps; a fresh open of the program's folder,
// never one that shares its place in the folder's records.
int OpenPlace(const Received& received, std::size_t steps) {
    const auto below = [&](int at, std::size_t i) {
        const auto& [names, follow] = received.steps[i];
        return follow ? OpenFollowing(at, names) : OpenBelow(at, names);
    };
    int fd;
    std::size_t i = 0;
    if (!received.start.empty()) {
        fd = OpenStart(received.start);
    } else if (received.base < 0) {
        errno = EBADF;
        return -1;
    } else if (steps > 0) {
        // Straight below the program's folder: a far file system answers
        // each open as slowly as a read.
        fd = below(received.base, i++);
    } else {
        fd = openat(received.base, ".", kFolderFlags);
    }
    for (; i < steps && fd >= 0; ++i) fd = Step(fd, below(fd, i));
    return fd;
}

// An entry whose type the folder read left unknown is asked, without
// following a link, so that the program never has to ask a far folder.
void FillTypes(int fd, char* records, long bytes) {
    for (long at = 0; at < bytes;) {
        auto* record = reinterpret_cast<dirent64*>(records + at);
        if (record->d_reclen == 0) break;
        at += record->d_reclen;
        struct stat entry {};
        if (record->d_type == DT_UNKNOWN &&
            fstatat(fd, record->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0)
            record->d_type = std::uint8_t(IFTODT(entry.st_mode));
    }
}

bool ServeOpen(const Received& received) {
    wire::Answer opened;
    opened.kind = wire::Kind::Opened;
    const int fd = OpenPlace(received, received.steps.size());
    if (fd < 0) {
        opened.error = errno;
        return Send(opened);
    }
    opened.statusError = fstat(fd, &opened.status) == 0 ? 0 : errno;
    opened.fileSystemError = fstatfs(fd, &opened.fileSystem) == 0 ? 0 : errno;
    const std::uint32_t want = received.request.want;
    bool alive = Send(opened, nullptr, 0, (want & wire::kDescriptor) != 0 ? fd : -1);
    if (alive && (want & wire::kRecords) != 0) {
        const std::size_t batch =
            received.request.batch == 0 || received.request.batch > wire::kMostBatchBytes
                ? wire::kMostBatchBytes
                : received.request.batch;
        std::vector<char> records(batch);
        wire::Answer answer;
        for (;;) {
            const long got = getdents64(fd, records.data(), batch);
            if (got <= 0) {
                answer.kind = wire::Kind::End;
                answer.error = got < 0 ? errno : 0;
                alive = Send(answer);
                break;
            }
            if ((want & wire::kTypes) != 0) FillTypes(fd, records.data(), got);
            answer.kind = wire::Kind::Records;
            answer.bytes = std::uint32_t(got);
            if (!(alive = Send(answer, records.data(), std::size_t(got)))) break;
        }
    }
    close(fd);
    return alive;
}

// The place's last name opened for its status alone, with no link followed
// unless its step says so; the program's folder itself where the request
// names no more.
int OpenForStatus(const Received& received) {
    if (received.start.empty() && received.steps.empty()) {
        if (received.base >= 0) return dup(received.base);
        errno = EBADF;
        return -1;
    }
    if (received.steps.empty()) return open(received.start.c_str(), O_PATH | O_CLOEXEC);
    Received place = received;
    auto& [names, follow] = place.steps.back();
    const bool followLast = follow;
    const std::size_t slash = names.rfind('/');
    const std::string name = slash == std::string::npos ? names : names.substr(slash + 1);
    if (slash == std::string::npos) {
        place.steps.pop_back();
    } else {
        names.resize(slash);
    }
    if (name.empty() || name.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    const int folder = OpenPlace(place, place.steps.size());
    if (folder < 0) return -1;
    return Step(folder,
                openat(folder, name.c_str(), O_PATH | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW)));
}

bool ServeStatus(const Received& received) {
    wire::Answer answer;
    answer.kind = wire::Kind::Status;
    const int fd = OpenForStatus(received);
    if (fd < 0) {
        answer.error = errno;
        return Send(answer);
    }
    answer.error = fstat(fd, &answer.status) == 0 ? 0 : errno;
    answer.fileSystemError = fstatfs(fd, &answer.fileSystem) == 0 ? 0 : errno;
    close(fd);
    return Send(answer);
}

}  // namespace

int main() {
    struct stat socket {};
    if (fstat(wire::kReaderSocket, &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
        std::fputs("quarrow-reader: reads folders for Quarrow, which starts it\n", stderr);
        return 2;
    }
    // Room for a whole batch of records and its header in one message.
    const int room = 4 * int(wire::kMostBatchBytes);
    setsockopt(wire::kReaderSocket, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    for (bool alive = true; alive;) {
        Received received;
        bool well = false;
        if (!Receive(received, well)) break;
        if (!well) {
            wire::Answer refused;
            refused.error = EPROTO;
            alive = Send(refused);
        } else if (received.request.op == wire::Op::Open) {
            alive = ServeOpen(received);
        } else if (received.request.op == wire::Op::Status) {
            alive = ServeStatus(received);
        } else {
            wire::Answer refused;
            refused.error = EPROTO;
            alive = Send(refused);
        }
        if (received.base >= 0) close(received.base);
    }
    return 0;
}
