#include "DescriptorBudget.h"

#include <sys/resource.h>

#include <algorithm>

namespace quarrow {

namespace {

// What a window's toolkit, its bus connections and its threads' wake-up
// pipes need besides the walk, with room to spare: under a limit of 20 the
// toolkit still starts its threads.
constexpr int kWindowReserve = 16;
// A sanitizer's runtime checks memory through a pipe of its own; without
// one it takes sound memory for bad.
#ifdef __SANITIZE_ADDRESS__
constexpr int kSanitizerReserve = 4;
#else
constexpr int kSanitizerReserve = 0;
#endif
// More than anything here could use at once.
constexpr int kMostBudget = 512;

std::atomic<int> reserve{kWindowReserve};

}  // namespace

int DescriptorBudget::FromLimit(long limit, int reserveCount) {
    // A quarter of a generous limit stays with the program too.
    const long kept = std::max<long>(reserveCount, limit / 4);
    return int(std::clamp<long>(limit - kept, 0, kMostBudget));
}

DescriptorBudget& DescriptorBudget::Process() {
    static DescriptorBudget budget([] {
        rlimit limit{};
        const long files = getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
                               ? 1024
                               : long(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
        return FromLimit(files, reserve.load() + kSanitizerReserve);
    }());
    return budget;
}

void DescriptorBudget::SetReserve(int count) {
    reserve.store(count);
}

bool DescriptorBudget::TryTake(int count) {
    int left = left_.load(std::memory_order_relaxed);
    while (left >= count) {
        if (left_.compare_exchange_weak(left, left - count, std::memory_order_relaxed)) return true;
    }
    return false;
}

void DescriptorBudget::Give(int count) {
    left_.fetch_add(count, std::memory_order_relaxed);
}

}  // namespace quarrow
