// Folders read ahead of the walk on helper threads: the walk's own thread
// keeps pumping while it waits, a newer request drops what was queued, the
// results are the same with any number of helpers, descriptors stay within
// the budget, and nothing waits for a read that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorBudget.h"
#include "FileSystemEnumeration.h"
#include "HelperPool.h"
#include "Seams.h"
#include "SearchRequest.h"
#include "WalkFixture.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

// A tree of every kind the walk meets: nested matches, hidden and linked
// folders, empty ones, a deep chain, names that sort apart from their bytes.
void MakeMixedTree(const TempTree& tree) {
    for (const char* path :
         {"m_top", "B/m_b", "B/x", "a/m_a", "a/deep/m_deep", "a/deep/er/m_er", "a/Été/m_été",
          "c/.hidden/m_hidden", "c/m_c", "e/m_e", "e/f/g/h/i/j/k/m_k", "z/m_z"}) {
        tree.File(path);
    }
    tree.Dir("empty/inner");
    tree.Link("m_link", "a");
    for (int i = 0; i < 40; ++i)
        tree.File("wide/w" + std::to_string(i) + "/m_" + std::to_string(i));
}

struct Results {
    Names names;
    Names folders;
};

Results Search(FileSystemEnumeration& fs, const std::string& folder, const std::string& part) {
    RecordingHost host;
    SearchRequest request(fs, host);
    request.Run({folder, part, ""});
    fs.WaitForHelpers();  // what was read ahead and not used is still being read
    return {host.names, host.folders};
}

class SameResultsTest : public ::testing::TestWithParam<int> {
protected:
    TempTree tree;
};

// The order of the results is the walk's, however many helpers read ahead.
TEST_P(SameResultsTest, WithAnyNumberOfHelpers) {
    MakeMixedTree(tree);
    FileSystemEnumeration direct{SystemFolders()};
    const Results expected = Search(direct, tree.Root(), "m_");
    ASSERT_EQ(expected.names.size(), 51u);  // not the one in the hidden folder

    HeldReader reader;
    FileSystemEnumeration fs(Played(reader, FolderStatus::Kernel(), GetParam()));
    const Results found = Search(fs, tree.Root(), "m_");
    EXPECT_EQ(found.names, expected.names);
    EXPECT_EQ(found.folders, expected.folders);
    EXPECT_EQ(fs.HelpersStarted() > 0, GetParam() > 0);
    // Searched again: the same, from a fresh plan.
    EXPECT_EQ(Search(fs, tree.Root(), "m_").names, expected.names);
}

INSTANTIATE_TEST_SUITE_P(Helpers, SameResultsTest, ::testing::Values(0, 1, 8));

TEST(ReadAheadTest, TheWalkKeepsPumpingWhileAReadIsOutstanding) {
    TempTree tree;
    for (const char* path : {"a/m1", "slow/m2", "slow/deeper/m3", "z/m4"}) tree.File(path);
    HeldReader reader;
    reader.hold = [&](const std::string& path) { return path == tree.Path("slow"); };
    FileSystemEnumeration fs(Played(reader, FolderStatus::Kernel(), 2));
    RecordingHost host;
    int pumpsWhileHeld = 0;
    host.always = [&] {
        // Past "a", the walk can only be waiting for the held folder.
        const bool waitingForSlow = host.waiting && host.names == Names{"m1"};
        if (waitingForSlow && reader.Holding() > 0 && ++pumpsWhileHeld == 3) reader.Release();
    };
    SearchRequest request(fs, host);
    request.Run({tree.Root(), "m", ""});
    fs.WaitForHelpers();
    EXPECT_FALSE(reader.HeldOnWalkThread());
    EXPECT_GE(pumpsWhileHeld, 3);
    EXPECT_EQ(host.names, (Names{"m1", "m2", "m3", "m4"}));
}

TEST(ReadAheadTest, ANewerRequestDropsTheReadsQueuedForTheOlder) {
    TempTree tree;
    for (int i = 0; i < 30; ++i) {
        const std::string folder = "old/f" + std::to_string(100 + i);
        tree.File(folder + "/one/m_old");
        tree.File(folder + "/two/m_old");
    }
    for (const char* path : {"new/m_a", "new/b/m_b", "new/c/m_c"}) tree.File(path);
    HeldReader reader;
    reader.hold = [&](const std::string& path) { return path == tree.Path("old/f100"); };
    // One helper, held in the first read: what was queued behind it can only
    // be read after the newer request came.
    FileSystemEnumeration fs(Played(reader, FolderStatus::Kernel(), 1));
    RecordingHost host;
    SearchRequest request(fs, host);
    std::size_t readBeforeNewer = 0;
    host.always = [&] {
        if (readBeforeNewer == 0 && reader.Holding() > 0) {
            readBeforeNewer = reader.Folders().size();
            request.Run({tree.Path("new"), "m_", ""});
        } else if (readBeforeNewer != 0) {
            reader.Release();  // the older walk has learnt of the newer request
        }
    };
    request.Run({tree.Path("old"), "m_", ""});

    EXPECT_EQ(host.names, (Names{"m_a", "m_b", "m_c"}));
    fs.WaitForHelpers();
    const Names read = reader.Folders();
    ASSERT_GT(readBeforeNewer, 0u);
    for (std::size_t i = readBeforeNewer; i < read.size(); ++i)
        EXPECT_TRUE(read[i].starts_with(tree.Path("new"))) << read[i];
}

