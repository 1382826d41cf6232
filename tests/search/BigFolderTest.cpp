// Folders of hundreds of thousands of entries: the walk hands control back
// while it reads and orders them, and a newer request stops it mid-read.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DirectoryReader.h"
#include "SearchRequest.h"
#include "Utf8.h"
#include "WalkFixture.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

// Gives every folder it reads the same `count` files, in a scrambled order and
// of mixed case, and counts the entries handed out.
class SyntheticFolder final : public DirectoryReader {
public:
    explicit SyntheticFolder(std::size_t count) : count_(count) {}
    long Read(int, char* buffer, std::size_t size) override {
        std::size_t filled = 0;
        while (next_ < count_) {
            const std::string name = Name(next_);
            const std::size_t length = (offsetof(dirent64, d_name) + name.size() + 8) & ~7u;
            if (filled + length > size) break;
            auto* record = reinterpret_cast<dirent64*>(buffer + filled);
            record->d_ino = next_ + 1;
            record->d_off = 0;
            record->d_reclen = static_cast<unsigned short>(length);
            record->d_type = DT_REG;
            std::memcpy(record->d_name, name.c_str(), name.size() + 1);
            filled += length;
            ++next_;
        }
        return static_cast<long>(filled);
    }
    std::string Name(std::size_t i) const {
        const std::size_t scrambled = (i * 7919) % count_;
        return (scrambled % 3 == 0 ? "File_" : "file_") + std::to_string(scrambled);
    }
    std::size_t handedOut() const { return next_; }

private:
    std::size_t count_;
    std::size_t next_ = 0;
};

std::string Folded(const std::string& name) {
    std::string folded;
    utf8::AppendFolded(name, folded);
    return folded;
}

TEST(BigFolderTest, AMillionEntriesAreReadAndOrderedInSmallSteps) {
    constexpr std::size_t kEntries = 1'000'000;
    TempTree tree;
    SyntheticFolder folder(kEntries);
    FileSystemEnumeration fs(SystemFolders(), folder);
    RecordingHost host;
    std::size_t mostBetweenPumps = 0, atLastPump = 0, pumpsWhileReading = 0;
    host.always = [&] {
        mostBetweenPumps = std::max(mostBetweenPumps, folder.handedOut() - atLastPump);
        atLastPump = folder.handedOut();
        if (host.names.empty()) ++pumpsWhileReading;
    };
    SearchRequest request(fs, host);
    request.Run({tree.Root(), "file", ""});

    EXPECT_LE(mostBetweenPumps, 4096u);
    EXPECT_GE(pumpsWhileReading, kEntries / 4096);
    ASSERT_EQ(host.names.size(), kEntries);
    EXPECT_TRUE(std::is_sorted(host.names.begin(), host.names.end(),
                               [](const std::string& a, const std::string& b) {
                                   const std::string fa = Folded(a), fb = Folded(b);
                                   return fa != fb ? fa < fb : a < b;
                               }));
}

// Counts the reads it passes on to the kernel.
class CountingReader final : public DirectoryReader {
public:
    long Read(int fd, char* buffer, std::size_t size) override {
        ++calls;
        return DirectoryReader::Kernel().Read(fd, buffer, size);
    }
    int calls = 0;
};

// A large folder read whole serves the next search of it, with any name
// part, until the folder changes; passing over the names that do not match
// still hands control back.
TEST(WholeFolderTest, TheNextSearchOfALargeFolderStartsFromItsLastRead) {
    TempTree tree;
    tree.Dir("big");
    const int dir = open(tree.Path("big").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < 30000; ++i) {
        const std::string name = "a_name_long_enough_to_fill_the_folder_" + std::to_string(i);
        close(openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    // Changed long ago, as far as the folder's times tell.
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(futimens(dir, hourAgo), 0);
    struct stat status {};
    ASSERT_EQ(fstat(dir, &status), 0);
    close(dir);
    if (status.st_size < (1 << 20)) GTEST_SKIP() << "the folder is small on disk here";

    CountingReader reader;
    FileSystemEnumeration fs(SystemFolders(), reader);
    RecordingHost host;
    SearchRequest request(fs, host);
    const std::string big = tree.Path("big");
    request.Run({big, "_1", ""});
    const int firstReads = reader.calls;

    const auto fresh = [&](const std::string& part) {
        FileSystemEnumeration other{SystemFolders()};
        RecordingHost seen;
        SearchRequest(other, seen).Run({big, part, ""});
        return seen.names;
    };
    int pumpsBeforeFirstName = -1;
    host.always = [&] {
        if (host.names.empty()) pumpsBeforeFirstName = host.calls;
    };
    request.Run({big, "_29999", ""});
    EXPECT_EQ(reader.calls, firstReads);
    EXPECT_EQ(host.names, fresh("_29999"));
    EXPECT_GE(pumpsBeforeFirstName, 10);  // 29,999 names passed over first

    tree.File("big/a_name_29999_new");
    request.Run({big, "_29999", ""});
    EXPECT_GT(reader.calls, firstReads);
    EXPECT_EQ(host.names, fresh("_29999"));
    EXPECT_EQ(host.names.front(), "a_name_29999_new");
}

class BigFolderWalkTest : public WalkFixture {};

TEST_F(BigFolderWalkTest, NewerRequestStopsTheOlderInTheMiddleOfARead) {
    for (int i = 0; i < 20000; ++i) tree.File("big/old_" + std::to_string(i));
    tree.File("big/new_one");
    tree.File("new_top");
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
}

}  // namespace
}  // namespace quarrow::testing
