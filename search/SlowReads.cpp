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

void SlowReads::Reset() {
    slow_ = watching_ = longCall_ = false;
    calls_ = waits_ = 0;
    inCalls_ = 0;
}

void SlowReads::Watched(const Mark& mark, Call call, long long took) {
    const bool slept = clock_.Sleeps() > mark.sleeps;
    if (slept) ++waits_;
    if (slept && call == Call::Open && took >= kVeryLongOpen) slow_ = true;
}

void SlowReads::EndStretch() {
    if (watching_) {
        if (waits_ >= kWaitsWhenSlow) slow_ = true;
        watching_ = false;
    } else {
        watching_ = longCall_ || inCalls_ >= kLongStretch;
    }
    calls_ = waits_ = 0;
    inCalls_ = 0;
    longCall_ = false;
}

}  // namespace quarrow
