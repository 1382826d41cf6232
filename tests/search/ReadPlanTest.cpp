// The read-ahead's plan alone, played event by event over records: which
// folder a helper claims next after reads end, are retried, dropped or taken,
// within the bounds of folders and bytes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DescriptorBudget.h"
#include "DirectoryReader.h"
#include "FolderRecord.h"
#include "ReadPlan.h"
#include "Seams.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

// Gives the names, as folders, in one read.
class FoldersReader final : public DirectoryReader {
public:
    explicit FoldersReader(const Names& names) : names_(names) {}
    // The first call hands over the whole list and the second returns 0, which ends the listing.
    // An empty list gives 0 at the first call too, so the folder simply has no subfolders. One
    // reader therefore serves one listing.
    long Read(int /*fd*/, char* buffer, std::size_t size) override {
        if (done_) return 0;
        done_ = true;
        std::size_t filled = 0;
        for (const std::string& name : names_) {
            // The bytes filled so far, plus one, serve as the inode number, which is thus never 0
            // and differs for each record. For "a" and "b" the first record takes (19 + 1 + 8) &
            // ~7 = 24 bytes, so the numbers are 1 and 25.
            const std::size_t next = PutRecord(buffer, size, filled, name, filled + 1, DT_DIR);
            // PutRecord returns its `filled` unchanged when a name does not fit. The names from
            // there on are not given later either, since done_ is already set, so a list must fit
            // in one buffer.
            if (next == filled) break;
            filled = next;
        }
        return long(filled);
    }

private:
    // A reference, not a copy: the list must outlive the reader, as it does in Fill, where the
    // reader lasts for one call.
    const Names& names_;
    bool done_ = false;
};

// A folder's listing holding these subfolders, in this order.
void Fill(FolderListing& listing, const Names& names) {
    FoldersReader reader(names);
    std::vector<char> buffer(FolderListing::kReadBuffer);
    // No folder is open behind this: the descriptor is -1, which FoldersReader ignores, and the
    // names come from the list alone.
    listing.Read(-1, nullptr, {}, FolderListing::Want{}, {}, {reader, buffer}, nullptr);
}

// One event of a play, or what the next claims must be.
struct Step {
    // Read, Fail and Retry end a read that a Claim began, so the folder must have been claimed
    // before: their Release gives back the hold that ClaimAll took.
    enum Kind { Expect, Claim, Read, Fail, Retry, Take, Drop, Lone } kind;
    std::string name;  // Expect: the parent; Lone: the path
    Names names{};     // Expect, Read: subfolders; Claim: the folders claimed, in order
};

// The label becomes part of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores.
struct PlanCase {
    const char* label;
    ReadPlan::Limits limits;
    std::vector<Step> steps;
};

// Plays a plan below the walk's first folder, "top", naming each folder by
// its last name; it stands for the helpers, which hold what they read.
class PlanPlayer {
public:
    // Every play starts with "top" already in the plan and in byName_, so that a first Expect step
    // can find it. It has no parent to take a name from and carries its whole path instead.
    explicit PlanPlayer(const ReadPlan::Limits& limits) : records_(budget_, limits) {
        FolderRecords::Lock lock(records_);
        FolderRecord& top = records_.Make(nullptr);
        top.byPath = true;
        top.path = "/top";
        records_.Plan().SetTop(&top);
        byName_["top"] = &top;
    }

