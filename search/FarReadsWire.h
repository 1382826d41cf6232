#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstddef>
#include <cstdint>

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

}  // namespace quarrow::wire
