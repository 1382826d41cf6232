/*
 * Runs the folder walk over temporary trees on disk and checks which names it lists and in what
 * order, what it writes on the progress line, how often it pumps and what it leaves open. A test
 * builds its tree, sets the switches and hooks on `host` that are to steer the walk, starts it
 * through Walk or WalkWith, and then reads what `host` and `fs` recorded. A folder is enumerated
 * twice, first for its own matches and then for its subfolders, and many expected values follow
 * from that. Mount cycles, very deep chains, low descriptor limits and a locked folder test that
 * the walk still ends.
 */
#include "SearchFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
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

// Mounts `folder` once more at `at` for the life of the object, or a fresh
// file system of `type` there.
class BindMount {
public:
    BindMount(const std::string& folder, const std::string& at, const char* type = nullptr)
        : at_(at) {
        // Without a type, `folder` is an existing folder to bind. With one, the flags are 0 and
        // `folder` is just the source's name, such as "quarrow-test" for a tmpfs.
        mounted_ = mount(folder.c_str(), at.c_str(), type, type ? 0 : MS_BIND, nullptr) == 0;
        // errno is kept at once, because a later library call may change it before a test prints
        // why it skips.
        error_ = mounted_ ? 0 : errno;
    }
    ~BindMount() {
        // A lazy unmount works even while something below is in use, so the mount is out of the
        // way when the temporary tree is removed.
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same place a second time.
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
    // The root gives m1 and m7, then "a" gives m5. "b" lists m2, m4 and mdir before its subfolders
    // add m3 and m8, and "d" has no match of its own, so m6 comes last.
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
    WalkWith(withSystem, Prefix(), "*");
    // The second pair of dot entries belongs to "plain", the one folder entered. Neither
    // "virtual", the hidden folder nor the link adds anything from inside.
    EXPECT_EQ(host.names, (Names{".", "..", ".hidden", ".m_hidden_file", "m_link", "plain",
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
    // Two requests a folder, one for each phase, with the same pattern. A third folder here would
    // mean that a dot entry was followed.
    EXPECT_EQ(fs.paths, (Names{Prefix() + "*.*", Prefix() + "*.*", Prefix("a") + "*.*",
                               Prefix("a") + "*.*"}));
}

TEST_F(SearchFolderTest, ProgressLineNamesEachFinishedSubfolderWithoutTheSuffix) {
    tree.File("Old/x.abc");
    tree.File("Old/deep/z");
    tree.File("New/y");
    Walk("*abc*", ".txt");
    const std::string p = Prefix();
    // A text is written when a subfolder is finished, so "Old/deep" comes before "Old". The
    // starting folder gets none.
    EXPECT_EQ(host.texts, (Names{p + "New*abc*", p + "Old/deep*abc*", p + "Old*abc*"}));
}

TEST_F(SearchFolderTest, DoubledSlashInPrefixFindsTheSameAndKeepsIt) {
    tree.File("Old/abc");
    WalkWith(fs, tree.Root() + "//", "*abc*");
    EXPECT_EQ(host.names, Names{"abc"});
    EXPECT_EQ(host.texts, Names{tree.Root() + "//Old*abc*"});
}

TEST_F(SearchFolderTest, WithRecursionOffListsOwnMatchesAndLeavesProgressAlone) {
    tree.File("m_top");
    tree.File("sub/m_below");
    host.recursive = false;
    EXPECT_EQ(Walk("*m_*"), Names{"m_top"});
    EXPECT_TRUE(host.texts.empty());
}

TEST_F(SearchFolderTest, MissingFolderFindsNothingAndTouchesNothing) {
    EXPECT_EQ(Walk("*", "", "missing"), Names{});
    EXPECT_TRUE(host.texts.empty());
    EXPECT_EQ(host.calls, 0);
}

// The pumps the walk owes a folder, by its rule: one after each match in
// the name phase, and one after each entry its subfolder phase yields: the
// folder's matches, and the subfolders it descends into (neither hidden nor
// system). Counted over the tree as it stands, for a name part in ASCII.
int PumpsByTheRule(const std::filesystem::path& folder, char part) {
    const auto matches = [part](const std::string& name) {
        return name.find(part) != std::string::npos ||
               name.find(char(std::toupper(part))) != std::string::npos;
    };
    std::vector<std::filesystem::directory_entry> entries(
        std::filesystem::directory_iterator(folder), {});
    int pumps = 0;
    // directory_iterator leaves out the dot entries, so they are added by hand. They count in the
    // name phase alone, since the subfolder phase never yields them.
    for (const std::string name : {".", ".."}) pumps += matches(name) ? 1 : 0;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const bool hidden = name.front() == '.';
        const bool descends = entry.is_directory() && !entry.is_symlink() && !hidden;
        // A visible match counts twice, a hidden match once, and a folder that is entered without
        // matching once. So a1 gives 2, .a5 gives 1 and "d" gives 1 plus whatever lies below it.
        pumps += (matches(name) ? 1 : 0) + ((descends || (matches(name) && !hidden)) ? 1 : 0);
        if (descends) pumps += PumpsByTheRule(entry.path(), part);
    }
    return pumps;
}

TEST_F(SearchFolderTest, PumpsAfterEveryMatchAndEverySubfolderPhaseEntry) {
    for (const char* path : {"a1", "A2", "b", "d/nothing", "d/e/a3", ".h/a4", ".a5", "f/g/h"})
        tree.File(path);
    tree.Link("a_link", "d");
    Walk("*a*");
    // For this tree the rule gives 13: 2 each for a1, A2 and a_link, 1 for .a5, 4 for "d" with all
    // below it, and 2 for "f" and "f/g".
    EXPECT_EQ(host.calls, PumpsByTheRule(tree.Root(), 'a'));
    EXPECT_EQ(host.names, (Names{".a5", "a1", "A2", "a_link", "a3"}));
}

TEST_F(SearchFolderTest, RecursionSwitchedOffThreeLevelsDownStopsOnlyFurtherDescent) {
    for (const char* path : {"m_root", "l1/m_l1", "l1/l2/m_l2", "l1/l2/l3/m_l3",
                             "l1/l2/l3/below/m_below", "l1/l2/z2/m_z2", "l1/l2/z2/deep/m_z2deep",
                             "l1/z1/m_z1", "l1/z1/deep/m_z1deep", "z0/m_z0", "z0/deep/m_z0deep"}) {
        tree.File(path);
    }
    // The switch falls in the name phase of l3, before that folder starts on its subfolders.
    host.always = [this] {
        if (!host.names.empty() && host.names.back() == "m_l3") host.recursive = false;
    };
    // l2, l1 and the root are already in their subfolder phase and finish it, so z2, z1 and z0
    // still list their own matches. Folders entered after the switch go no deeper, which leaves
    // out m_below and the three "deep" files.
    EXPECT_EQ(Walk("*m_*"), (Names{"m_root", "m_l1", "m_l2", "m_l3", "m_z2", "m_z1", "m_z0"}));
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, LinkLoopIsListedNotFollowed) {
    tree.File("a/m_file");
    tree.Link("a/m_up", "..");
    tree.Link("a/m_self", ".");
    tree.Link("m_loop", "m_loop");
    // Each link shows up once by its name, even m_loop, which points at itself and can't be
    // resolved.
    EXPECT_EQ(Walk("*m_*"), (Names{"m_loop", "m_file", "m_self", "m_up"}));
}

TEST_F(SearchFolderTest, BindMountCycleIsNotWalkedRound) {
    tree.File("top/m_file");
    tree.Dir("top/inner/mirror");
    const BindMount cycle(tree.Path("top"), tree.Path("top/inner/mirror"));
    if (!cycle.Mounted()) GTEST_SKIP() << "cannot bind-mount here: " << cycle.Error();
    // "mirror" is listed as an entry of "inner", but it is "top" again. If that went unnoticed,
    // m_file would appear a second time.
    EXPECT_EQ(Walk("*m*"), (Names{"m_file", "mirror"}));
    EXPECT_EQ(fs.open, 0);
}

// Below a mount point the device changes: a folder's identity there comes
// from the mounted file system, so a cycle made through it is still seen.
TEST_F(SearchFolderTest, CycleThroughAnotherFileSystemIsNotWalkedRound) {
    tree.File("top/m_file");
    tree.Dir("top/mnt");
    const BindMount other("quarrow-test", tree.Path("top/mnt"), "tmpfs");
    if (!other.Mounted()) GTEST_SKIP() << "cannot mount a file system here: " << other.Error();
    // Made after the mount, so that it lies in the tmpfs. A file put there earlier would be
    // covered by it.
    tree.File("top/mnt/m_in_other");
    tree.Dir("top/mnt/loop");
    // Declared after `other`, so it is unmounted first, while the file system that holds its mount
    // point is still attached.
    const BindMount cycle(tree.Path("top"), tree.Path("top/mnt/loop"));
    ASSERT_TRUE(cycle.Mounted()) << cycle.Error();
    EXPECT_EQ(Walk("*m_*"), (Names{"m_file", "m_in_other"}));
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, NonUtf8FolderIsWalked) {
    tree.File("\xff\xfe/m_inside");
    EXPECT_EQ(Walk("*m_*"), Names{"m_inside"});
    EXPECT_EQ(host.texts, Names{Prefix() + "\xff\xfe*m_*"});
}

TEST_F(SearchFolderTest, TreeDeeperThanTheOpenFileLimitIsWalkedWhole) {
    constexpr int kDepth = 80;
    std::string relative = "d";
    for (int level = 1; level < kDepth; ++level) relative += "/d";
    tree.File(relative + "/m_bottom");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free number, which shows how many descriptors are already taken. The
    // limit is set relative to it, because a test runner may pass on open ones.
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(lowestFree) + 8;  // a few spare for the walk, far below its depth
    ASSERT_LT(lowered.rlim_cur, rlim_t(kDepth));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto found = Walk("*m_*");
    // The limit goes back up before any check, so that a failure report has descriptors to work
    // with.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(found, Names{"m_bottom"});
    // 81 enumerations were open under a limit below 80, so an open enumeration can't always hold a
    // descriptor of its own.
    EXPECT_EQ(fs.mostOpen, kDepth + 1);  // every level's subfolder phase, and the name phase below
}

TEST_F(SearchFolderTest, LeavesNoDescriptorOpenOnAnyWayOut) {
    for (const char* path : {"m_top", "a/m_a", "a/b/m_b", "a/b/c/m_c", "z/m_z"}) tree.File(path);
    // The count includes the descriptor that reads /proc/self/fd itself. It is there each time, so
    // comparing two counts cancels it out.
    const auto openNow = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openNow();
    Walk("*m_*");
    EXPECT_EQ(openNow(), before) << "after a whole walk";
    host.recursive = false;
    Walk("*m_*");
    EXPECT_EQ(openNow(), before) << "after a walk without subfolders";
    host.recursive = true;
    host.names.clear();
    // With the list emptied first, the error falls partway through the five matches, while folders
    // above are still being walked.
    host.failAtCount = 3;
    EXPECT_THROW(Walk("*m_*"), std::runtime_error);
    EXPECT_EQ(openNow(), before) << "after an error";
    EXPECT_EQ(fs.open, 0);
}

// A chain of folders made relative to descriptors, so that it reaches beyond
// the longest path a name may have, with a file "m_<level>" every few levels.
// rm removes it, since it walks any depth.
class DeepChain {
public:
    DeepChain(const std::string& top, const std::string& component, int levels, int every)
        : top_(top + "/" + component) {
        int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 1; level <= levels && fd >= 0; ++level) {
            // The result isn't looked at, since a folder that could not be made shows in the
            // openat that follows.
            mkdirat(fd, component.c_str(), 0755);
            const int below = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // The parent is closed as soon as its child is open, so building takes the same few
            // descriptors at any depth.
            close(fd);
            fd = below;
            if (fd >= 0 && level % every == 0) {
                files.push_back("m_" + std::to_string(level));
                close(openat(fd, files.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            }
            // True only once the last level has been opened. A failure on the way ends the loop
            // with this still false.
            made = fd >= 0 && level == levels;
        }
        if (fd >= 0) close(fd);
    }
    ~DeepChain() {
        const pid_t child = fork();
        if (child == 0) {
            execlp("rm", "rm", "-rf", "--", top_.c_str(), static_cast<char*>(nullptr));
            // _exit leaves without running the parent's exit handlers or flushing its copied
            // output buffers.
            _exit(127);
        }
        // Waits, so that the chain is gone before the fixture takes down the tree around it.
        waitpid(child, nullptr, 0);
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    std::vector<std::string> files;  // top down
    bool made = false;

private:
    std::string top_;
};

// What find lists under `root` for names that begin with "m_", sorted.
Names FoundByFind(const std::string& root) {
    Names names;
    // The root stands between single quotes, so it must not contain one itself.
    const std::string command = "find '" + root + "' -name 'm_*' -printf '%f\\n'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    // A name has at most 255 bytes, so each line fits with its newline, which is then cut off.
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) names.emplace_back(line, std::strlen(line) - 1);
    pclose(pipe);
    std::sort(names.begin(), names.end());
    return names;
}

int OpenDescriptors() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator()));
}

// Every level has the same name. A file lies at each multiple of `every`, so 20000 levels with 500
// give 40 files, the last one at the very bottom.
struct DeepCase {
    std::string component;
    int levels;
    int every;
};

class DeepTreeTest : public WalkFixture, public ::testing::WithParamInterface<DeepCase> {};

// However long the paths grow, every folder is reached, as find reaches it,
// within a few descriptors, also where the open-file limit is 32.
TEST_P(DeepTreeTest, EveryFolderIsWalkedAtAnyDepth) {
    const DeepCase& c = GetParam();
    const DeepChain chain(tree.Root(), c.component, c.levels, c.every);
    ASSERT_TRUE(chain.made);
    Names expected = chain.files;
    std::sort(expected.begin(), expected.end());
    // Shows that the chain is complete and can be reached by other means before the walk is judged
    // on it. Both sides are sorted as text, where m_1000 comes before m_500.
    ASSERT_EQ(FoundByFind(tree.Root()), expected);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // min keeps a soft limit that is already below 32, rather than raising it.
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 32);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int before = OpenDescriptors();
    int most = before;
    host.always = [&] {
        // Reading /proc at each pump would slow a walk of 20000 levels, so every 64th is sampled.
        if (host.calls % 64 == 0) most = std::max(most, OpenDescriptors());
    };
    const Names found = Walk("*m_*");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(found, chain.files);
    EXPECT_LE(most - before, 20);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(fs.open, 0);
}

