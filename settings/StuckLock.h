#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace quarrow {

// The process that holds an flock on the file open as `fd`, where that
// process has been ended (killed) and yet has not gone: one of its threads is
// stuck in the kernel, as in a write to a disk that does not answer, and the
// lock goes only when that thread does. Nothing where the holder is alive,
// gone, or not to be told. Read from /proc (`proc`, for tests).
std::optional<pid_t> EndedLockHolder(int fd, const std::string& proc = "/proc");

}  // namespace quarrow
