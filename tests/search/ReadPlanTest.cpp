// The read-ahead's plan alone, played event by event: which folder a helper
// claims next after reads end, are retried, dropped or taken, within the
// bounds of folders, bytes and descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DescriptorBudget.h"
#include "Fakes.h"
#include "ReadPlan.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

// One event of a play, or what the next claims must be.
struct Step {
    // Claim and Expect differ in direction: Expect tells the plan which subfolders exist, while
    // Claim checks which ones it gives out.
    enum Kind { Expect, Claim, Read, Fail, Retry, Take, Drop, Lone } kind;
    std::string name;  // Expect: the parent; Lone: the path
    Names names{};     // Expect, Read: subfolders; Claim: the folders claimed, in order
    // Handed to the plan by Read, Fail and Retry; the other kinds leave it unused.
    std::size_t bytes = 0;
};

struct PlanCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* label;
    ReadPlan::Limits limits;
    std::vector<Step> steps;
};

// Plays a plan below one anchor, "top", naming each folder by its last name.
class PlanPlayer {
public:
    // The anchor's id is stored as "top", the parent that the first Expect of a play names.
    // Without a descriptor given, it gets -1.
    explicit PlanPlayer(const ReadPlan::Limits& limits, int topFd = -1) : plan_(limits) {
        ids_["top"] = plan_.Anchor({}, "/top", topFd, {1, 1}, FileSystemKind{true, true, 0});
    }

    void Play(const Step& step) {
        switch (step.kind) {
            case Step::Expect: {
                // The ids come back in the order of the names, which is how each finds its own. A
                // parent no earlier step made known makes at() throw.
                const auto ids = plan_.Expect(ids_.at(step.name), Below(step.names));
                for (std::size_t i = 0; i < ids.size(); ++i) ids_[step.names[i]] = ids[i];
                break;
            }
            // Asks for no more folders than the step names, so {"a", "b"} says nothing about
            // whether "c" could follow. The least is one, or an empty list would claim nothing and
            // pass without asking the plan.
            case Step::Claim:
                // An empty list: nothing may be claimed now.
                EXPECT_EQ(ClaimAll(std::max<std::size_t>(step.names.size(), 1)), step.names);
                break;
            case Step::Read:
            case Step::Fail:
            case Step::Retry: {
                const auto outcome = step.kind == Step::Read   ? ReadPlan::Outcome::Read
                                     : step.kind == Step::Fail ? ReadPlan::Outcome::Failed
                                                               : ReadPlan::Outcome::Retry;
                // The job is the one stored by the latest claim of that name, so a folder must be
                // claimed before it can end. After a Retry, the next claim stores a new job in its
                // place.
                plan_.Finish(jobs_.at(step.name), outcome, Below(step.names), step.bytes, -1);
                // The plan's Finish gives no ids for these subfolders here. They are kept until
                // Take hands out the ids, so a step can name a subfolder as a parent or take it
                // only after its folder was taken.
                read_[step.name] = step.names;
                break;
            }
            case Step::Take: {
                const ReadPlan::Id id = ids_.at(step.name);
                // Enter marks the walk's arrival and comes before the state is looked at. The
                // folder must have been read by then, so a Take follows a Read of the same name.
                plan_.Enter(id);
                // A failed ASSERT leaves this call of Play only: the test goes on with the next
                // step, and later failures may just follow from this one.
                ASSERT_EQ(plan_.StateOf(id), ReadPlan::State::Read) << step.name;
                int fd = -1;
                const auto ids = plan_.Take(id, fd);
                const Names& names = read_[step.name];
                // Stops at the shorter of the two lists, so a plan that hands out fewer ids than
                // names does not lead past the end.
                for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i)
                    ids_[names[i]] = ids[i];
                break;
            }
            case Step::Drop:
                plan_.DropAll();
                break;
            case Step::Lone:
                ids_[step.name] = plan_.Lone(step.name);
                break;
        }
    }

    // For calls that Play cannot make, such as a Finish with a real descriptor, where Play passes
    // -1.
    ReadPlan& Plan() { return plan_; }
    // The latest claim of that name. It stays here after the job has ended, so a test can still
    // compare it with a later one.
    const ReadPlan::Job& JobOf(const std::string& name) const { return jobs_.at(name); }