// Twenty names of 255 bytes make a path of over 5,000 bytes, and the chain of "d" one of 40,000.
// Both exceed Linux's 4096-byte path limit, one through long names and the other through depth.
INSTANTIATE_TEST_SUITE_P(LongPaths, DeepTreeTest,
                         ::testing::Values(DeepCase{std::string(255, 'n'), 20, 1},
                                           DeepCase{"d", 20000, 500}));

// Going down a chain of folders without a match lists nothing and walks no
// folder to its end, yet the window must go on answering all the way down.
TEST_F(SearchFolderTest, ADeepChainWithoutAMatchIsPacedOnTheWayDown) {
    const DeepChain chain(tree.Root(), "d", 3000, 3000);
    ASSERT_TRUE(chain.made);
    std::size_t lastAsked = 0, mostBetweenPumps = 0;
    host.always = [&] {
        // Counts the enumerations asked for since the previous pump. The match at the bottom
        // brings a pump in any case, so a descent without pacing would show as one large gap.
        mostBetweenPumps = std::max(mostBetweenPumps, fs.paths.size() - lastAsked);
        lastAsked = fs.paths.size();
    };
    EXPECT_EQ(Walk("*m_*"), Names{"m_3000"});
    // Two enumerations a folder, 6,000 on the way down.
    EXPECT_LE(mostBetweenPumps, 1000u);
}

