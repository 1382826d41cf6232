// Folders of hundreds of thousands of entries: the walk hands control back
// while it reads and orders them, a newer request stops it mid-read, and a
// newer request for the same big folder goes on with the read.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DirectoryReader.h"
#include "Seams.h"
#include "SearchRequest.h"
#include "Utf8.h"
#include "WalkFixture.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

// Gives every folder it reads the same `count` files, in a scrambled order and
// of mixed case, each open of it from its first entry on, and counts what it
// hands out. Where a read stopped is kept in the open folder's own offset, as
// the kernel keeps it: a folder opened again starts over, whatever its
// descriptor's number.
class SyntheticFolder final : public DirectoryReader {
public:
    explicit SyntheticFolder(std::size_t count) : count_(count) {}
    long Read(int fd, char* buffer, std::size_t size) override {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at < 0) return -1;
        auto next = std::size_t(at);
        std::size_t filled = 0, records = 0;
        while (next < count_) {
            const std::size_t after = PutRecord(buffer, size, filled, Name(next), next + 1, DT_REG);
            if (after == filled) break;
            filled = after;
            ++next;
            ++records;
        }
        if (lseek(fd, off_t(next), SEEK_SET) < 0) return -1;
        handedOut += records;
        mostPerRead = std::max(mostPerRead, records);
        return static_cast<long>(filled);
    }
    std::string Name(std::size_t i) const {
        const std::size_t scrambled = (i * 7919) % count_;
        return (scrambled % 3 == 0 ? "File_" : "file_") + std::to_string(scrambled);
    }
    // The names a search for `part` finds, in the walk's order.
    Names Matching(const std::string& part) const {
        Names names;
        for (std::size_t i = 0; i < count_; ++i) {
            std::string folded;
            utf8::AppendFolded(Name(i), folded);
            if (folded.find(part) != std::string::npos) names.push_back(Name(i));
        }
        std::sort(names.begin(), names.end(), Less);
        return names;
    }
    static bool Less(const std::string& a, const std::string& b) {
        std::string fa, fb;
        utf8::AppendFolded(a, fa);
        utf8::AppendFolded(b, fb);
        return fa != fb ? fa < fb : a < b;
    }

    std::size_t handedOut = 0;
    std::size_t mostPerRead = 0;  // records one read gave at most

private:
    std::size_t count_;
};

TEST(BigFolderTest, AMillionEntriesAreReadAndOrderedInSmallSteps) {
    constexpr std::size_t kEntries = 1'000'000;
    TempTree tree;
    SyntheticFolder folder(kEntries);
    FileSystemEnumeration fs(SystemFolders(), folder);
    RecordingHost host;
    std::size_t mostBetweenPumps = 0, atLastPump = 0, pumpsWhileReading = 0;
    host.always = [&] {
        mostBetweenPumps = std::max(mostBetweenPumps, folder.handedOut - atLastPump);
        atLastPump = folder.handedOut;
        if (host.names.empty()) ++pumpsWhileReading;
    };
    SearchRequest request(fs, host);
    request.Run({tree.Root(), "file", ""});

    // A pacing interval, and the rest of the read under way when it ended.
    EXPECT_LE(mostBetweenPumps, kPacedEntries + folder.mostPerRead);
    EXPECT_GE(pumpsWhileReading, kEntries / kPacedEntries);
    ASSERT_EQ(host.names.size(), kEntries);
    EXPECT_TRUE(std::is_sorted(host.names.begin(), host.names.end(), SyntheticFolder::Less));
}

// A newer request for the same big folder takes the interrupted read up
// where it stopped: every entry is read once in all.
TEST(BigFolderTest, ANewerRequestGoesOnWithTheReadItInterrupted) {
    constexpr std::size_t kEntries = 300'000;
    TempTree tree;
    SyntheticFolder folder(kEntries);
    PlayedStatus status;
    status.adjust = [](struct stat& st) {
        if (S_ISDIR(st.st_mode)) st.st_size = 32 << 20;  // as large on disk as it holds
    };
    FileSystemEnumeration fs(Played(folder, status));
    RecordingHost host;
    SearchRequest request(fs, host);
    std::size_t readWhenTyped = 0;
    host.always = [&] {
        if (readWhenTyped == 0 && folder.handedOut > kEntries / 3) {
            readWhenTyped = folder.handedOut;
            request.Run({tree.Root(), "file_2", ""});
        }
    };
    request.Run({tree.Root(), "file_1", ""});
    ASSERT_GT(readWhenTyped, 0u);
    EXPECT_LT(readWhenTyped, kEntries);
    EXPECT_EQ(folder.handedOut, kEntries);
    EXPECT_EQ(host.names, folder.Matching("file_2"));
}

struct KeptCase {
    const char* label;
    std::size_t entries;
    off_t sizeOnDisk;  // 0: the folder's own
    bool kept;
};

class KeptNamesTest : public ::testing::TestWithParam<KeptCase> {};

