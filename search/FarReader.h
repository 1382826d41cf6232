#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "DescriptorBudget.h"
#include "FarReadsWire.h"

namespace quarrow {

// One reader process (quarrow-reader) and this process's end of its socket:
// asked, and heard within a deadline, never waited for beyond it. Going, it
// closes its socket, on which the reader ends once it is out of any call it
// is in, and it is waited for once it has ended, by a later Spawn.
class FarReader {
public:
    using Clock = std::chrono::steady_clock;

    // Null with `error` set where it cannot be started; its socket counted
    // in `descriptors` where there are any.
    static std::unique_ptr<FarReader> Spawn(const std::string& program,
                                            DescriptorBudget* descriptors, int& error);
    ~FarReader();
    FarReader(const FarReader&) = delete;
    FarReader& operator=(const FarReader&) = delete;

    // Readers let go of that have ended since, waited for.
    static void WaitForEnded();

    pid_t Pid() const { return pid_; }
    // False where the reader has gone, or says what it was not asked.
    bool Idle() const;
    // A request, and the folder descriptor that goes with it (-1: none).
    bool Send(const std::string& request, int fd, int& error) const;
    // The next answer, records into `records`, and a descriptor into `fd`
    // where one is expected; false (error set) where none came in time
    // (ETIMEDOUT), the reader ended (EIO), this process had no room for the
    // descriptor (EMFILE), or the answer makes no sense (EPROTO).
    bool Receive(std::chrono::milliseconds patience, wire::Answer& answer, char* records,
                 std::size_t size, int* fd, int& error) const;

    Clock::time_point idleSince;

private:
    FarReader() = default;

    pid_t pid_ = -1;
    int socket_ = -1;
    DescriptorLease lease_;
};

}  // namespace quarrow
