// The helper threads: tasks run in the order posted, the bound holds however
// much is posted, an abandoned task makes room, idle helpers end, and a
// budget of descriptors leaves the program its reserve.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "DescriptorBudget.h"
#include "HelperPool.h"

namespace quarrow::testing {
namespace {

using namespace std::chrono_literals;

// A gate tasks wait at until it opens; counts who waits.
class Gate {
public:
    // With the gate already open, the wait returns at once and never lets go of the lock, so no
    // other thread sees the count rise. With it shut, the wait frees the lock and the raised count
    // becomes visible. The lambda is also checked after a stray wake-up.
    void Pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
        changed_.notify_all();
    }
    // An open gate stays open: tasks that arrive later go straight through.
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns once at least `count` tasks wait. There is no time limit, so a test whose tasks
    // never arrive hangs here instead of failing.
    void WaitForWaiting(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }
    int Waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Records the order tasks ran in, and lets a test wait for a count.
class Log {
public:
    void Add(int value) {
        const std::lock_guard lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }
    // The copy is made under the lock and may hold more than `count` values if further tasks have
    // already added theirs.
    std::vector<int> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return values_.size() >= count; });
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> values_;
};

TEST(HelperPoolTest, OneHelperRunsTasksInTheOrderPosted) {
    HelperPool pool({1, 0, 5s});
    Log log;
    for (int i = 0; i < 50; ++i) pool.Post([&log, i] { log.Add(i); });
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[std::size_t(i)] = i;
    // With a single helper, the order of the Add calls is the order the tasks ran in. The wait for
    // all 50 also matters because each task holds a reference to the log.
    EXPECT_EQ(log.WaitFor(50), expected);
    EXPECT_EQ(pool.Started(), 1);
}

TEST(HelperPoolTest, NeverMoreHelpersThanTheBoundHoweverMuchIsPosted) {
    HelperPool pool({4, 0, 5s});
    Gate gate;
    Log log;
    for (int i = 0; i < 100; ++i)
        pool.Post([&, i] {
            gate.Pass();
            log.Add(i);
        });
    // Four tasks at the shut gate keep four helpers busy while the other 96 wait, so the count of
    // threads is read while the pool is full.
    gate.WaitForWaiting(4);
    EXPECT_EQ(pool.Threads(), 4);
    gate.Open();
    log.WaitFor(100);
    EXPECT_LE(pool.Started(), 4);
}

TEST(HelperPoolTest, AnAbandonedTaskMakesRoomAndItsHelperLeavesWhenItReturns) {
    HelperPool pool({2, 0, 5s});
    Gate stuck;
    Gate others;
    std::vector<HelperPool::Ticket> tickets;
    tickets.reserve(2);
    for (int i = 0; i < 2; ++i) tickets.push_back(pool.Post([&] { stuck.Pass(); }));
    stuck.WaitForWaiting(2);
    Log log;
    // Both helpers are stuck in the first gate, so this task can only start once one of them no
    // longer counts.
    pool.Post([&] {
        others.Pass();
        log.Add(1);
    });
    EXPECT_EQ(pool.Threads(), 2) << "no room while both count";
    pool.Abandon(tickets[0]);
    pool.Abandon(tickets[0]);  // once is enough
    others.WaitForWaiting(1);
    // Three threads: the two still stuck, abandoned or not, and the one that runs the third task.
    EXPECT_EQ(pool.Threads(), 3);
    others.Open();
    log.WaitFor(1);
    // The stuck tasks refer to a gate local to this test, so the loops below let it end only after
    // no task is under way.
    stuck.Open();
    // Back to the bound once the stuck task returns.
    while (pool.Threads() > 2) std::this_thread::yield();
    while (HelperPool::TasksUnderWay() > 0) std::this_thread::yield();
}

TEST(HelperPoolTest, IdleHelpersEnd) {
    HelperPool pool({3, 0, 1ms});
    Log log;
    for (int i = 0; i < 3; ++i) pool.Post([&log, i] { log.Add(i); });
    log.WaitFor(3);
    while (pool.Threads() > 0) std::this_thread::yield();
    // No thread is left by now, so this task runs only if posting starts a helper again. Its value
    // is last, whatever order the first three came in.
    pool.Post([&log] { log.Add(3); });
    EXPECT_EQ(log.WaitFor(4).back(), 3);
}

struct BudgetCase {
    long limit;
    int reserve;
    int budget;
};

class DescriptorBudgetFromLimitTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DescriptorBudgetFromLimitTest, LeavesTheReserve) {
    EXPECT_EQ(DescriptorBudget::FromLimit(GetParam().limit, GetParam().reserve), GetParam().budget);
}

// Small limits give the limit less the reserve, and zero where that would be negative: 20 - 16 =
// 4, but 6 with a reserve of 16 gives 0. Larger ones give less than the difference: 256 gives 192,
// not 240, and both 1024 and 1 << 20 give 512.
INSTANTIATE_TEST_SUITE_P(Limits, DescriptorBudgetFromLimitTest,
                         ::testing::Values(BudgetCase{6, 16, 0}, BudgetCase{20, 16, 4},
                                           BudgetCase{6, 4, 2}, BudgetCase{1024, 16, 512},
                                           BudgetCase{256, 16, 192}, BudgetCase{1 << 20, 16, 512}));

TEST(DescriptorLeaseTest, TakesWhatIsLeftAndGivesItBack) {
    DescriptorBudget budget(3);
    {
        DescriptorLease two(budget, 2);
        // Only one descriptor is left of three, so a lease for two gets none at all, and the one
        // stays in the budget.
        DescriptorLease another(budget, 2);
        EXPECT_TRUE(two.Held());
        EXPECT_FALSE(another.Held());
        EXPECT_EQ(budget.Left(), 1);
        // The move takes nothing more and gives nothing back. At the end of the block the two
        // return once: a second return by the emptied lease would leave 5, not 3.
        DescriptorLease moved = std::move(two);
        EXPECT_EQ(budget.Left(), 1);
    }
    EXPECT_EQ(budget.Left(), 3);
}

}  // namespace
}  // namespace quarrow::testing