    // Plays one step under the records' lock, as a single thread standing for the walk and its
    // helpers in turn. A step can name only a folder that an earlier step put in byName_: at()
    // throws for an unknown name, and the test fails.
    void Play(const Step& step) {
        FolderRecords::Lock lock(records_);
        ReadPlan& plan = records_.Plan();
        switch (step.kind) {
            case Step::Expect: {
                FolderRecord& parent = *byName_.at(step.name);
                Fill(parent.listing, step.names);
                // The listing is filled first, since the subfolders' names reach the plan only
                // through it. Name comes after, since it goes through the children that planning
                // makes.
                plan.Expect(records_, parent, 0);
                Name(parent);
                break;
            }
            // At least one claim is tried even for an empty list; with a limit of 0 the loop would
            // not run and the check would pass whatever the plan offered. A list of two stops
            // after two claims, so it does not show that a third was impossible: an empty Claim
            // step after it does.
            case Step::Claim:
                // An empty list: nothing may be claimed now.
                EXPECT_EQ(ClaimAll(std::max<std::size_t>(step.names.size(), 1)), step.names);
                break;
            case Step::Read:
            case Step::Fail:
            case Step::Retry: {
                FolderRecord& record = *byName_.at(step.name);
                const auto outcome = step.kind == Step::Read   ? ReadPlan::Outcome::Read
                                     : step.kind == Step::Fail ? ReadPlan::Outcome::Failed
                                                               : ReadPlan::Outcome::Retry;
                // Only a read that succeeded has a listing; a failed or retried one reaches Finish
                // with nothing filled in.
                if (outcome == ReadPlan::Outcome::Read) Fill(record.listing, step.names);
                plan.Finish(records_, record, outcome);
                if (outcome == ReadPlan::Outcome::Read) Name(record);
                // Given back last, so that the helper's hold covers the record while Finish and
                // Name still use it, even when a Drop came between the claim and the end of the
                // read.
                records_.Release(record);
                break;
            }
            case Step::Take: {
                FolderRecord& record = *byName_.at(step.name);
                plan.Enter(records_, record);
                // A failure here leaves Play only: this Take is skipped, but the test goes on to
                // the next step, so later mismatches may just follow from this one.
                ASSERT_EQ(record.read, FolderRecord::Read::Done) << step.name;
                records_.Hold(record);  // as the walk's path does
                plan.Take(records_, record);
                break;
            }
            case Step::Drop:
                plan.DropAll(records_);
                break;
            case Step::Lone: {
                FolderRecord& record = records_.Make(nullptr);
                record.byPath = true;
                record.path = step.name;
                // The record is handed to the plan before the Release below, which matches no Hold
                // in this player but the making of the record.
                plan.Lone(records_, record);
                records_.Release(record);
                byName_[step.name] = &record;
                break;
            }
        }
    }

private:
    // Names the planned subfolders of `folder`.
    void Name(const FolderRecord& folder) {
        // Null entries among the children are skipped. The map has one entry for each last name,
        // so a name used twice in a case would lead to the newer folder; the cases keep their
        // names distinct.
        for (FolderRecord* child : folder.children)
            if (child) byName_[std::string(child->Name())] = child;
    }
    // Claims up to `most` folders, as free helpers would, one after another.
    Names ClaimAll(std::size_t most) {
        // Each turn claims what it found before asking again, and holds it as a helper would until
        // the step that ends its read. If the plan runs out early the list comes back short, and
        // the comparison in Play fails.
        Names claimed;
        while (claimed.size() < most) {
            FolderRecord* record = records_.Plan().Claimable(nullptr);
            if (!record) break;
            records_.Plan().Claim(*record);
            records_.Hold(*record);
            claimed.emplace_back(record->Name());
        }
        return claimed;
    }

    // Declared before records_, which is built with it: members are made in the order of their
    // declaration and destroyed in reverse.
    DescriptorBudget budget_{64};
    FolderRecords records_;
    // Plain pointers that take no hold on the records, so a step may name only a folder that the
    // plan, a claim or the walk still keeps.
    std::map<std::string, FolderRecord*> byName_;
};

class ReadPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ReadPlanTest, ClaimsInTheWalksOrderWithinItsBounds) {
    PlanPlayer player(GetParam().limits);
    for (const Step& step : GetParam().steps) player.Play(step);
}

// 4096 folders and 1,048,576 bytes, far more than these small cases reach, so that only the order
// decides what is claimed.
constexpr ReadPlan::Limits kWide{4096, 1 << 20};

