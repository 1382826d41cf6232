// The folder chooser's reads on helper threads: what a listing holds and how
// a folder is opened; reads held, dropped, joined and given up waiting for;
// reads waiting for a descriptor; link checks that hang; a lister gone first.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorBudget.h"
#include "FolderLister.h"
#include "HelperPool.h"
#include "Seams.h"
#include "TempTree.h"
#include "WalkMarks.h"

namespace quarrow::testing {
namespace {

using namespace std::chrono_literals;
using Folder = FolderLister::Folder;
using Kind = FolderLister::Event::Kind;
using Lines = std::vector<std::string>;

// The event's kind is the index into the texts, so these must stay in the order of the
// enumerators. Names follow after a blank and are joined by commas, as in "listed alpha,Beta"; an
// event without names gives the bare text.
std::string Line(const FolderLister::Event& event) {
    static const char* const kinds[] = {"not answering", "listed", "link", "finished", "failed"};
    std::string line = kinds[int(event.kind)];
    for (std::size_t i = 0; i < event.names.size(); ++i)
        line += (i == 0 ? " " : ",") + event.names[i];
    return line;
}

// What one request heard, one line per event; a test waits for a kind.
class Heard {
public:
    // The returned function keeps a pointer to this object, which therefore has to outlive the
    // last event. Events come from other threads, so the line and its kind are added under one
    // lock and a waiting test sees both or neither.
    FolderLister::Listener Listener() {
        return [this](const FolderLister::Event& event) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(Line(event));
            kinds_.push_back(event.kind);
            changed_.notify_all();
        };
    }
    // Returns at once if the kind was heard before, and otherwise waits without a limit. The
    // result is everything heard so far, not just the line waited for.
    Lines WaitFor(Kind kind) {
        std::unique_lock lock(mutex_);
        changed_.wait(
            lock, [&] { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); });
        return lines_;
    }
    Lines Now() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Lines lines_;
    std::vector<Kind> kinds_;
};

// What was heard besides not answering, which a read may hear at any time
// before it is listed where the while it has is none.
Lines Answers(Lines lines) {
    std::erase(lines, "not answering");
    return lines;
}

// Returns once every task posted to a pool of one helper before it has
// returned (none of them abandoned).
void Drain(HelperPool& pool) {
    // The promise lives on this stack frame and the task refers to it, so the wait must come
    // before the return.
    std::promise<void> done;
    pool.Post([&done] { done.set_value(); });
    done.get_future().wait();
}

// A tree with a folder of each kind a listing meets; "sys" is a system folder.
class FolderListerTest : public ::testing::Test {
protected:
    FolderListerTest() {
        for (const char* dir : {"top/Beta", "top/alpha/x", "top/.hidden", "top/sys",
                                "top/inner/deep", "held/a", "other/b"})
            tree.Dir(dir);
        tree.File("top/file");
        tree.Link("top/tofolder", "alpha");
        tree.Link("top/tofile", "file");
        tree.Link("top/broken", "missing");
        tree.Link("top/.hiddenlink", "alpha");
        tree.Link("outer", "top");
        // Filled in first and only then stored as a pointer to const, since the marks are shared
        // with helper threads afterwards.
        auto walkMarks = std::make_shared<WalkMarks>();
        walkMarks->system = SystemFolders({tree.Path("top/sys")});
        marks = walkMarks;
        // Only the read of "held" stops until Release; every other folder is read straight away.
        reader.hold = [this](const std::string& path) { return path == tree.Path("held"); };
    }