private:
    static std::vector<ReadPlan::Below> Below(const Names& names) {
        std::vector<ReadPlan::Below> below;
        for (const auto& name : names) below.push_back({name, 0, false});
        return below;
    }

    // Claims up to `most` folders, as free helpers would, one after another.
    Names ClaimAll(std::size_t most) {
        // May come back shorter than asked for. The comparison in Play then shows which folders
        // were missing.
        Names claimed;
        while (claimed.size() < most) {
            // Asked anew after each claim, since a claim changes what may be claimed next.
            const ReadPlan::Slot slot = plan_.Claimable();
            if (slot == ReadPlan::kNoSlot) break;
            ReadPlan::Job job = plan_.Claim(slot);
            // A lone folder has nothing in `below`, so it goes by its whole start, "/elsewhere".
            // Others go by the last name: "a/a1" gives "a1", and for "a" rfind finds no slash,
            // npos + 1 wraps to 0 and the whole of "a" is kept. `path` refers into the job, so it
            // is used up before the job is moved.
            const std::string& path = job.below.empty() ? job.start : job.below;
            const std::string name = path.substr(path.rfind('/') + 1);
            claimed.push_back(job.below.empty() ? path : name);
            // Keyed by the short name, so two folders of one play must not share their last name,
            // even below different parents.
            jobs_[claimed.back()] = std::move(job);
        }
        return claimed;
    }

    ReadPlan plan_;
    // Filled by the anchor, Expect, Take and Lone; a later step finds its folder here.
    std::map<std::string, ReadPlan::Id> ids_;
    std::map<std::string, ReadPlan::Job> jobs_;
    std::map<std::string, Names> read_;
};

class ReadPlanTest : public ::testing::TestWithParam<PlanCase> {};

// All steps of a case act on one plan, so each claim depends on everything played before it.
TEST_P(ReadPlanTest, ClaimsInTheWalksOrderWithinItsBounds) {
    PlanPlayer player(GetParam().limits);
    for (const Step& step : GetParam().steps) player.Play(step);
}

// Bounds the plays using it do not reach: they handle a few folders, report no bytes and have no
// budget of descriptors.
constexpr ReadPlan::Limits kWide{4096, 1 << 20, 64, nullptr};

// With a bound of two, reading "a" and "b" stops the claims, and taking "a" lets "c" follow. With
// 100 bytes, one read of 150 is still accepted, but blocks "b" until it is taken. With a bound of
// one, "a" is claimed again after its retry. A read under way during a drop may still end, but its
// "a1" is not claimed. Taking "b" straight away leaves "b1" to go before "c".
INSTANTIATE_TEST_SUITE_P(Plays, ReadPlanTest,
                         ::testing::Values(PlanCase{"in_the_walks_order",
                                                    kWide,
                                                    {{Step::Expect, "top", {"a", "b", "c"}},
                                                     {Step::Claim, "", {"a", "b", "c"}},
                                                     {Step::Claim, "", {}}}},
                                           PlanCase{"subfolders_right_behind_their_folder",
                                                    kWide,
                                                    {{Step::Expect, "top", {"a", "b", "c"}},
                                                     {Step::Claim, "", {"a", "b"}},
                                                     {Step::Read, "a", {"a1", "a2"}},
                                                     {Step::Read, "b", {"b1"}},
                                                     {Step::Claim, "", {"a1", "a2", "b1", "c"}}}},
                                           PlanCase{"a_retry_keeps_its_place",
                                                    kWide,
                                                    {{Step::Expect, "top", {"a", "b", "c"}},
                                                     {Step::Claim, "", {"a", "b"}},
                                                     {Step::Retry, "a", {}},
                                                     {Step::Claim, "", {"a", "c"}}}},
                                           PlanCase{"a_failed_read_plans_nothing",
                                                    kWide,
                                                    {{Step::Expect, "top", {"a", "b"}},
                                                     {Step::Claim, "", {"a"}},
                                                     {Step::Fail, "a", {}},
                                                     {Step::Claim, "", {"b"}}}},
                                           PlanCase{"a_bound_of_folders_read_ahead",
                                                    {2, 1 << 20, 64, nullptr},
                                                    {{Step::Expect, "top", {"a", "b", "c", "d"}},
                                                     {Step::Claim, "", {"a", "b"}},
                                                     {Step::Read, "a", {}},
                                                     {Step::Read, "b", {}},
                                                     {Step::Claim, "", {}},
                                                     {Step::Take, "a", {}},
                                                     {Step::Claim, "", {"c"}}}},
                                           PlanCase{"a_bound_of_bytes_read_ahead",
                                                    {4096, 100, 64, nullptr},
                                                    {{Step::Expect, "top", {"a", "b", "c"}},
                                                     {Step::Claim, "", {"a"}},
                                                     {Step::Read, "a", {}, 150},
                                                     {Step::Claim, "", {}},
                                                     {Step::Take, "a", {}},
                                                     {Step::Claim, "", {"b"}}}},
                                           PlanCase{"the_folder_the_walk_waits_for_past_the_bounds",
                                                    {1, 100, 64, nullptr},
                                                    {{Step::Expect, "top", {"a", "b"}},
                                                     {Step::Claim, "", {"a"}},
                                                     {Step::Retry, "a", {}},
                                                     {Step::Claim, "", {"a"}}}},
                                           PlanCase{"a_newer_request_drops_what_waits",
                                                    kWide,
                                                    {{Step::Expect, "top", {"a", "b", "c"}},
                                                     {Step::Claim, "", {"a"}},
                                                     {Step::Drop, "", {}},
                                                     {Step::Claim, "", {}},
                                                     {Step::Read, "a", {"a1"}},
                                                     {Step::Claim, "", {}}}},
                                           PlanCase{"passing_folders_by_drops_them",
                                                    kWide,
                                                    {{Step::Expect, "top", {"a", "b", "c"}},
                                                     {Step::Claim, "", {"a", "b"}},
                                                     {Step::Read, "b", {"b1"}},
                                                     {Step::Take, "b", {}},
                                                     {Step::Claim, "", {"b1", "c"}}}},
                                           PlanCase{"a_lone_read_goes_first",
                                                    kWide,
                                                    {{Step::Expect, "top", {"a", "b"}},
                                                     {Step::Lone, "/elsewhere", {}},
                                                     {Step::Claim, "", {"/elsewhere", "a", "b"}}}}),
                         [](const auto& info) { return std::string(info.param.label); });

