// The one check of an opened folder: its own status is asked for only where
// its parent's read cannot tell it, and a folder swapped in since that read
// is refused either way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderCheck.h"
#include "FolderListing.h"
#include "Seams.h"
#include "TempTree.h"

namespace quarrow::testing {
namespace {

// The kernel's answers, with the status calls counted.
class CountedStatus final : public FolderStatus {
public:
    bool Stat(int fd, struct stat& status) override {
        ++stats;
        return Kernel().Stat(fd, status);
    }
    // Passes through uncounted, as Now does, so a check that asks only for the kind of file system
    // leaves stats at zero.
    bool FileSystem(int fd, struct statfs& system) override {
        return Kernel().FileSystem(fd, system);
    }
    bool StatBelow(int fd, const char* name, struct stat& status) override {
        ++stats;
        return Kernel().StatBelow(fd, name, status);
    }
    timespec Now() override { return Kernel().Now(); }
    int stats = 0;
};

// Follows links, as stat does. The zeroed status makes a path that cannot be read give 0, the
// value the tests also use for a number the parent's read cannot supply.
ino_t InodeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ino;
}

// What the parent's file system is said to be: TrueNumbers and MadeUpNumbers differ in the second
// field of parentKind, and Subvolumes puts the inode number of "sub" in its last.
enum class Parent { TrueNumbers, MadeUpNumbers, Subvolumes };

// The table fills these by position, and six flags in a row look alike, so a field added or moved
// here must be moved in each row too. The last two are the results wanted; the rest set up the
// case.
struct CheckCase {
    const char* label;
    Parent parent;
    bool first;
    bool mountPoint;
    bool wantStatus;
    bool swapped;  // the parent's read named another folder
    bool statusAsked;
    bool accepted;
};

class FolderCheckTest : public ::testing::TestWithParam<CheckCase> {
protected:
    TempTree tree;
};

TEST_P(FolderCheckTest, AsksForTheStatusOnlyWhereNeeded) {
    const CheckCase& c = GetParam();
    tree.File("sub/m");
    tree.Dir("other");
    CountedStatus status;
    FileSystemCache kinds(status);
    const FolderCheck check(status, kinds);

    struct stat parentStatus {};
    stat(tree.Root().c_str(), &parentStatus);
    FolderCheck::Expected expected;
    expected.first = c.first;
    expected.parent = {parentStatus.st_dev, parentStatus.st_ino};
    expected.parentKind = {true, c.parent != Parent::MadeUpNumbers, 0,
                           c.parent == Parent::Subvolumes ? InodeOf(tree.Path("sub")) : 0};
    // 0 where the parent's read gives no number to compare. A swapped case expects the number of
    // "other" while "sub" is opened below, so the two cannot agree.
    expected.inode = c.parent == Parent::MadeUpNumbers || c.mountPoint
                         ? 0
                         : InodeOf(tree.Path(c.swapped ? "other" : "sub"));
    expected.mountPoint = c.mountPoint;
    expected.wantStatus = c.wantStatus;

    const int fd = open(tree.Path("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FolderCheck::Checked checked;
    bool accepted = check.Identify(fd, expected, checked);
    // Taken before the listing and Confirm, which can reach the same counter; later it would no
    // longer tell what Identify alone asked.
    const bool askedBefore = status.stats > 0;
    // Confirm compares against the listing, so it comes after the read, and a folder Identify
    // refuses is not read.
    if (accepted) {
        FolderListing listing;
        std::vector<char> buffer(64 * 1024);
        ASSERT_EQ(
            listing.Read(fd, checked.statusKnown ? &checked.status : nullptr, status.Now(), {}, {},
                         {DirectoryReader::Kernel(), buffer, nullptr, &status}, nullptr),
            FolderListing::Outcome::Read);
        accepted = check.Confirm(fd, listing, checked);
    }
    close(fd);
    // The joint verdict of both steps: a refusal by Identify or by Confirm counts the same here.
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(askedBefore, c.statusAsked);
    if (accepted) {
        EXPECT_EQ(checked.identity.ino, InodeOf(tree.Path("sub")));
    }
}

// The first row needs no status call; the next six each change one input of it, and the last
// combines wantStatus with a swap. In "true_numbers_swapped" Identify asks nothing, so the refusal
// has to come from Confirm.
INSTANTIATE_TEST_SUITE_P(
    Folders, FolderCheckTest,
    ::testing::Values(
        CheckCase{"true_numbers", Parent::TrueNumbers, false, false, false, false, false, true},
        CheckCase{"true_numbers_swapped", Parent::TrueNumbers, false, false, false, true, false,
                  false},
        CheckCase{"made_up_numbers", Parent::MadeUpNumbers, false, false, false, false, true, true},
        CheckCase{"a_mount_point", Parent::TrueNumbers, false, true, false, false, true, true},
        CheckCase{"the_first_folder", Parent::TrueNumbers, true, false, false, false, true, true},
        CheckCase{"a_subvolume_root", Parent::Subvolumes, false, false, false, false, true, true},
        CheckCase{"a_kept_listing_to_check", Parent::TrueNumbers, false, false, true, false, true,
                  true},
        CheckCase{"swapped_and_asked", Parent::TrueNumbers, false, false, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Without a "." entry in its read, the folder's own status tells.
class NoSelfEntryReader final : public DirectoryReader {
public:
    long Read(int fd, char* buffer, std::size_t size) override {
        const long got = Kernel().Read(fd, buffer, size);
        // An end of folder (0) or an error (-1) skips the loop and is returned as it came.
        for (long at = 0; at < got;) {
            auto* record = reinterpret_cast<dirent64*>(buffer + at);
            // Changed in place, so d_reclen stays right for the step to the next record.
            if (std::string_view(record->d_name) == ".") record->d_name[1] = '.';  // ".." instead
            at += record->d_reclen;
        }
        return got;
    }
};

TEST(FolderCheckWithoutSelfEntryTest, AsksForTheStatusAfterTheRead) {
    TempTree tree;
    tree.File("sub/m");
    CountedStatus status;
    FileSystemCache kinds(status);
    const FolderCheck check(status, kinds);
    struct stat parentStatus {};
    stat(tree.Root().c_str(), &parentStatus);
    // "sub" gives the number of the folder opened, "." that of the tree's root, which stands for a
    // swap.
    for (const char* named : {"sub", "."}) {
        FolderCheck::Expected expected;
        expected.first = false;
        expected.parent = {parentStatus.st_dev, parentStatus.st_ino};
        expected.parentKind = {true, true, 0, 0};
        expected.inode = InodeOf(tree.Path(named));
        const int fd = open(tree.Path("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FolderCheck::Checked checked;
        // Accepted in both rounds: the mismatch shows only after the read.
        ASSERT_TRUE(check.Identify(fd, expected, checked));
        FolderListing listing;
        std::vector<char> buffer(64 * 1024);
        NoSelfEntryReader reader;
        listing.Read(fd, nullptr, status.Now(), {}, {}, {reader, buffer, nullptr, &status},
                     nullptr);
        // Cleared here so that the one call expected below is Confirm's own, made whether it
        // accepts or refuses.
        status.stats = 0;
        EXPECT_EQ(check.Confirm(fd, listing, checked), std::string_view(named) == "sub");
        EXPECT_EQ(status.stats, 1);
        close(fd);
    }
}

}  // namespace
}  // namespace quarrow::testing
