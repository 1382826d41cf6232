#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

// What the program and its folder reader (quarrow-reader) say to each other
// over their socket (a SOCK_SEQPACKET pair, so that each message arrives
// whole): both are built from the same tree, so the messages are the
// structures themselves.
//
// A request is a Request, its start path's bytes, then each step's Step and
// bytes; a folder descriptor may come with it. The reader answers an open
// with Opened (the folder's descriptor with it, where asked), then, where
// asked, Records answers and one End; a status request with Status. Every
// answer is an Answer, records after it.
namespace quarrow::wire {

// The reader's socket, in the reader's process.
constexpr int kReaderSocket = 3;
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMostRequestBytes = 60 * 1024;
constexpr std::size_t kMostBatchBytes = 64 * 1024;
// That a message might bring: room for them all, so that none is lost
// unseen; all but the first are closed.
constexpr int kMostDescriptors = 4;

enum class Op : std::uint32_t { Open = 1, Status = 2 };
// What an open is to give back besides the folder's status.
enum Want : std::uint32_t { kDescriptor = 1, kRecords = 2, kTypes = 4 };

struct Request {
    std::uint32_t version = kVersion;
    Op op = Op::Open;
    std::uint32_t want = 0;
    std::uint32_t batch = 0;  // the most bytes of records in one answer
    std::uint32_t base = 0;   // 1: a folder descriptor comes with the request
    std::uint32_t startBytes = 0;
    std::uint32_t steps = 0;
};

struct Step {
    std::uint32_t bytes = 0;
    std::uint32_t follow = 0;  // 1: links on the step are followed
};

enum class Kind : std::uint32_t { Opened = 1, Records = 2, End = 3, Status = 4 };

struct Answer {
    Kind kind = Kind::End;
    std::int32_t error = 0;            // of the open, the read or the status asked for
    std::int32_t statusError = 0;      // of the folder's fstat, after an open
    std::int32_t fileSystemError = 0;  // of its fstatfs
    std::uint32_t bytes = 0;           // Records: how many follow
    struct stat status {};
    struct statfs fileSystem {};
};

// Sends one message made of `parts`, with the descriptor `fd` where it is
// not -1. 0, or the send's errno; no SIGPIPE where the other end has gone.
inline int SendMessage(int socket, iovec* parts, std::size_t count, int fd, int flags) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    while (sendmsg(socket, &message, flags | MSG_NOSIGNAL) < 0)
        if (errno != EINTR) return errno;
    return 0;
}

// Receives one message into `parts`: its bytes, or -1 (errno set). The first
// descriptor that came with it goes into `fd` where one is wanted (-1 where
// none came), every other is closed; `messageFlags` tells whether the
// message or its descriptors were cut (MSG_TRUNC, MSG_CTRUNC).
inline ssize_t ReceiveMessage(int socket, iovec* parts, std::size_t count, int flags, int* fd,
                              int& messageFlags) {
    if (fd) *fd = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)];
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    messageFlags = got < 0 ? 0 : message.msg_flags;
    if (got < 0) return got;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t descriptors = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < descriptors; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof received, sizeof received);
            if (fd && *fd < 0) {
                *fd = received;
            } else {
                close(received);
            }
        }
    }
    return got;
}

}  // namespace quarrow::wire