// Descriptors: a folder's is kept while subfolders of it remain to be opened,
// within the budget; past it, a subfolder is opened by the names from a
// folder above that kept its own, and every descriptor is closed in the end.
TEST(ReadPlanDescriptorsTest, KeptWithinTheBudgetAndOpenedFromAbove) {
    // Counted before the anchor's descriptor is opened, so the comparison at the end covers that
    // one too.
    const int before = OpenDescriptors();
    DescriptorBudget budget(1);
    {
        // The descriptor now belongs to the plan: the test does not close it, and it takes the
        // only place in the budget. The inner block makes the player, and the plan in it, go
        // before the final counts.
        PlanPlayer player({4096, 1 << 20, 64, &budget}, open("/", O_RDONLY | O_DIRECTORY));
        EXPECT_EQ(budget.Left(), 0) << "the anchor keeps its descriptor";
        player.Play({Step::Expect, "top", {"a", "b"}});
        player.Play({Step::Claim, "", {"a"}});
        EXPECT_GE(player.JobOf("a").baseFd, 0);
        // The path is relative to the descriptor in baseFd, here the anchor's.
        EXPECT_EQ(player.JobOf("a").below, "a");
        // Called directly because this read hands in an open descriptor of its own, which the
        // budget of one has no place for.
        player.Plan().Finish(player.JobOf("a"), ReadPlan::Outcome::Read, {{"a1", 0, false}}, 0,
                             open("/", O_RDONLY | O_DIRECTORY));
        player.Play({Step::Claim, "", {"a1"}});
        // The anchor keeps its own for b: no room for a's, and a1 is opened
        // below the anchor.
        EXPECT_EQ(player.JobOf("a1").below, "a/a1");
        EXPECT_EQ(player.JobOf("a1").baseFd, player.JobOf("a").baseFd);
        // "a1" is still claimed when everything is dropped, and is handed in only afterwards. The
        // checks below show that this order leaves no descriptor open and no place in the budget
        // taken.
        player.Plan().DropAll();
        player.Plan().Finish(player.JobOf("a1"), ReadPlan::Outcome::Failed, {}, 0, -1);
    }
    EXPECT_EQ(budget.Left(), 1);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(ReadPlanDescriptorsTest, WithNoneKeptAFolderIsOpenedByItsPath) {
    // A budget of zero leaves the anchor no place for the descriptor it is given, so "a" must be
    // reached from a path instead.
    DescriptorBudget none(0);
    PlanPlayer player({4096, 1 << 20, 64, &none}, open("/", O_RDONLY | O_DIRECTORY));
    player.Play({Step::Expect, "top", {"a"}});
    player.Play({Step::Claim, "", {"a"}});
    // The start is the anchor's own path and `below` the way on from there, which together lead to
    // "/top/a".
    EXPECT_EQ(player.JobOf("a").start, "/top");
    EXPECT_EQ(player.JobOf("a").below, "a");
}

}  // namespace
}  // namespace quarrow::testing
