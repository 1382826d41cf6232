// When the walk's own reads count as waiting for a disk: only sleeps inside
// an open or a read of a folder do, never the thread's sleeps elsewhere or
// time the scheduler took it away.
#include <gtest/gtest.h>

#include <vector>

#include "SlowReads.h"

namespace quarrow::testing {
namespace {

class FakeThreadClock final : public SlowReads::ThreadClock {
public:
    long long Now() override { return now; }
    long Sleeps() override { return sleeps; }
    long long now = 1'000'000'000;
    long sleeps = 0;
};

// A run of alike calls: how long each took, whether the thread slept inside
// it (true: in every call; or in every `sleepEvery`th), and how often it
// slept between two of them (the toolkit's own waits).
struct Calls {
    int count;
    long long microseconds;
    bool sleptInside;
    int sleepsBetween = 0;
    SlowReads::Call kind = SlowReads::Call::Read;
    int sleepEvery = 0;
};

struct SlowCase {
    const char* label;
    std::vector<Calls> runs;
    bool slow;
};

class SlowReadsTest : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowReadsTest, OnlyWaitsInsideTheCallsCount) {
    FakeThreadClock clock;
    SlowReads reads(clock);
    for (const Calls& run : GetParam().runs) {
        for (int i = 0; i < run.count; ++i) {
            clock.sleeps += run.sleepsBetween;
            clock.now += 2'000'000;  // between calls: matching, listing, pumping
            const SlowReads::Mark mark = reads.Before();
            clock.now += run.microseconds * 1000;
            if (run.sleptInside || (run.sleepEvery > 0 && i % run.sleepEvery == 0)) ++clock.sleeps;
            reads.After(mark, run.kind);
        }
    }
    EXPECT_EQ(reads.Slow(), GetParam().slow);
}

constexpr auto kOpen = SlowReads::Call::Open;

INSTANTIATE_TEST_SUITE_P(
    Threads, SlowReadsTest,
    ::testing::Values(
        SlowCase{"warm_reads", {{200, 10, false}}, false},
        SlowCase{"warm_big_folders", {{200, 400, false}}, false},
        SlowCase{"the_toolkit_waits_between_watched_reads", {{200, 2000, false, 3}}, false},
        SlowCase{"a_scheduler_pause_in_every_read", {{200, 5000, false, 1}}, false},
        SlowCase{"a_slow_disk", {{40, 2000, true}}, true},
        SlowCase{"a_cold_fast_disk", {{40, 150, true}}, true},
        SlowCase{"a_cold_disk_told_from_the_first_waits", {{4, 150, true}}, true},
        SlowCase{"a_warm_walk_after_a_few_waits_at_its_start",
                 {{3, 150, true}, {200, 10, false}},
                 false},
        // An open, a read and the read that finds the end, for each folder.
        SlowCase{
            "a_cold_disk_the_host_caches", {{48, 40, false, 0, SlowReads::Call::Read, 3}}, true},
        SlowCase{"a_few_waits_among_many_reads",
                 {{16, 2000, false}, {16, 2000, false}, {3, 2000, true}, {200, 10, false}},
                 false},
        SlowCase{"a_very_slow_open_once_watched",
                 {{16, 2000, false}, {1, 150'000, true, 0, kOpen}},
                 true},
        SlowCase{"a_very_slow_open_that_never_slept",
                 {{16, 2000, false}, {1, 150'000, false, 0, kOpen}, {15, 10, false}},
                 false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SlowReadsResetTest, ANewWalkStartsFromNothing) {
    FakeThreadClock clock;
    SlowReads reads(clock);
    for (int i = 0; i < 40; ++i) {
        const SlowReads::Mark mark = reads.Before();
        clock.now += 2'000'000;
        ++clock.sleeps;
        reads.After(mark, SlowReads::Call::Read);
    }
    ASSERT_TRUE(reads.Slow());
    reads.Reset();
    EXPECT_FALSE(reads.Slow());
}

}  // namespace
}  // namespace quarrow::testing