    // An hour means that no test sees "not answering" unless it asks for it; with 0ms it may come
    // at any moment. The budget and reader are passed as plain pointers to members of the fixture,
    // which outlives the lister each test makes.
    FolderLister::Setup ListerSetup(std::chrono::milliseconds answerWithin = 1h) {
        FolderLister::Setup setup;
        setup.pool = pool;
        setup.budget = &budget;
        setup.reader = &reader;
        setup.marks = marks;
        setup.answerWithin = answerWithin;
        setup.descriptorRetry = 1ms;
        return setup;
    }
    Folder Below(std::vector<FolderLister::Step> steps) const {
        return {tree.Root(), std::move(steps)};
    }
    // Counts the reads that reached the reader, so a request that was dropped or joined to another
    // adds nothing.
    int ReadsOf(const std::string& relative) {
        const auto folders = reader.Folders();
        return int(std::count(folders.begin(), folders.end(), tree.Path(relative)));
    }

    TempTree tree;
    HeldReader reader;
    std::shared_ptr<const WalkMarks> marks;
    // Tests compare what is left with the total to show that a read gave back what it took, even
    // when nobody hears its result.
    DescriptorBudget budget{16};
    // With a single helper, one held read keeps all others waiting until it is given up on.
    std::shared_ptr<HelperPool> pool = std::make_shared<HelperPool>(HelperPool::Setup{1, 0, 5s});
};

struct ListingCase {
    const char* name;
    const char* start;  // below the tree
    // A step is a name, with an optional true that allows this step to be a link.
    std::vector<FolderLister::Step> below;
    Lines heard;
};

class FolderListerListingTest : public FolderListerTest,
                                public ::testing::WithParamInterface<ListingCase> {
protected:
    // What a lister made so hears of the case's folder, to its end.
    Lines HeardOf(const FolderLister::Setup& setup) {
        Lines heardOf;
        {
            FolderLister lister(setup);
            Heard heard;
            const std::string start = GetParam().start;
            lister.List({start.empty() ? tree.Root() : tree.Path(start), GetParam().below},
                        heard.Listener());
            heardOf =
                heard.WaitFor(GetParam().heard.back() == "failed" ? Kind::Failed : Kind::Finished);
        }
        // The helper lets the lister's readers, counted in the budget, go.
        Drain(*pool);
        return heardOf;
    }
};

TEST_P(FolderListerListingTest, HearsTheSubfoldersThenTheLinksToFolders) {
    EXPECT_EQ(HeardOf(ListerSetup()), GetParam().heard);
    EXPECT_FALSE(reader.HeldOnWalkThread());
}

// The same, with the tree taken for a far file system's: each folder is read,
// and each link asked, in a reader process.
TEST_P(FolderListerListingTest, HearsTheSameOfAFolderReadInAReaderProcess) {
    auto far = std::make_shared<WalkMarks>(*marks);
    far->farPoints = {tree.Root()};
    FolderLister::Setup setup = ListerSetup();
    setup.reader = nullptr;
    setup.marks = far;
    setup.farReader = QUARROW_READER;
    EXPECT_EQ(HeardOf(setup), GetParam().heard);
    EXPECT_EQ(reader.Folders(), std::vector<std::string>{}) << "read here";
}

