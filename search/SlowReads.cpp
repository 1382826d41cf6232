#include "SlowReads.h"

#include <sys/resource.h>

#include <ctime>

namespace quarrow {

namespace {

class KernelClock final : public SlowReads::ThreadClock {
public:
    long long Now() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    }
    long Sleeps() override {
        rusage usage{};
        return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
    }
};

}  // namespace

SlowReads::ThreadClock& SlowReads::ThreadClock::Kernel() {
    static KernelClock clock;
    return clock;
}

// A walk's first calls are watched: a cold disk is told within its first
// folders, and a warm walk pays for a few readings of the sleep count only.
void SlowReads::Reset() {
    slow_ = longCall_ = false;
    watching_ = true;
    calls_ = waits_ = 0;
    inCalls_ = 0;
}

void SlowReads::Watched(const Mark& mark, Call call, long long took) {
    const bool slept = clock_.Sleeps() > mark.sleeps;
    if (slept) ++waits_;
    if (waits_ >= kWaitsWhenSlow || (slept && call == Call::Open && took >= kVeryLongOpen))
        slow_ = true;
}

void SlowReads::EndStretch() {
    watching_ = longCall_ || inCalls_ >= kLongStretch;
    calls_ = waits_ = 0;
    inCalls_ = 0;
    longCall_ = false;
}

}  // namespace quarrow
