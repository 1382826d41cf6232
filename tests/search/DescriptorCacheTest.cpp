// Records and their descriptors played step by step: the least recently used
// descriptor goes first and one in use never, one beyond the budget is kept
// only while in use, a folder is opened below the nearest record that keeps
// its own, and a record lives for as long as anyone holds it, a helper that
// reads it included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DescriptorBudget.h"
#include "Fakes.h"
#include "FolderRecord.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

// Plays scripted steps against folder records and the descriptor cache they share, and checks at
// chosen steps which records still have a descriptor or a hold. Each case gives a budget and its
// steps; the player makes a root record named "top", then carries out one step at a time under the
// records' lock, finding records by the names the play gave them. It counts the holds it owns, so
// that its destructor gives back just those. The test compares the process's open descriptors
// before and after the player's life.
struct Step {
    enum Kind { Make, Keep, Pin, Unpin, Hold, Release, Fill, Kept, Alive, Nearest } kind;
    std::string name;  // Make: the record, below `names[0]`; Nearest: the record opened
    Names names{};     // Kept, Alive: the records that are; Nearest: the base, then the names
};

// The label becomes the last part of the test's name, so GoogleTest needs it to be unique and made
// of letters, digits and underscores.
struct CacheCase {
    const char* label;
    int budget;
    std::vector<Step> steps;
};

// Records below "top", the walk's first folder, whose descriptor is its own.
class RecordPlayer {
public:
    explicit RecordPlayer(int budget) : budget_(budget), records_(budget_, {}) {
        FolderRecords::Lock lock(records_);
        FolderRecord& top = records_.Make(nullptr);
        top.byPath = true;
        top.path = "/";
        // True is passed only here. With a budget of 1, the play still expects "a" to be kept
        // after this descriptor, so this one must not use up the budget.
        records_.Descriptors().Keep(top, NewDescriptor(), true, records_.Closing());
        Made("top", top);
    }
    // Lets go of what the play still holds, the last made first.
    ~RecordPlayer() {
        FolderRecords::Lock lock(records_);
        // A record is made after its parent, so going backwards lets go of children first. Names
        // whose count is already 0 are skipped, as the play has no hold left on them.
        std::reverse(made_.begin(), made_.end());
        for (const std::string& name : made_)
            for (; held_[name] > 0; --held_[name]) records_.Release(*byName_.at(name));
    }