// For "top" the hidden entries and "sys" are left out, and of the links only "tofolder" is told,
// as "tofile" and "broken" lead to no folder. The starting place may itself be a link, but a step
// below it may not unless it is marked: "outer" fails as a step even when the step after it is
// marked. A step is a single name, so a slash or ".." fails too.
INSTANTIATE_TEST_SUITE_P(
    ChooserFolders, FolderListerListingTest,
    ::testing::Values(
        ListingCase{"APlace", "top", {}, {"listed alpha,Beta,inner", "link tofolder", "finished"}},
        ListingCase{"APlaceNamedThroughALink",
                    "outer",
                    {},
                    {"listed alpha,Beta,inner", "link tofolder", "finished"}},
        ListingCase{"FoldersBelowAPlace", "", {{"top"}, {"inner"}}, {"listed deep", "finished"}},
        ListingCase{"ALinkBelowIsNotFollowed", "", {{"top"}, {"tofolder"}}, {"failed"}},
        ListingCase{"ALinkFoundToLeadToAFolderIsFollowed",
                    "",
                    {{"top"}, {"tofolder", true}},
                    {"listed x", "finished"}},
        ListingCase{
            "NoLinkFollowedAboveALinkStep", "", {{"outer"}, {"tofolder", true}}, {"failed"}},
        ListingCase{"AMissingFolder", "", {{"missing"}}, {"failed"}},
        ListingCase{"AFile", "top/file", {}, {"failed"}},
        ListingCase{"ANameWithASlash", "", {{"top/inner"}}, {"failed"}},
        ListingCase{"ADotDot", "top", {{"alpha"}, {".."}}, {"failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderListerTest, NothingIsHeardWhileTheReadIsHeldAndTheListingOnRelease) {
    FolderLister lister(ListerSetup());
    Heard heard;
    lister.List(Below({{"held"}}), heard.Listener());
    while (reader.Holding() == 0) std::this_thread::yield();
    // The helper is known to be inside the read by now, so silence here is not just a late start.
    EXPECT_EQ(heard.Now(), Lines{});
    reader.Release();
    EXPECT_EQ(heard.WaitFor(Kind::Finished), (Lines{"listed a", "finished"}));
}

TEST_F(FolderListerTest, ADroppedQueuedReadIsNeverStartedAndOneUnderWayIsLetGo) {
    FolderLister lister(ListerSetup());
    Heard underWay, queued;
    const auto first = lister.List(Below({{"held"}}), underWay.Listener());
    while (reader.Holding() == 0) std::this_thread::yield();
    // The pool's one helper is taken: this one waits behind it.
    const auto second = lister.List(Below({{"other"}}), queued.Listener());
    // Both are dropped while the helper is still held, so the second cannot have begun.
    lister.Drop(second);
    lister.Drop(first);
    reader.Release();
    // The released read ends on the helper after Release has returned. Only when the pool is
    // drained do the empty lists prove that nothing was said.
    Drain(*pool);
    EXPECT_EQ(underWay.Now(), Lines{});
    EXPECT_EQ(queued.Now(), Lines{});
    EXPECT_EQ(ReadsOf("other"), 0);
    EXPECT_EQ(lister.ReadsStarted(), 1);
    EXPECT_EQ(budget.Left(), budget.Total());
}

TEST_F(FolderListerTest, AReadThatDoesNotAnswerIsReportedMakesRoomAndMayAnswerLater) {
    FolderLister lister(ListerSetup(0ms));
    // Two listeners, because the events of the stuck read and of the one that gets past it must
    // not mix.
    Heard stuck, next;
    lister.List(Below({{"held"}}), stuck.Listener());
    EXPECT_EQ(stuck.WaitFor(Kind::NotAnswering), Lines{"not answering"});
    // The only helper is stuck, but no longer counts.
    lister.List(Below({{"other"}}), next.Listener());
    EXPECT_EQ(Answers(next.WaitFor(Kind::Finished)), (Lines{"listed b", "finished"}));
    reader.Release();
    // Compared without Answers: the read stayed held until it was reported, so here "not
    // answering" has to come, exactly once and first.
    EXPECT_EQ(stuck.WaitFor(Kind::Finished), (Lines{"not answering", "listed a", "finished"}));
}

TEST_F(FolderListerTest, AskingAgainForAFolderNotListedYetJoinsTheReadUnderWay) {
    FolderLister lister(ListerSetup(0ms));
    Heard first, again, later;
    const auto request = lister.List(Below({{"held"}}), first.Listener());
    first.WaitFor(Kind::NotAnswering);
    // Not answering can be told before the read reaches its folder; dropped
    // before then, it would end there and leave nothing to join.
    while (reader.Holding() == 0) std::this_thread::yield();
    lister.Drop(request);
    lister.List(Below({{"held"}}), again.Listener());
    EXPECT_EQ(again.Now(), Lines{"not answering"}) << "told at once";
    reader.Release();
    EXPECT_EQ(again.WaitFor(Kind::Finished), (Lines{"not answering", "listed a", "finished"}));
    EXPECT_EQ(ReadsOf("held"), 1);
    EXPECT_EQ(first.Now(), Lines{"not answering"});
    // Listed: the next request reads it anew.
    lister.List(Below({{"held"}}), later.Listener());
    EXPECT_EQ(Answers(later.WaitFor(Kind::Finished)), (Lines{"listed a", "finished"}));
    EXPECT_EQ(ReadsOf("held"), 2);
}

TEST_F(FolderListerTest, AReadWaitsForADescriptorInsteadOfFailing) {
    DescriptorBudget none(2);
    // Takes the whole budget, so the read below cannot start until the test gives it back.
    ASSERT_TRUE(none.TryTake(2));
    auto setup = ListerSetup();
    setup.budget = &none;
    FolderLister lister(setup);
    Heard heard;
    lister.List(Below({{"other"}}), heard.Listener());
    EXPECT_EQ(lister.ReadsStarted(), 0);
    none.Give(2);
    EXPECT_EQ(heard.WaitFor(Kind::Finished), (Lines{"listed b", "finished"}));
    // Looked at right after "finished" is heard, so a read must return its descriptors before it
    // reports the end.
    EXPECT_EQ(none.Left(), 2);
}

TEST_F(FolderListerTest, ALinkCheckThatHangsHoldsNeitherTheListingNorTheLister) {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    auto setup = ListerSetup(0ms);
    // Blocks like a link into a file system that does not answer. Once let go, fstatat with no
    // flags follows the link, so it is true for a link to a folder and false for one to a file or
    // to nothing. It refers to locals of the test, which therefore waits for "finished" before it
    // ends.
    setup.leadsToFolder = [&](int fd, const std::string& name) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
        struct stat target {};
        return fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    };
    FolderLister lister(setup);
    Heard heard, next;
    lister.List(Below({{"top"}}), heard.Listener());
    // Heard while the first link check is still blocked, so the subfolders must be told before any
    // link is looked at.
    EXPECT_EQ(Answers(heard.WaitFor(Kind::Listed)), Lines{"listed alpha,Beta,inner"});
    // Given up waiting for: the pool's one helper may be replaced.
    lister.List(Below({{"other"}}), next.Listener());
    EXPECT_EQ(Answers(next.WaitFor(Kind::Finished)), (Lines{"listed b", "finished"}));
    {
        // Set under the lock, so that a check between testing the flag and going to sleep cannot
        // miss the wake-up.
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    EXPECT_EQ(Answers(heard.WaitFor(Kind::Finished)),
              (Lines{"listed alpha,Beta,inner", "link tofolder", "finished"}));
}

TEST_F(FolderListerTest, NothingIsHeardOnceTheListerIsGone) {
    Heard heard;
    {
        // The lister goes while its read is still held and Release comes only after the block. A
        // destructor that waited for the read would hang here.
        FolderLister lister(ListerSetup());
        lister.List(Below({{"held"}}), heard.Listener());
        while (reader.Holding() == 0) std::this_thread::yield();
    }
    reader.Release();
    Drain(*pool);
    EXPECT_EQ(heard.Now(), Lines{});
    // The read has nobody left to report to but must still give its descriptors back.
    EXPECT_EQ(budget.Left(), budget.Total());
}

TEST(FolderListerMountTableTest, SystemFoldersAreLeftOut) {
    // Only the pool is set; the rest keeps its defaults, so this reads the real root of the
    // machine.
    FolderLister::Setup setup;
    setup.pool = std::make_shared<HelperPool>(HelperPool::Setup{1, 0, 5s});
    FolderLister lister(setup);
    Heard heard;
    lister.List({"/", {}}, heard.Listener());
    const std::string listed = Answers(heard.WaitFor(Kind::Finished)).front();
    // The comma keeps "usr" from matching inside a longer name. It also means that some other
    // folder has to sort before it.
    EXPECT_NE(listed.find(",usr"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(",proc"), std::string::npos) << listed;
}

}  // namespace
}  // namespace quarrow::testing
