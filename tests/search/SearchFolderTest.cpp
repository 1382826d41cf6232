#include "SearchFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Unprivileged.h"
#include "WalkFixture.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

// Mounts `folder` once more at `at` for the life of the object.
class BindMount {
public:
    BindMount(const std::string& folder, const std::string& at) : at_(at) {
        mounted_ = mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~BindMount() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool Mounted() const { return mounted_; }
    const char* Error() const { return std::strerror(error_); }

private:
    std::string at_;
    bool mounted_;
    int error_;
};

class SearchFolderTest : public WalkFixture {};

TEST_F(SearchFolderTest, ListsPreOrderWithEachFoldersOwnMatchesFirst) {
    for (const char* path : {"m1", "b/m2", "b/c/m3", "b/c/x", "b/m4", "a/m5", "d/e/m6", "m7"}) {
        tree.File(path);
    }
    tree.Dir("b/mdir/m8");
    EXPECT_EQ(Walk("*m*"), (Names{"m1", "m7", "m5", "m2", "m4", "mdir", "m3", "m8", "m6"}));
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, SameNameInTwoFoldersIsListedTwice) {
    tree.File("twin");
    tree.File("sub/twin");
    EXPECT_EQ(Walk("*twin*"), (Names{"twin", "twin"}));
}

TEST_F(SearchFolderTest, HiddenAndSystemEntriesAreListedButNotDescended) {
    tree.File(".hidden/m_in_hidden");
    tree.File("virtual/m_in_virtual");
    tree.File("plain/m_in_plain");
    tree.File(".m_hidden_file");
    tree.Link("m_link", "plain");
    FileSystemEnumeration withSystem{SystemFolders({tree.Path("virtual")})};
    const WalkContext ctx{withSystem, results, progress, recursion, pump, notCancelled};
    SearchFolder(ctx, Prefix(), "*", "");
    EXPECT_EQ(results.names, (Names{".", "..", ".hidden", ".m_hidden_file", "m_link", "plain",
                                    "virtual", ".", "..", "m_in_plain"}));
}

TEST_F(SearchFolderTest, StartingFolderIsSearchedEvenWhenHidden) {
    tree.File(".hidden/m_top");
    tree.File(".hidden/sub/m_below");
    EXPECT_EQ(Walk("*m_*", "", ".hidden"), (Names{"m_top", "m_below"}));
}

TEST_F(SearchFolderTest, StarDotStarListsDotEntriesOfEveryFolderButNeverWalksThem) {
    tree.File("a/f");
    EXPECT_EQ(Walk("*.*"), (Names{".", "..", "a", ".", "..", "f"}));
    EXPECT_EQ(fs.paths, (Names{Prefix() + "*.*", Prefix() + "*.*", Prefix("a") + "*.*",
                               Prefix("a") + "*.*"}));
}

TEST_F(SearchFolderTest, ProgressLineNamesEachFinishedSubfolderWithoutTheSuffix) {
    tree.File("Old/x.abc");
    tree.File("Old/deep/z");
    tree.File("New/y");
    Walk("*abc*", ".txt");
    const std::string p = Prefix();
    EXPECT_EQ(progress.texts, (Names{p + "New*abc*", p + "Old/deep*abc*", p + "Old*abc*"}));
}

TEST_F(SearchFolderTest, DoubledSlashInPrefixFindsTheSameAndKeepsIt) {
    tree.File("Old/abc");
    const WalkContext ctx{fs, results, progress, recursion, pump, notCancelled};
    SearchFolder(ctx, tree.Root() + "//", "*abc*", "");
    EXPECT_EQ(results.names, Names{"abc"});
    EXPECT_EQ(progress.texts, Names{tree.Root() + "//Old*abc*"});
}

TEST_F(SearchFolderTest, WithRecursionOffListsOwnMatchesAndLeavesProgressAlone) {
    tree.File("m_top");
    tree.File("sub/m_below");
    recursion.on = false;
    EXPECT_EQ(Walk("*m_*"), Names{"m_top"});
    EXPECT_TRUE(progress.texts.empty());
}

TEST_F(SearchFolderTest, MissingFolderFindsNothingAndTouchesNothing) {
    EXPECT_EQ(Walk("*", "", "missing"), Names{});
    EXPECT_TRUE(progress.texts.empty());
    EXPECT_EQ(pump.calls, 0);
}

TEST_F(SearchFolderTest, PumpsAfterEveryAdvanceAndEverySubfolderPhaseEntry) {
    for (const char* path : {"a1", "a2", "b", "d/nothing", ".h/a3"}) tree.File(path);
    // Root: two matches, then a1 a2 b d pass the directories mask. d: no match,
    // one file in its subfolder phase.
    Walk("*a*");
    EXPECT_EQ(pump.calls, 2 + 4 + 1);
}

TEST_F(SearchFolderTest, RecursionSwitchedOffThreeLevelsDownStopsOnlyFurtherDescent) {
    for (const char* path : {"m_root", "l1/m_l1", "l1/l2/m_l2", "l1/l2/l3/m_l3",
                             "l1/l2/l3/below/m_below", "l1/l2/z2/m_z2", "l1/l2/z2/deep/m_z2deep",
                             "l1/z1/m_z1", "l1/z1/deep/m_z1deep", "z0/m_z0", "z0/deep/m_z0deep"}) {
        tree.File(path);
    }
    pump.always = [this] {
        if (!results.names.empty() && results.names.back() == "m_l3") recursion.on = false;
    };
    EXPECT_EQ(Walk("*m_*"), (Names{"m_root", "m_l1", "m_l2", "m_l3", "m_z2", "m_z1", "m_z0"}));
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, LinkLoopIsListedNotFollowed) {
    tree.File("a/m_file");
    tree.Link("a/m_up", "..");
    tree.Link("a/m_self", ".");
    tree.Link("m_loop", "m_loop");
    EXPECT_EQ(Walk("*m_*"), (Names{"m_loop", "m_file", "m_self", "m_up"}));
}

TEST_F(SearchFolderTest, BindMountCycleIsNotWalkedRound) {
    tree.File("top/m_file");
    tree.Dir("top/inner/mirror");
    const BindMount cycle(tree.Path("top"), tree.Path("top/inner/mirror"));
    if (!cycle.Mounted()) GTEST_SKIP() << "cannot bind-mount here: " << cycle.Error();
    EXPECT_EQ(Walk("*m*"), (Names{"m_file", "mirror"}));
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, NonUtf8FolderIsWalked) {
    tree.File("\xff\xfe/m_inside");
    EXPECT_EQ(Walk("*m_*"), Names{"m_inside"});
    EXPECT_EQ(progress.texts, Names{Prefix() + "\xff\xfe*m_*"});
}

TEST_F(SearchFolderTest, TreeDeeperThanTheOpenFileLimitIsWalkedWhole) {
    constexpr int kDepth = 80;
    std::string relative = "d";
    for (int level = 1; level < kDepth; ++level) relative += "/d";
    tree.File(relative + "/m_bottom");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(lowestFree + 8);  // a few spare for the walk, far below its depth
    ASSERT_LT(lowered.rlim_cur, rlim_t(kDepth));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto found = Walk("*m_*");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(found, Names{"m_bottom"});
    EXPECT_EQ(fs.mostOpen, kDepth + 1);  // every level's subfolder phase, and the name phase below
}

TEST_F(SearchFolderTest, LeavesNoDescriptorOpenOnAnyWayOut) {
    for (const char* path : {"m_top", "a/m_a", "a/b/m_b", "a/b/c/m_c", "z/m_z"}) tree.File(path);
    const auto openNow = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openNow();
    Walk("*m_*");
    EXPECT_EQ(openNow(), before) << "after a whole walk";
    recursion.on = false;
    Walk("*m_*");
    EXPECT_EQ(openNow(), before) << "after a walk without subfolders";
    recursion.on = true;
    results.names.clear();
    results.failAtCount = 3;
    EXPECT_THROW(Walk("*m_*"), std::runtime_error);
    EXPECT_EQ(openNow(), before) << "after an error";
    EXPECT_EQ(fs.open, 0);
}

// A chain of folders made with descriptors, so that it reaches beyond the
// longest path; removed the same way, since paths cannot reach its end.
class LongChain {
public:
    LongChain(const std::string& top, const std::string& component, int levels)
        : component_(component) {
        fds_.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 1; level <= levels && fds_.back() >= 0; ++level) {
            mkdirat(fds_.back(), component.c_str(), 0755);
            fds_.push_back(openat(fds_.back(), component.c_str(), O_RDONLY | O_DIRECTORY));
            const std::string file = "m_" + std::to_string(level);
            close(openat(fds_.back(), file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
    }
    ~LongChain() {
        for (std::size_t level = fds_.size() - 1; level > 0; --level) {
            unlinkat(fds_[level], ("m_" + std::to_string(level)).c_str(), 0);
            close(fds_[level]);
            unlinkat(fds_[level - 1], component_.c_str(), AT_REMOVEDIR);
        }
        close(fds_.front());
    }
    LongChain(const LongChain&) = delete;
    LongChain& operator=(const LongChain&) = delete;
    bool Made(int levels) const { return int(fds_.size()) == levels + 1 && fds_.back() >= 0; }

private:
    std::string component_;
    std::vector<int> fds_;
};

TEST_F(SearchFolderTest, FoldersBeyondTheLongestPathFindNothing) {
    constexpr int kLevels = 20;  // 20 * 256 bytes: well beyond the 4096 a path may have
    const std::string component(255, 'n');
    const LongChain chain(tree.Root(), component, kLevels);
    ASSERT_TRUE(chain.Made(kLevels));
    Names reachable;
    std::string prefix = Prefix();
    for (int level = 1; level <= kLevels; ++level) {
        prefix += component + "/";
        if (prefix.size() < PATH_MAX) reachable.push_back("m_" + std::to_string(level));
    }
    ASSERT_LT(reachable.size(), std::size_t(kLevels));
    EXPECT_EQ(Walk("*m_*"), reachable);
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, ErrorFromTheListLeavesEveryLevelClosed) {
    for (const char* path : {"a/b/c/m1", "a/b/c/m2", "a/b/c/m3", "a/b/m4"}) tree.File(path);
    results.failAtCount = 2;
    EXPECT_THROW(Walk("*m*"), std::runtime_error);
    EXPECT_EQ(results.names, (Names{"m4", "m1"}));
    EXPECT_EQ(fs.mostOpen, 4);
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, UnreadableFolderIsListedButFindsNothing) {
    tree.File("locked/m_inside");
    tree.File("open/m_inside");
    chmod(tree.Path("locked").c_str(), 0);
    const auto found = RunUnprivileged([this] { return Walk("*"); });
    ASSERT_TRUE(found.has_value()) << "could not run as another user";
    EXPECT_EQ(*found, (Names{".", "..", "locked", "open", ".", "..", "m_inside"}));
}

}  // namespace
}  // namespace quarrow::testing
