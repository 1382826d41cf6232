// File systems other than the one the tests run on, played through the seams
// for a folder's status, its file system and the clock, or mounted for real
// with FUSE: when a kept listing may serve again, links swapped in during a
// walk, names a read gives twice, inode numbers a file system makes up.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSystemEnumeration.h"
#include "FuseMount.h"
#include "Seams.h"
#include "SearchRequest.h"
#include "WalkFixture.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

constexpr long kTmpfs = 0x01021994, kExt4 = 0xEF53, kVfat = 0x4D44, kExfat = 0x2011BAB0,
               kNfs = 0x6969, kFuse = 0x65735546;

Names Fresh(const std::string& folder, const std::string& part, bool recursive = true) {
    FileSystemEnumeration fs{SystemFolders()};
    RecordingHost host;
    host.recursive = recursive;
    SearchRequest(fs, host).Run({folder, part, ""});
    return host.names;
}

// Enough names to fill a read's first buffer: a folder that big on disk as
// well (the status played says so) is kept whole.
void MakeBigFolder(const TempTree& tree, const std::string& relative) {
    for (int i = 0; i < 2500; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/file_%04d_with_a_name_long_enough", relative.c_str(),
                      i);
        tree.File(name);
    }
}

enum class Change { None, Create, Rename, Replace };

struct KeptCase {
    const char* label;
    long magic;         // the kind of file system played
    bool frozenTimes;   // its times do not move within the test: steps of seconds
    long shiftSeconds;  // added to the folder's times: a server's clock
    long readAfterMs;   // how long after the folder's last change the first read begins
    Change change;      // between the two searches
    bool readAgain;     // the second search reads the folder anew
};

class KeptListingTest : public ::testing::TestWithParam<KeptCase> {
protected:
    TempTree tree;
};

