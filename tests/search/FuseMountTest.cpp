// quarrow-slowfs and its fixture: the file systems the walk's tests need
// beside the local disk must behave as the tests take them to.
#include "FuseMount.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TempTree.h"

namespace quarrow {
namespace {

constexpr std::uint64_t kUnknownInode = 0xffffffff;

struct RawEntry {
    std::uint64_t inode;
    unsigned char type;
    bool operator==(const RawEntry&) const = default;
};

void PrintTo(const RawEntry& e, std::ostream* os) {
    *os << "{inode " << std::hex << e.inode << std::dec << ", type " << int(e.type) << '}';
}

// A folder's records as getdents64 gives them, inode numbers untouched, by name.
std::map<std::string, RawEntry> ReadRawEntries(const std::string& folder) {
    std::map<std::string, RawEntry> entries;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return entries;
    alignas(dirent64) char buffer[16 * 1024];
    for (long got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer + at);
            at += record->d_reclen;
            entries[record->d_name] = {record->d_ino, record->d_type};
        }
    }
    close(fd);
    return entries;
}

std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

// Each entry below the folder with its type, as find sees them.
std::string FindListing(const std::string& folder) {
    return Output("find '" + folder + "' -printf '%P %y\\n' | LC_ALL=C sort");
}

std::set<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::set<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.insert(line);
    return lines;
}

std::string Contents(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Folders, files, hidden ones, Cyrillic names and links to a file and to a folder.
class SlowFsTest : public ::testing::Test {
protected:
    SlowFsTest() {
        tree.File("docs/a.txt");
        tree.File("docs/old/b.txt");
        tree.File(".hidden");
        tree.File("Документы/отчёт.txt");
        tree.Dir("empty");
        tree.Link("latest", "docs/a.txt");
        tree.Link("back", "docs");
        std::ofstream(tree.Path("docs/a.txt")) << "first line\nsecond line\n";
    }
    TempTree tree;
};

TEST_F(SlowFsTest, ShowsTheSourceAsFindSeesItAndLogsEachFolderRead) {
    TempTree scratch;
    const std::string log = scratch.Path("reads.log");
    FuseMount mount(tree.Root(), {"--delay-ms", "20", "--log", log});
    ASSERT_FUSE_MOUNTED(mount);

    const std::string expected = FindListing(tree.Root());
    ASSERT_NE(expected.find("back l\n"), std::string::npos) << expected;
    EXPECT_EQ(FindListing(mount.Point()), expected);
    EXPECT_EQ(Lines(log),
              (std::set<std::string>{"/", "/docs", "/docs/old", "/empty", "/Документы"}));
    EXPECT_EQ(Contents(mount.Path("docs/a.txt")), "first line\nsecond line\n");
    EXPECT_EQ(std::filesystem::read_symlink(mount.Path("back")), "docs");
    EXPECT_EQ(Contents(mount.Path("latest")), "first line\nsecond line\n");
}

TEST_F(SlowFsTest, RefusesEveryChange) {
    FuseMount mount(tree.Root());
    ASSERT_FUSE_MOUNTED(mount);

    EXPECT_EQ(open(mount.Path("docs/a.txt").c_str(), O_WRONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(mkdir(mount.Path("new").c_str(), 0755), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(unlink(mount.Path("latest").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(Contents(tree.Path("docs/a.txt")), "first line\nsecond line\n");
}

TEST_F(SlowFsTest, FolderReadsGiveUnknownInodesWhileStatGivesDistinctOnes) {
    FuseMount mount(tree.Root());
    ASSERT_FUSE_MOUNTED(mount);

    std::set<ino_t> statInodes;
    std::size_t entriesSeen = 0;
    for (const std::string folder : {"", "docs"}) {
        auto expected = ReadRawEntries(tree.Path(folder));
        for (auto& [name, entry] : expected) entry.inode = kUnknownInode;
        const auto mounted = ReadRawEntries(mount.Path(folder));
        EXPECT_EQ(mounted, expected) << folder;
        for (const auto& [name, entry] : mounted) {
            if (name == "." || name == "..") continue;
            struct stat st {};
            ASSERT_EQ(lstat(mount.Path(std::string(folder).append("/").append(name)).c_str(), &st),
                      0)
                << name;
            EXPECT_NE(st.st_ino, kUnknownInode) << name;
            statInodes.insert(st.st_ino);
            ++entriesSeen;
        }
    }
    EXPECT_EQ(statInodes.size(), entriesSeen);
}

TEST_F(SlowFsTest, RealInodesPassTheSourcesNumbersInFolderReadsAndStat) {
    FuseMount mount(tree.Root(), {"--real-inodes"});
    ASSERT_FUSE_MOUNTED(mount);

    const auto source = ReadRawEntries(tree.Path("docs"));
    EXPECT_EQ(ReadRawEntries(mount.Path("docs")), source);
    for (const auto& [name, entry] : source) {
        if (name == "..") continue;
        struct stat st {};
        ASSERT_EQ(lstat(mount.Path("docs/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_ino, entry.inode) << name;
    }
}

// Readers waiting in parallel must all be waiting at once. The wait is far
// longer than starting eight threads takes, so the overlap is certain and no
// clock is read; stopping the file system ends it, and a file system that
// served the reads one at a time fails the test after eight waits.
TEST(SlowFsConcurrency, ServesFolderReadsAtOnceAndEndsThemWhenStopped) {
    constexpr int kReaders = 8;
    TempTree tree;
    for (int i = 0; i < kReaders; ++i) tree.Dir("folder" + std::to_string(i));
    std::array<int, kReaders> errors{};
    // Before the mount, so that on a failed assertion the mount ends the reads
    // before the readers are joined.
    std::vector<std::jthread> readers;
    FuseMount mount(tree.Root(), {"--delay-ms", "30000"});
    ASSERT_FUSE_MOUNTED(mount);

    readers.reserve(kReaders);
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&errors, i, folder = mount.Path("folder" + std::to_string(i))] {
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            errors[i] = fd < 0 ? errno : 0;
            if (fd >= 0) close(fd);
        });
    }
    ASSERT_TRUE(mount.WaitForStat("in_flight", kReaders))
        << "folder reads waiting at once: " << mount.Stat("in_flight");
    EXPECT_EQ(mount.Stat("max_in_flight"), kReaders);
    EXPECT_EQ(mount.Stat("folder_reads"), kReaders);

    const std::string point = mount.Point();
    mount.Unmount();
    readers.clear();
    for (int i = 0; i < kReaders; ++i) EXPECT_EQ(errors[i], ENOTCONN) << i;
    EXPECT_FALSE(FuseMount::IsMountPoint(point));
}

}  // namespace
}  // namespace quarrow