// With a bound of 2 folders, "a" and "b" still count once they are read, so "c" must wait until
// the walk takes "a". With a bound of 100 bytes, the listing of "a" alone is enough to stop
// claims; when "a" is taken, "b" comes next and not ".hidden", which is not planned. Where "a" and
// "b" are read before "c" is claimed, their subfolders go ahead of it: a1, a2, b1, c. A read that
// ends after a Drop adds no subfolders to the plan.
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
                                                    {2, 1 << 20},
                                                    {{Step::Expect, "top", {"a", "b", "c", "d"}},
                                                     {Step::Claim, "", {"a", "b"}},
                                                     {Step::Read, "a", {}},
                                                     {Step::Read, "b", {}},
                                                     {Step::Claim, "", {}},
                                                     {Step::Take, "a", {}},
                                                     {Step::Claim, "", {"c"}}}},
                                           PlanCase{"a_bound_of_bytes_read_ahead",
                                                    {4096, 100},
                                                    {{Step::Expect, "top", {"a", "b", "c"}},
                                                     {Step::Claim, "", {"a"}},
                                                     {Step::Read, "a", {".hidden"}},
                                                     {Step::Claim, "", {}},
                                                     {Step::Take, "a", {}},
                                                     {Step::Claim, "", {"b"}}}},
                                           PlanCase{"the_folder_the_walk_waits_for_past_the_bounds",
                                                    {1, 1 << 20},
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

// A chain of nested folders read ahead while the walk goes down behind the
// helpers, as on a disk that seemed slow: what the plan looks at to find each
// claim must not grow with the depth, for the walk waits for its lock.
TEST(ReadPlanDepthTest, FindsEachClaimAtAFewRecordsAtAnyDepth) {
    constexpr std::size_t kDepth = 20000, kHelpers = 4;
    DescriptorBudget budget{64};
    // The byte bound of 1 GiB is out of reach here, so the 64 folders alone limit how far the
    // helpers get ahead of the walk.
    FolderRecords records(budget, {64, std::size_t(1) << 30});
    // Held for the whole test: no other thread runs, and the helpers' and the walk's parts are
    // played in turn below.
    FolderRecords::Lock lock(records);
    ReadPlan& plan = records.Plan();
    FolderRecord& top = records.Make(nullptr);
    top.byPath = true;
    top.path = "/top";
    plan.SetTop(&top);
    const Names below{"d"};
    Fill(top.listing, below);
    plan.Expect(records, top, 0);
    std::size_t read = 0, claims = 0, depth = 0;
    // Ends at the folder without children, the bottom of the chain. The children of a folder are
    // planned when its read is finished, which is before the walk takes it, so this test sees them
    // in time.
    for (FolderRecord* walk = &top; !walk->children.empty(); ++depth) {
        // Helpers read as far ahead as the bounds let them.
        for (std::vector<FolderRecord*> claimed{nullptr}; !claimed.empty();) {
            // Also removes the null that only lets the loop start, before anything could use it.
            // The rounds end with the first that claims nothing.
            claimed.clear();
            // In a chain a subfolder is known only after its folder has been read, so a round
            // finds one folder at most, though four helpers are free.
            while (claimed.size() < kHelpers) {
                FolderRecord* record = plan.Claimable(nullptr);
                if (!record) break;
                plan.Claim(*record);
                records.Hold(*record);
                claimed.push_back(record);
            }
            claims += claimed.size();
            for (FolderRecord* record : claimed) {
                // The first folder is excepted because its listing was filled directly: it was
                // never claimed or finished.
                ASSERT_TRUE(record->parent == &top ||
                            record->parent->read == FolderRecord::Read::Done)
                    << "out of the walk's order";
                // The last folder read gets no subfolder, which ends the chain. With a depth of 3,
                // reads 1 and 2 would each add a "d" and read 3 none, leaving three folders below
                // the first.
                if (++read < kDepth) Fill(record->listing, below);
                plan.Finish(records, *record, ReadPlan::Outcome::Read);
                records.Release(*record);
            }
        }
        FolderRecord& next = *walk->children.front();
        plan.Enter(records, next);
        ASSERT_EQ(next.read, FolderRecord::Read::Done) << "at depth " << depth;
        // Taken before Take, so that the walk has a hold of its own when the plan hands the folder
        // over.
        records.Hold(next);  // the walk's path
        plan.Take(records, next);
        walk = &next;
    }
    EXPECT_EQ(depth, kDepth);
    // As many claims as folders: none was missed and none claimed twice.
    EXPECT_EQ(claims, kDepth);
    // At most 40,000 records looked at for 20,000 claims. A search that went down from the first
    // folder for every claim would look at 1 + 2 + ... + 20,000, about 200 million.
    EXPECT_LE(plan.Looked(), 2 * claims);
    plan.DropAll(records);
}

}  // namespace
}  // namespace quarrow::testing