TEST_P(KeptListingTest, ServesOnlyWhileTheFolderIsAsRead) {
    const KeptCase& c = GetParam();
    MakeBigFolder(tree, "big");
    const std::string big = tree.Path("big");
    PlayedStatus status;
    status.magic = c.magic;
    const time_t frozen = time(nullptr) / 2 * 2;
    status.adjust = [&c, frozen](struct stat& st) {
        if (!S_ISDIR(st.st_mode)) return;
        st.st_size += 2 << 20;
        if (c.frozenTimes) st.st_mtim = st.st_ctim = {frozen, 0};
        st.st_mtim.tv_sec += c.shiftSeconds;
        st.st_ctim.tv_sec += c.shiftSeconds;
    };
    // The clock of the reads stands as far from the folder's real last change
    // as the case says, however long the machine takes to get there.
    struct stat folder {};
    ASSERT_EQ(stat(big.c_str(), &folder), 0);
    const auto ms = [](const timespec& t) { return t.tv_sec * 1000LL + t.tv_nsec / 1'000'000; };
    status.stoppedAtMs = std::max(ms(folder.st_mtim), ms(folder.st_ctim)) + c.readAfterMs;

    HeldReader reader;
    FileSystemEnumeration fs(Played(reader, status));
    RecordingHost host;
    SearchRequest request(fs, host);
    request.Run({big, "file_0", ""});
    ASSERT_EQ(host.names.size(), 1000u);

    switch (c.change) {
        case Change::None:
            break;
        case Change::Create:
            tree.File("big/file_0_new");
            break;
        case Change::Rename:  // the same length: the folder's size does not change
            std::filesystem::rename(tree.Path("big/file_0001_with_a_name_long_enough"),
                                    tree.Path("big/file_0001_with_a_name_long_enougH"));
            break;
        case Change::Replace:
            std::filesystem::rename(big, tree.Path("old"));
            MakeBigFolder(tree, "big");
            tree.File("big/file_0_replaced");
            break;
    }
    const auto reads = [&] {
        const Names read = reader.Folders();
        return std::count(read.begin(), read.end(), big);
    };
    const auto readsBefore = reads();
    request.Run({big, "file_0", ""});
    EXPECT_EQ(host.names, Fresh(big, "file_0"));
    EXPECT_EQ(reads() > readsBefore, c.readAgain);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, KeptListingTest,
    ::testing::Values(
        KeptCase{"fine_times_unchanged", kTmpfs, false, 0, 10'000, Change::None, false},
        KeptCase{"fine_times_file_created", kTmpfs, false, 0, 10'000, Change::Create, true},
        KeptCase{"fine_times_read_too_soon", kTmpfs, false, 0, 0, Change::None, true},
        KeptCase{"fine_times_settled_after_a_second", kTmpfs, false, 0, 1'500, Change::None, false},
        KeptCase{"ext_times_need_two_seconds", kExt4, false, 0, 1'500, Change::None, true},
        KeptCase{"two_second_steps", kVfat, true, 0, 10'000, Change::Create, true},
        KeptCase{"server_clock_behind", kNfs, true, -3, 0, Change::Create, true},
        KeptCase{"same_length_rename_in_steps", kExfat, true, 0, 10'000, Change::Rename, true},
        KeptCase{"folder_replaced", kTmpfs, false, 0, 10'000, Change::Replace, true}),
    [](const auto& info) { return std::string(info.param.label); });

class KeptFolderTest : public WalkFixture {
protected:
    void SetUp() override {
        MakeBigFolder(tree, "big");
        status.magic = kTmpfs;
        status.clockMs = 10'000;  // long after its last change
        status.adjust = [](struct stat& st) {
            if (S_ISDIR(st.st_mode)) st.st_size = std::max<off_t>(st.st_size, 2 << 20);
        };
    }
    PlayedStatus status;
    HeldReader reader;
    FileSystemEnumeration::Setup setup = Played(reader, status);
};

TEST_F(KeptFolderTest, RecursionSwitchedOnAfterASearchWithoutIt) {
    tree.File("big/sub/file_0_below");
    FileSystemEnumeration fs(setup);
    RecordingHost host;
    SearchRequest request(fs, host);
    host.recursive = false;
    request.Run({tree.Path("big"), "file_0", ""});
    EXPECT_EQ(host.names, Fresh(tree.Path("big"), "file_0", false));
    host.recursive = true;
    request.Run({tree.Path("big"), "file_0", ""});
    EXPECT_EQ(host.names, Fresh(tree.Path("big"), "file_0"));
    EXPECT_EQ(host.names.back(), "file_0_below");
}

// A file system mounted below a kept folder is seen at the next search: the
// kept read, whose system folders and mount points may be wrong now, is
// dropped.
TEST_F(KeptFolderTest, AFileSystemMountedBelowAKeptFolderIsSeen) {
    tree.File("big/sub/self");
    PlayedMounts mounts;
    setup.system.reset();  // as the mount table has them
    setup.mounts = &mounts;
    FileSystemEnumeration fs(setup);
    RecordingHost host;
    SearchRequest request(fs, host);
    request.Run({tree.Path("big"), "self", ""});
    EXPECT_EQ(host.names, Names{"self"});
    mounts.Set(
        MountLine(30, std::filesystem::canonical(tree.Path("big/sub")), "0:99", "proc", "proc"));
    request.Run({tree.Path("big"), "self", ""});
    EXPECT_EQ(host.names, Names{}) << "the walk went into the kernel's folders";
}

struct MountCase {
    const char* label;
    const char* point;  // below the tree, whose folder "big" is kept, or a path elsewhere
    bool treesDevice;   // the mount carries the device the tree lies on
    bool gone;          // there at the first search, gone at the second; else the reverse
    bool readAgain;
};

class KeptAcrossMountsTest : public KeptFolderTest,
                             public ::testing::WithParamInterface<MountCase> {};

// Only a mount that came or went at or below a kept folder drops its read; a
// device number that may stand for another file system now is asked again.
TEST_P(KeptAcrossMountsTest, OnlyAMountAtOrBelowAKeptFolderDropsIt) {
    const MountCase& c = GetParam();
    const std::string big = tree.Path("big");
    const std::string point =
        c.point[0] == '/' ? std::string(c.point)
                          : std::filesystem::canonical(tree.Root()).string() + "/" + c.point;
    struct stat folder {};
    ASSERT_EQ(stat(big.c_str(), &folder), 0);
    const std::string device = c.treesDevice ? std::to_string(major(folder.st_dev)) + ":" +
                                                   std::to_string(minor(folder.st_dev))
                                             : "0:999";
    const std::string root = MountLine(1, "/", "8:1", "ext4", "/dev/sda1");
    const std::string line = MountLine(40, point, device);
    PlayedMounts mounts;
    mounts.Set(c.gone ? root + line : root);
    setup.mounts = &mounts;
    FileSystemEnumeration fs(setup);
    RecordingHost host;
    SearchRequest request(fs, host);
    request.Run({big, "file_0", ""});
    ASSERT_EQ(host.names.size(), 1000u);
    const auto reads = [&] {
        const Names read = reader.Folders();
        return std::count(read.begin(), read.end(), big);
    };
    const auto readsBefore = reads();
    const int kindsBefore = status.fileSystemCalls;
    mounts.Set(c.gone ? root : root + line);
    request.Run({big, "file_0", ""});
    EXPECT_EQ(host.names.size(), 1000u);
    EXPECT_EQ(reads() > readsBefore, c.readAgain);
    EXPECT_EQ(status.fileSystemCalls > kindsBefore, c.treesDevice);
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, KeptAcrossMountsTest,
    ::testing::Values(MountCase{"elsewhere", "/quarrow-nowhere/stick", false, false, false},
                      MountCase{"gone_elsewhere", "/quarrow-nowhere/stick", false, true, false},
                      MountCase{"elsewhere_on_the_trees_device", "/quarrow-nowhere/again", true,
                                false, false},
                      MountCase{"beside_with_a_longer_name", "bigger", false, false, false},
                      MountCase{"below", "big/sub", false, false, true},
                      MountCase{"gone_below", "big/sub", false, true, true},
                      MountCase{"deep_below", "big/sub/deeper/still", false, false, true},
                      MountCase{"on_the_folder_itself", "big", false, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Swaps a folder for something else once its parent's read is done.
class SwappingReader final : public DirectoryReader {
public:
    long Read(int fd, char* buffer, std::size_t size) override {
        const long got = DirectoryReader::Kernel().Read(fd, buffer, size);
        if (got == 0 && PathOf(fd) == parent && swap) {
            swap();
            swap = nullptr;
        }
        return got;
    }
    std::string parent;
    std::function<void()> swap;
};

struct SwapCase {
    const char* label;
    bool toLink;  // a link to a folder outside, or another folder moved in
    int helpers;
    long magic;  // the file system played; 0: the real one
};

class SwapTest : public ::testing::TestWithParam<SwapCase> {
protected:
    TempTree tree;
    TempTree outside;
};

TEST_P(SwapTest, AFolderSwappedAfterItsParentsReadIsNotEntered) {
    const SwapCase& c = GetParam();
    tree.File("a/m_a");
    tree.File("sub/m_sub");
    tree.File("z/m_z");
    outside.File("m_outside");
    outside.File("elsewhere/m_elsewhere_moved_in");
    SwappingReader reader;
    reader.parent = tree.Root();
    reader.swap = [&] {
        std::filesystem::rename(tree.Path("sub"), outside.Path("sub.before"));
        if (c.toLink) {
            std::filesystem::create_directory_symlink(outside.Root(), tree.Path("sub"));
        } else {
            std::filesystem::rename(outside.Path("elsewhere"), tree.Path("sub"));
        }
    };
    PlayedStatus status;
    status.magic = c.magic;
    FileSystemEnumeration fs(Played(reader, status, c.helpers));
    RecordingHost host;
    SearchRequest(fs, host).Run({tree.Root(), "m_", ""});
    fs.WaitForHelpers();
    EXPECT_EQ(host.names, (Names{"m_a", "m_z"}));
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwapTest,
                         ::testing::Values(SwapCase{"link_walked_itself", true, 0, 0},
                                           SwapCase{"link_read_ahead", true, 2, 0},
                                           SwapCase{"link_no_true_inodes", true, 0, kFuse},
                                           SwapCase{"link_no_true_inodes_ahead", true, 2, kFuse},
                                           SwapCase{"folder_walked_itself", false, 0, 0},
                                           SwapCase{"folder_read_ahead", false, 2, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

struct FarCase {
    const char* label;
    std::vector<std::string> farPoints;
    const char* path;
    bool maybeFar;
};

class MaybeFarTest : public ::testing::TestWithParam<FarCase> {};

// Whether the walk's first folder is opened by a helper, decided by the path
// before anything on a far file system is looked at. None of these paths
// exists here: only the text decides.
TEST_P(MaybeFarTest, ByThePath) {
    WalkMarks marks;
    marks.farPoints = GetParam().farPoints;
    EXPECT_EQ(marks.MaybeFar(GetParam().path), GetParam().maybeFar);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MaybeFarTest,
    ::testing::Values(FarCase{"below_a_share", {"/mnt/share"}, "/mnt/share/docs", true},
                      FarCase{"the_share_itself", {"/mnt/share"}, "/mnt/share/", true},
                      FarCase{"a_longer_name", {"/mnt/share"}, "/mnt/shared/docs", false},
                      // The kernel passes through the share on the way back up.
                      FarCase{"out_by_dots", {"/mnt/share"}, "/mnt/share/../docs", true},
                      FarCase{"up_before_the_share", {"/mnt/share"}, "/mnt/share2/../docs", false},
                      FarCase{"in_by_dots", {"/mnt/share"}, "/mnt/x/..//share/docs", true},
                      FarCase{"root_far", {"/"}, "/home/user", true},
                      FarCase{"nothing_far", {}, "/home/user", false}),
    [](const auto& info) { return std::string(info.param.label); });

// A first folder reached through a link into a far file system is opened by
// a helper too; the link itself lies on a near one and is read.
TEST(MaybeFarLinksTest, FollowsLinksOnNearFileSystems) {
    TempTree tree;
    tree.Dir("real/docs");
    tree.Link("near", tree.Path("real"));
    tree.Link("far", "/nonexistent-share/sub");
    tree.Link("relative", "real");
    tree.Link("loop", "loop");
    WalkMarks marks;
    marks.farPoints = {"/nonexistent-share"};
    EXPECT_TRUE(marks.MaybeFar(tree.Path("far/docs")));
    EXPECT_TRUE(marks.MaybeFar(tree.Path("far")));
    EXPECT_FALSE(marks.MaybeFar(tree.Path("near/docs")));
    EXPECT_FALSE(marks.MaybeFar(tree.Path("relative/docs")));
    EXPECT_FALSE(marks.MaybeFar(tree.Path("loop/docs")));
    EXPECT_TRUE(marks.MaybeFar(tree.Path("near/../far")));
}

// Gives every record of a folder twice, as a read racing with renames can.
class RepeatingReader final : public DirectoryReader {
public:
    long Read(int fd, char* buffer, std::size_t size) override {
        const long got = DirectoryReader::Kernel().Read(fd, buffer, size / 2);
        if (got > 0) std::memcpy(buffer + got, buffer, std::size_t(got));
        return got > 0 ? 2 * got : got;
    }
};

TEST(RepeatedNamesTest, EachNameIsListedOncePerFolder) {
    TempTree tree;
    for (const char* path : {"m_one", "m_two", "sub/m_three"}) tree.File(path);
    for (int i = 0; i < 5000; ++i) tree.File("many/m_" + std::to_string(i));
    RepeatingReader reader;
    FileSystemEnumeration fs(SystemFolders(), reader);
    RecordingHost host;
    SearchRequest(fs, host).Run({tree.Root(), "m_", ""});
    EXPECT_EQ(host.names, Fresh(tree.Root(), "m_"));
}

// A pass-through that gives every entry the same made-up inode number in a
// folder read, as many FUSE file systems do: walked as find walks it.
class FuseTreeTest : public ::testing::TestWithParam<bool> {};

TEST_P(FuseTreeTest, IsWalkedWhole) {
    TempTree source;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 20; ++k)
                source.File("d" + std::to_string(i) + "/s" + std::to_string(j) + "/file" +
                            std::to_string(k));
    std::vector<std::string> options;
    if (GetParam()) options.emplace_back("--real-inodes");
    FuseMount mount(source.Root(), options);
    ASSERT_FUSE_MOUNTED(mount);
    FileSystemEnumeration fs;
    RecordingHost host;
    SearchRequest(fs, host).Run({mount.Point(), "file", ""});
    fs.WaitForHelpers();
    EXPECT_EQ(host.names.size(), 2000u);
    EXPECT_EQ(host.names, Fresh(source.Root(), "file"));
}

INSTANTIATE_TEST_SUITE_P(Inodes, FuseTreeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "real" : "made_up"; });

}  // namespace
}  // namespace quarrow::testing