    void Play(const Step& step) {
        FolderRecords::Lock lock(records_);
        DescriptorCache& cache = records_.Descriptors();
        // Make names a record that does not exist yet, and Fill, Kept and Alive concern no single
        // one, so these skip the lookup. For the rest, at() throws on a name the play never made.
        FolderRecord* record = step.kind == Step::Make || step.kind == Step::Fill ||
                                       step.kind == Step::Kept || step.kind == Step::Alive
                                   ? nullptr
                                   : byName_.at(step.name);
        switch (step.kind) {
            case Step::Make: {
                // A new record comes with one hold, which Made counts; a Release step or else the
                // destructor gives it back.
                FolderRecord& made = records_.Make(byName_.at(step.names.at(0)));
                made.path = step.name;
                Made(step.name, made);
                break;
            }
            case Step::Keep:
                // The cache takes over the descriptor even where it does not keep it: with a
                // budget of 1, "b" is left without one, and the count after the play must still
                // match.
                cache.Keep(*record, NewDescriptor(), false, records_.Closing());
                break;
            case Step::Pin:
                cache.Pin(*record);
                break;
            case Step::Unpin:
                cache.Unpin(*record, records_.Closing());
                break;
            case Step::Hold:
                records_.Hold(*record);
                ++held_[step.name];
                break;
            case Step::Release:
                records_.Release(*record);
                --held_[step.name];
                break;
            // The loop ends when Kept() reaches the limit, so the budget has to be large enough to
            // get there; the plays that fill use 512. Numbering starts at 0 each time, so a play
            // can fill only once without reusing names.
            case Step::Fill:
                // Up to the limit, with records of their own.
                for (int i = 0; cache.Kept() < DescriptorCache::kMostKept; ++i) {
                    FolderRecord& made = records_.Make(byName_.at("top"));
                    made.path = "f" + std::to_string(i);
                    Made(made.path, made);
                    cache.Keep(made, NewDescriptor(), false, records_.Closing());
                }
                break;
            case Step::Kept:
                EXPECT_EQ(Which([](const FolderRecord& r) { return r.fd >= 0; }), step.names);
                break;
            case Step::Alive:
                // Reads the holds through pointers stored by Made, also for records whose last
                // hold is gone, so a record has to stay readable after that.
                EXPECT_EQ(Which([](const FolderRecord& r) { return r.holds > 0; }), step.names);
                break;
            case Step::Nearest: {
                // The base comes back pinned, and the Unpin below undoes that. While neither "a"
                // nor "a1" has a descriptor, the base for "a1" is "top" and the names are "a/a1";
                // once "a" has one, the base is "a" and only "a1" remains.
                FolderRecord* base = DescriptorCache::NearestOpen(*record, cache);
                EXPECT_EQ(base ? std::string(base->path) : "", step.names.at(0));
                EXPECT_EQ(NamesBelow(base, *record), step.names.at(1));
                if (base) cache.Unpin(*base, records_.Closing());
                break;
            }
        }
    }

private:
    void Made(const std::string& name, FolderRecord& record) {
        byName_[name] = &record;
        made_.push_back(name);
        held_[name] = 1;
    }
    // Opens the same folder for whichever record asks, as the plays look only at whether a record
    // has a descriptor; it is a real one so that it shows in the process's count.
    static int NewDescriptor() { return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
    // The records named below "top" (those filling up left out but the first
    // two) for which `is` holds.
    template <class Is>
    Names Which(Is is) const {
        Names names;
        // The map is sorted, so a play must list its expected names in order too, such as "a",
        // "f1", "z".
        for (const auto& [name, record] : byName_)
            if (name != "top" &&
                (name.size() < 2 || name[0] != 'f' || name == "f0" || name == "f1") && is(*record))
                names.push_back(name);
        return names;
    }

    // Declared before records_, because members are built in this order and records_ is built from
    // it.
    DescriptorBudget budget_;
    FolderRecords records_;
    std::map<std::string, FolderRecord*> byName_;
    Names made_;
    std::map<std::string, int> held_;  // by the play
};

class DescriptorCacheTest : public ::testing::TestWithParam<CacheCase> {};

TEST_P(DescriptorCacheTest, KeepsWhatSavesLookupsWithinItsBounds) {
    // Counting opens a descriptor for the listing itself, in both counts alike, so they still
    // compare equal. The inner block destroys the player before the second count.
    const int before = OpenDescriptors();
    {
        RecordPlayer player(GetParam().budget);
        for (const Step& step : GetParam().steps) player.Play(step);
    }
    EXPECT_EQ(OpenDescriptors(), before) << "every descriptor closed in the end";
}

// With the limit reached, keeping "z" costs one older descriptor: "a" in the first play, "f0" in
// the second because "a" is pinned, and "b" in the third because using "a" made it newer than "b".
// With a budget of 1, "b" has a descriptor only from the Keep made while it is pinned until its
// Unpin. In the helper play, "a" outlives its own release because "a1" below it is still held; the
// last release of "a1" ends both.
INSTANTIATE_TEST_SUITE_P(
    Plays, DescriptorCacheTest,
    ::testing::Values(CacheCase{"the_least_recently_used_goes_first",
                                512,
                                {{Step::Make, "a", {"top"}},
                                 {Step::Keep, "a"},
                                 {Step::Fill, ""},
                                 {Step::Make, "z", {"top"}},
                                 {Step::Keep, "z"},
                                 {Step::Kept, "", {"f0", "f1", "z"}}}},
                      CacheCase{"one_in_use_stays_and_the_next_goes",
                                512,
                                {{Step::Make, "a", {"top"}},
                                 {Step::Keep, "a"},
                                 {Step::Pin, "a"},
                                 {Step::Fill, ""},
                                 {Step::Make, "z", {"top"}},
                                 {Step::Keep, "z"},
                                 {Step::Kept, "", {"a", "f1", "z"}},
                                 {Step::Unpin, "a"},
                                 {Step::Kept, "", {"a", "f1", "z"}}}},
                      CacheCase{"a_use_makes_it_the_newest",
                                512,
                                {{Step::Make, "a", {"top"}},
                                 {Step::Make, "b", {"top"}},
                                 {Step::Keep, "a"},
                                 {Step::Keep, "b"},
                                 {Step::Pin, "a"},
                                 {Step::Unpin, "a"},
                                 {Step::Fill, ""},
                                 {Step::Make, "z", {"top"}},
                                 {Step::Keep, "z"},
                                 {Step::Kept, "", {"a", "f0", "f1", "z"}}}},
                      CacheCase{"beyond_the_budget_only_while_in_use",
                                1,
                                {{Step::Make, "a", {"top"}},
                                 {Step::Make, "b", {"top"}},
                                 {Step::Keep, "a"},
                                 {Step::Keep, "b"},
                                 {Step::Kept, "", {"a"}},
                                 {Step::Pin, "b"},
                                 {Step::Keep, "b"},
                                 {Step::Kept, "", {"a", "b"}},
                                 {Step::Unpin, "b"},
                                 {Step::Kept, "", {"a"}}}},
                      CacheCase{"opened_below_the_nearest_record_keeping_its_own",
                                512,
                                {{Step::Make, "a", {"top"}},
                                 {Step::Make, "a1", {"a"}},
                                 {Step::Nearest, "a1", {"/", "a/a1"}},
                                 {Step::Keep, "a"},
                                 {Step::Nearest, "a1", {"a", "a1"}}}},
                      CacheCase{"a_record_lives_while_a_helper_reads_it",
                                512,
                                {{Step::Make, "a", {"top"}},
                                 {Step::Make, "a1", {"a"}},
                                 {Step::Keep, "a"},
                                 {Step::Hold, "a1"},
                                 {Step::Release, "a"},
                                 {Step::Release, "a1"},
                                 {Step::Alive, "", {"a", "a1"}},
                                 {Step::Kept, "", {"a"}},
                                 {Step::Release, "a1"},
                                 {Step::Alive, "", {}},
                                 {Step::Kept, "", {}}}},
                      CacheCase{"a_helpers_read_handed_over_with_its_descriptor",
                                512,
                                {{Step::Make, "a", {"top"}},
                                 {Step::Keep, "a"},
                                 {Step::Pin, "a"},
                                 {Step::Fill, ""},
                                 {Step::Make, "z", {"top"}},
                                 {Step::Keep, "z"},
                                 {Step::Unpin, "a"},
                                 {Step::Kept, "", {"a", "f1", "z"}}}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quarrow::testing