// The temporary root's length isn't known when the cases are written, so cuts inside the Cyrillic
// names are counted from its end.
struct RoomCase {
    const char* label;
    bool pastTheRoot;  // `bytes` counted after the tree's root
    std::size_t bytes;
};

class ProgressRoomTest : public WalkFixture, public ::testing::WithParamInterface<RoomCase> {};

// The progress line gets the start of each text the walk would give it,
// at most as many bytes as the host can show, cut between characters.
TEST_P(ProgressRoomTest, EachTextIsTheStartOfTheWholeOne) {
    tree.File("каталог/отчёт/конец/m_1");
    tree.File("каталог/z/m_2");
    Walk("*m_*");
    const Names whole = host.texts;
    // One text each for "конец", "отчёт", "z" and "каталог".
    ASSERT_EQ(whole.size(), 4u);
    const std::size_t room = GetParam().bytes + (GetParam().pastTheRoot ? tree.Root().size() : 0);
    host.progressRoom = room;
    host.texts.clear();
    Walk("*m_*");
    ASSERT_EQ(host.texts.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const std::string& text = host.texts[i];
        EXPECT_TRUE(whole[i].starts_with(text)) << text;
        if (whole[i].size() <= room) {
            EXPECT_EQ(text, whole[i]);
            continue;
        }
        EXPECT_LE(text.size(), room);
        // A UTF-8 character has at most 4 bytes, so backing up to its start gives away no more
        // than 3. With 4 bytes past the root, "/к" takes 3 and the next letter would need 5, so
        // the text ends at 3.
        EXPECT_GE(text.size() + 3, room) << text;
        // The first byte left out must begin a character, not continue one.
        EXPECT_NE(static_cast<unsigned char>(whole[i][text.size()]) & 0xC0, 0x80) << text;
    }
}