// The names of a folder whose listing is kept for the next search are
// offered to the host where that listing keeps them; others are not.
TEST_P(KeptNamesTest, AreOfferedWhereTheListingKeepsThemForABigFolderOnly) {
    TempTree tree;
    SyntheticFolder folder(GetParam().entries);
    PlayedStatus status;
    status.adjust = [size = GetParam().sizeOnDisk](struct stat& st) {
        if (S_ISDIR(st.st_mode) && size != 0) st.st_size = size;
    };
    FileSystemEnumeration fs(Played(folder, status));
    RecordingHost host;
    SearchRequest request(fs, host);
    request.Run({tree.Root(), "file_1", ""});
    ASSERT_EQ(host.names, folder.Matching("file_1"));
    EXPECT_EQ(host.keptNames, GetParam().kept ? int(host.names.size()) : 0);
    EXPECT_EQ(host.keptAmiss, 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, KeptNamesTest,
                         ::testing::Values(KeptCase{"big", 30'000, 32 << 20, true},
                                           KeptCase{"many_entries_small_on_disk", 30'000, 0, false},
                                           KeptCase{"few_entries_big_on_disk", 200, 32 << 20,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Counts the reads it passes on to the kernel, and the entries each folder
// gave in all.
class CountingReader final : public DirectoryReader {
public:
    long Read(int fd, char* buffer, std::size_t size) override {
        const long got = DirectoryReader::Kernel().Read(fd, buffer, size);
        std::size_t records = 0;
        for (long at = 0; at < got; at += reinterpret_cast<dirent64*>(buffer + at)->d_reclen)
            ++records;
        entries[PathOf(fd)] += records;
        mostPerRead = std::max(mostPerRead, records);
        ++calls;
        return got;
    }
    std::map<std::string, std::size_t> entries;
    std::size_t mostPerRead = 0;
    int calls = 0;
};

// Adds files to the folder until it is as large on disk as a folder kept
// whole, whatever the file system makes of each name; how many it made, or 0
// where its folders do not grow that large (or it runs out of room) first.
int FillToKeep(const std::string& folder) {
    constexpr int kMostFiles = 200'000;
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    int made = 0;
    bool room = true;
    struct stat status {};
    while (room && made < kMostFiles && fstat(dir, &status) == 0 && status.st_size < (1 << 20)) {
        for (int j = 0; room && j < 1000; ++j, ++made) {
            const std::string name =
                "a_name_long_enough_to_fill_the_folder_" + std::to_string(made);
            const int file = openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            room = file >= 0;
            if (room) close(file);
        }
    }
    close(dir);
    return room && status.st_size >= (1 << 20) ? made : 0;
}

// A large folder read whole serves the next search of it, with any name
// part, until the folder changes; passing over the names that do not match
// still hands control back.
TEST(WholeFolderTest, TheNextSearchOfALargeFolderStartsFromItsLastRead) {
    TempTree tree;
    tree.Dir("big");
    const std::string big = tree.Path("big");
    const int made = FillToKeep(big);
    if (made == 0) GTEST_SKIP() << "this file system's folders do not grow as large as one kept";
    CountingReader reader;
    PlayedStatus status;
    status.clockMs = 10'000;  // long after the folder's last change, as its times tell
    FileSystemEnumeration fs(Played(reader, status));
    RecordingHost host;
    SearchRequest request(fs, host);
    request.Run({big, "_1", ""});
    const int firstReads = reader.calls;

    int pumpsBeforeFirstName = -1;
    host.always = [&] {
        if (host.names.empty()) pumpsBeforeFirstName = host.calls;
    };
    const std::string last = "_" + std::to_string(made - 1);
    request.Run({big, last, ""});
    EXPECT_EQ(reader.calls, firstReads);
    EXPECT_EQ(host.names, Names{"a_name_long_enough_to_fill_the_folder" + last});
    EXPECT_GE(pumpsBeforeFirstName, 10);  // tens of thousands of names passed over first

    tree.File("big/a_name" + last + "_new");
    request.Run({big, last, ""});
    EXPECT_GT(reader.calls, firstReads);
    EXPECT_EQ(host.names,
              (Names{"a_name" + last + "_new", "a_name_long_enough_to_fill_the_folder" + last}));
}

class BigFolderWalkTest : public WalkFixture {};

TEST_F(BigFolderWalkTest, NewerRequestStopsTheOlderInTheMiddleOfARead) {
    for (int i = 0; i < 20000; ++i) tree.File("big/old_" + std::to_string(i));
    tree.File("big/new_one");
    tree.File("new_top");
    CountingReader reader;
    FileSystemEnumeration counted(SystemFolders(), reader);
    CountingEnumeration fs{counted};
    SearchRequest request(fs, host);
    int pumpsBeforeNewer = -1;
    host.always = [&] {
        // The first pump comes from inside the read of "big", long before its end.
        if (pumpsBeforeNewer < 0) {
            pumpsBeforeNewer = host.calls;
            request.Run({tree.Root(), "new", ""});
        }
    };
    request.Run({tree.Root(), "old", ""});
    EXPECT_EQ(pumpsBeforeNewer, 1);
    EXPECT_EQ(host.names, (Names{"new_top", "new_one"}));
    EXPECT_EQ(host.texts.back(), "");
    EXPECT_EQ(fs.open, 0);
    // The newer read "big" whole; the older gave up at the pump the newer
    // came in: a pacing interval and the rest of the read under way.
    const std::size_t whole = 20003;  // with "." and ".."
    ASSERT_GE(reader.entries[tree.Path("big")], whole);
    EXPECT_LE(reader.entries[tree.Path("big")] - whole, kPacedEntries + reader.mostPerRead);
}

}  // namespace
}  // namespace quarrow::testing