struct BudgetCase {
    const char* label;
    int helpers;
};

class DescriptorBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// However wide and deep the tree, reading ahead or not: a few descriptors
// at a time, and none left after the walk.
TEST_P(DescriptorBudgetTest, StaysWithinTheBudget) {
    TempTree tree;
    std::string deep = "deep";
    for (int level = 0; level < 60; ++level) deep += "/d";
    tree.File(deep + "/m_bottom");
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 5; ++j)
            tree.File("wide/w" + std::to_string(i) + "/v" + std::to_string(j) + "/m_leaf");
    HeldReader reader;
    FileSystemEnumeration fs(Played(reader, FolderStatus::Kernel(), GetParam().helpers));
    RecordingHost host;
    const int before = OpenDescriptors();
    int most = before;
    host.always = [&] { most = std::max(most, OpenDescriptors()); };
    SearchRequest(fs, host).Run({tree.Root(), "m_", ""});
    fs.WaitForHelpers();
    EXPECT_EQ(host.names.size(), 151u);
    const int budget = DescriptorCache::kMostKept + 2 * GetParam().helpers + 2;
    EXPECT_LE(most - before, budget);
    EXPECT_EQ(OpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Walks, DescriptorBudgetTest,
                         ::testing::Values(BudgetCase{"direct", 0}, BudgetCase{"ahead", 8}),
                         [](const auto& info) { return std::string(info.param.label); });

// With no descriptor left in the budget, a helper still reads each folder the
// walk waits for, one at a time, with the descriptor the walk would have used:
// the walk's own thread, the window's, never waits in a read of its own.
TEST(ReadAheadTest, WithNoDescriptorLeftTheWalksThreadStillReadsNothing) {
    TempTree tree;
    MakeMixedTree(tree);
    FileSystemEnumeration direct{SystemFolders()};
    const Results expected = Search(direct, tree.Root(), "m_");

    HeldReader reader;  // holds nothing, but tells a read on the walk's thread
    reader.hold = [](const std::string&) { return true; };
    reader.Release();
    DescriptorBudget none(0);
    FileSystemEnumeration::Setup setup = Played(reader, FolderStatus::Kernel(), 8);
    setup.descriptors = &none;
    FileSystemEnumeration fs(setup);
    const Results found = Search(fs, tree.Root(), "m_");
    EXPECT_EQ(found.names, expected.names);
    EXPECT_EQ(found.folders, expected.folders);
    EXPECT_FALSE(reader.HeldOnWalkThread());
    EXPECT_EQ(none.Left(), 0);
}

TEST(ReadAheadTest, ClosingDoesNotWaitForAReadThatNeverEnds) {
    TempTree tree;
    for (const char* path : {"a/m1", "stuck/m2", "z/m3"}) tree.File(path);
    HeldReader reader;
    reader.hold = [&](const std::string& path) { return path == tree.Path("stuck"); };
    {
        FileSystemEnumeration fs(Played(reader, FolderStatus::Kernel(), 2));
        RecordingHost host;
        SearchRequest request(fs, host);
        host.always = [&] {
            // The window closes while the walk waits for the stuck folder.
            if (host.waiting && host.names == Names{"m1"} && reader.Holding() > 0)
                request.StopAll();
        };
        request.Run({tree.Root(), "m", ""});
        EXPECT_EQ(host.names, Names{"m1"});
    }
    // Gone, and the read still hangs: nothing waited for it.
    EXPECT_EQ(reader.Holding(), 1);
    reader.Release();
    // A helper that took a folder before the search went may still be about
    // to read it with this reader, and then looks at the clock as it hands
    // the read in.
    while (ReadAhead::ReadsUnderWay() > 0 || HelperPool::TasksUnderWay() > 0)
        std::this_thread::yield();
}