// "/каталог" is 15 bytes, two a letter after the slash.
INSTANTIATE_TEST_SUITE_P(
    Rooms, ProgressRoomTest,
    ::testing::Values(RoomCase{"none", false, 0}, RoomCase{"in_the_root", false, 5},
                      RoomCase{"in_a_letter", true, 4}, RoomCase{"after_a_folder", true, 15},
                      RoomCase{"in_the_pattern", true, 17}, RoomCase{"wide", false, 4096}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SearchFolderTest, ErrorFromTheListLeavesEveryLevelClosed) {
    for (const char* path : {"a/b/c/m1", "a/b/c/m2", "a/b/c/m3", "a/b/m4"}) tree.File(path);
    host.failAtCount = 2;
    EXPECT_THROW(Walk("*m*"), std::runtime_error);
    // m4 comes first as a match of "a/b" itself. The list takes m1 as its second name and throws
    // at m2.
    EXPECT_EQ(host.names, (Names{"m4", "m1"}));
    // The root, "a" and "a/b" in their subfolder phase, and "c" in its name phase.
    EXPECT_EQ(fs.mostOpen, 4);
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchFolderTest, UnreadableFolderIsListedButFindsNothing) {
    tree.File("locked/m_inside");
    tree.File("open/m_inside");
    chmod(tree.Path("locked").c_str(), 0);
    // Permission bits don't hold back root, so the walk has to run as an ordinary user for the
    // locked folder to be closed to it.
    const auto found = RunUnprivileged([this] { return Walk("*"); });
    ASSERT_TRUE(found.has_value()) << "could not run as another user";
    EXPECT_EQ(*found, (Names{".", "..", "locked", "open", ".", "..", "m_inside"}));
}

}  // namespace
}  // namespace quarrow::testing