// A clock that stands still until a test moves it.
class StillClock final : public SlowReads::ThreadClock {
public:
    long long Now() override { return now.load(); }
    long Sleeps() override { return 0; }
    std::atomic<long long> now{1'000'000'000};
};

constexpr long long kSecond = 1'000'000'000;

struct UnansweredCase {
    const char* label;
    const char* start;  // the folder searched, below the tree
    Names found;
};

class UnansweredTest : public ::testing::TestWithParam<UnansweredCase> {};

// A folder whose read never answers is passed over as one that cannot be
// read, while the progress line names it; newer requests pass it over at
// once, never read it a second time, and the helpers stay within bounds.
TEST_P(UnansweredTest, IsPassedOverOnceAndNeverReadAgain) {
    TempTree tree;
    for (const char* path : {"top/a/m1", "top/dead/m2", "top/dead/sub/m3", "top/z/m4"})
        tree.File(path);
    const std::string dead = tree.Path("top/dead");
    HeldReader reader;
    reader.hold = [&](const std::string& path) { return path == dead; };
    StillClock clock;
    auto pool = std::make_shared<HelperPool>(HelperPool::Setup{2, 0, std::chrono::seconds(5)});
    auto setup = Played(reader, FolderStatus::Kernel(), 2);
    setup.clock = &clock;
    setup.readAhead.pool = pool;
    {
        FileSystemEnumeration fs(setup);
        RecordingHost host;
        // Time passes only once nothing but the stuck read is under way, so
        // that no other read can seem to give no answer.
        host.always = [&] {
            if (host.waiting && reader.Holding() > 0 && ReadAhead::ReadsUnderWay() == 1)
                clock.now += kSecond;
        };
        SearchRequest request(fs, host);
        const std::string folder = tree.Path(GetParam().start);
        request.Run({folder, "m", ""});
        EXPECT_EQ(host.names, GetParam().found);
        EXPECT_NE(std::find(host.texts.begin(), host.texts.end(), dead + "*m*"), host.texts.end());
        for (int key = 0; key < 50; ++key) {
            request.Run({folder, "m", ""});
            EXPECT_EQ(host.names, GetParam().found);
        }
        const Names read = reader.Folders();
        EXPECT_EQ(std::count(read.begin(), read.end(), dead), 1);
        EXPECT_LE(pool->Threads(), 3) << "two helpers and the stuck one";
    }
    reader.Release();
    // The stuck read's helper still looks at this test's clock once its read
    // has ended, as it hands the read in: its task must be over too.
    while (ReadAhead::ReadsUnderWay() > 0 || HelperPool::TasksUnderWay() > 0)
        std::this_thread::yield();
}

INSTANTIATE_TEST_SUITE_P(Folders, UnansweredTest,
                         ::testing::Values(UnansweredCase{"below", "top", {"m1", "m4"}},
                                           UnansweredCase{"the_first", "top/dead", {}}),
                         [](const auto& info) { return std::string(info.param.label); });

class StuckWithFewDescriptorsTest : public ::testing::TestWithParam<int> {};

// A read that never answers keeps what its helper holds, and the budget may
// have had little more: once it is passed over, every folder after it is
// still read, by a helper or by the walk, and the walk ends.
TEST_P(StuckWithFewDescriptorsTest, EveryOtherFolderIsStillRead) {
    TempTree tree;
    for (const char* path : {"top/a/m1", "top/dead/m2", "top/k/m3", "top/k/l/m4", "top/z/m5"})
        tree.File(path);
    const std::string dead = tree.Path("top/dead");
    HeldReader reader;
    reader.hold = [&](const std::string& path) { return path == dead; };
    StillClock clock;
    DescriptorBudget budget(GetParam());
    auto setup = Played(reader, FolderStatus::Kernel(), 2);
    setup.clock = &clock;
    setup.descriptors = &budget;
    {
        FileSystemEnumeration fs(setup);
        RecordingHost host;
        SearchRequest request(fs, host);
        int stuckPumps = 0;
        host.always = [&] {
            if (!host.waiting || reader.Holding() == 0 || ReadAhead::ReadsUnderWay() != 1) return;
            clock.now += kSecond;
            // Far longer than any pass-over: the walk waits for what no one reads.
            if (++stuckPumps == 1'000) request.StopAll();
        };
        request.Run({tree.Path("top"), "m", ""});
        EXPECT_EQ(host.names, (Names{"m1", "m3", "m4", "m5"}));
        EXPECT_LT(stuckPumps, 1'000);
        EXPECT_EQ(fs.Shortages(), 0);
    }
    reader.Release();
    while (ReadAhead::ReadsUnderWay() > 0 || HelperPool::TasksUnderWay() > 0)
        std::this_thread::yield();
    EXPECT_EQ(budget.Left(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Budgets, StuckWithFewDescriptorsTest, ::testing::Values(0, 1, 2, 3, 4, 8));

}  // namespace
}  // namespace quarrow::testing
