// One folder's listing, as compact as it is kept, against the plain record
// of each entry: its name, its folded name, its attributes and, for a folder,
// its inode number, in the order by name ignoring case.
#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryReader.h"
#include "TempTree.h"
#include "Utf8.h"
#include "Wildcard.h"

namespace quarrow {
namespace {

// An entry as a plain listing would keep it, every field whole.
struct Plain {
    std::string name;
    std::string folded;
    int attr = 0;
    ino_t inode = 0;  // of a folder; 0 for anything else
    bool operator==(const Plain&) const = default;
};

void PrintTo(const Plain& e, std::ostream* os) {
    *os << '{' << ::testing::PrintToString(e.name) << ", " << ::testing::PrintToString(e.folded)
        << ", " << e.attr << ", " << e.inode << '}';
}

std::vector<Plain> Listed(const FolderListing& listing) {
    std::vector<Plain> entries;
    FolderListing::Cursor cursor;
    cursor.Start();
    for (std::size_t i; cursor.Next(listing, i);)
        entries.push_back({std::string(listing.Name(i)), std::string(listing.FoldedName(i)),
                           listing.Attr(i), listing.Inode(i)});
    return entries;
}

// A record of a folder read: a name, its type and its inode number.
struct Record {
    std::string name;
    unsigned char type = DT_REG;
    ino_t ino = 0;
};

// Gives the records of a table, from the first on at each open of a folder
// (where a read stopped is kept in the open folder's own offset, as the
// kernel keeps it).
class TableReader final : public DirectoryReader {
public:
    explicit TableReader(std::vector<Record> records) : records_(std::move(records)) {}
    long Read(int fd, char* buffer, std::size_t size) override {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at < 0) return -1;
        auto next = std::size_t(at);
        std::size_t filled = 0;
        for (; next < records_.size(); ++next) {
            const Record& r = records_[next];
            const std::size_t length = (offsetof(dirent64, d_name) + r.name.size() + 8) & ~7u;
            if (filled + length > size) break;
            auto* record = reinterpret_cast<dirent64*>(buffer + filled);
            record->d_ino = r.ino;
            record->d_off = 0;
            record->d_reclen = static_cast<unsigned short>(length);
            record->d_type = r.type;
            std::memcpy(record->d_name, r.name.c_str(), r.name.size() + 1);
            filled += length;
        }
        if (lseek(fd, off_t(next), SEEK_SET) < 0) return -1;
        return static_cast<long>(filled);
    }

private:
    std::vector<Record> records_;
};

// The plain listing of the records: one entry a name, by folded name, then by bytes.
std::vector<Plain> PlainOf(const std::vector<Record>& records, const Wildcard* pattern = nullptr) {
    std::map<std::pair<std::string, std::string>, Plain> byOrder;
    for (const Record& r : records) {
        Plain e;
        e.name = r.name;
        utf8::AppendFolded(r.name, e.folded);
        const bool folder = r.type == DT_DIR;
        e.attr = (folder ? faDirectory : 0) | (!r.name.empty() && r.name[0] == '.' ? faHidden : 0);
        e.inode = folder ? r.ino : 0;
        // A filtered read keeps what matches and the folders the walk may enter.
        if (pattern && !pattern->MatchesFolded(e.folded) && e.attr != faDirectory) continue;
        byOrder.emplace(std::pair(e.folded, e.name), e);
    }
    std::vector<Plain> entries;
    entries.reserve(byOrder.size());
    for (auto& [order, e] : byOrder) entries.push_back(e);
    return entries;
}

// The names of a table, with `fillers` more in a scrambled order, of mixed
// case, some given twice (as a read racing with renames gives them).
std::vector<Record> WithFillers(std::vector<Record> records, int fillers) {
    for (int i = 0; i < fillers; ++i) {
        const int n = (i * 7919) % fillers;
        const std::string name = (n % 3 == 0 ? "Filler_" : "filler_") + std::to_string(n);
        records.push_back(
            {name, static_cast<unsigned char>(n % 11 == 0 ? DT_DIR : DT_REG), ino_t(100000 + n)});
        if (n % 1000 == 7) records.push_back(records.back());
    }
    return records;
}

// Names of every kind the compact entry stores apart from the plain one.
std::vector<Record> NameTable() {
    return {
        {"", DT_REG, 2},
        {".", DT_DIR, 3},
        {"..", DT_DIR, 4},
        {".hidden", DT_REG, 5},
        {".hidden folder", DT_DIR, 6},
        {std::string(255, 'L'), DT_REG, 7},
        {std::string(254, 'M'), DT_DIR, 8},
        {"\xd0\x96" + std::string(253, 'Z'), DT_REG, 9},  // folds longer than a byte's count
        {"not utf-8 \xff\xfe", DT_REG, 10},
        {"\xc3\x28 broken", DT_REG, 11},
        {"\xc3\x84rger", DT_REG, 12},  // "Ärger": folds to "ärger"
        {"README", DT_REG, 13},
        {"Readme", DT_REG, 14},
        {"readme", DT_REG, 15},
        {"readme", DT_REG, 15},  // given twice
        {"Folder", DT_DIR, 0x7fffffff00000001},
        {"folder", DT_DIR, 17},
        {"file.with.dots", DT_REG, 18},
        {"a link", DT_LNK, 19},
        {"Straße", DT_DIR, 20},
        {"\xd0\xaf\xd0\xb1\xd0\xbb\xd0\xbe\xd0\xba\xd0\xbe", DT_REG, 21},  // "Яблоко"
    };
}

class CompactListingTest : public ::testing::TestWithParam<int> {
protected:
    FolderListing::Outcome ReadWith(DirectoryReader& reader, const FolderListing::Want& want,
                                    const struct stat* status = nullptr) {
        const int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const FolderListing::Source source{reader, buffer};
        const auto outcome = listing.Read(fd, status, {}, want, {}, source, nullptr);
        close(fd);
        return outcome;
    }

    TempTree tree;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    FolderListing listing;
};

// Read whole, and read for a pattern, one run of entries or many merged.
TEST_P(CompactListingTest, HoldsWhatThePlainListingHolds) {
    const std::vector<Record> records = WithFillers(NameTable(), GetParam());
    TableReader reader(records);
    ASSERT_EQ(ReadWith(reader, {}), FolderListing::Outcome::Read);
    EXPECT_TRUE(listing.Whole());
    EXPECT_EQ(Listed(listing), PlainOf(records));

    const Wildcard pattern("*e*");
    ASSERT_EQ(ReadWith(reader, {&pattern, faAnyFile}), FolderListing::Outcome::Read);
    EXPECT_FALSE(listing.Whole());
    EXPECT_EQ(Listed(listing), PlainOf(records, &pattern));
}

INSTANTIATE_TEST_SUITE_P(Runs, CompactListingTest, ::testing::Values(0, 4000, 30000),
                         [](const auto& info) { return "fillers_" + std::to_string(info.param); });

// A listing worth keeping offers its names' bytes where they lie; whoever
// holds them reads them unchanged after the listing is cleared and read
// again. A small listing offers none: its bytes are not kept anyway.
TEST_P(CompactListingTest, AKeptListingOffersItsNamesWhereTheyLie) {
    const std::vector<Record> first = WithFillers(NameTable(), GetParam() + 5000);
    TableReader reader(first);
    struct stat big {};
    big.st_size = 32 << 20;  // as large on disk as it holds
    ASSERT_EQ(ReadWith(reader, {}, &big), FolderListing::Outcome::Read);
    ASSERT_TRUE(listing.WorthKeeping());
    struct Held {
        std::shared_ptr<char> block;
        const char* counted;
        std::string name;
    };
    std::vector<Held> held;
    FolderListing::Cursor cursor;
    cursor.Start();
    for (std::size_t i; cursor.Next(listing, i);) {
        const KeptPiece kept = listing.Kept(i);
        ASSERT_NE(kept.block, nullptr);
        ASSERT_EQ(ByteBlocks::Counted(kept.counted), listing.Name(i));
        if (held.empty() || held.back().block != *kept.block) held.push_back({*kept.block, {}, {}});
        held.back().counted = kept.counted;
        held.back().name = listing.Name(i);
    }
    TableReader other(WithFillers({}, GetParam() + 5000));
    for (const bool whole : {true, false}) {
        if (whole) {
            ASSERT_EQ(ReadWith(other, {}, &big), FolderListing::Outcome::Read);
        } else {
            ASSERT_EQ(ReadWith(other, {}), FolderListing::Outcome::Read);
            EXPECT_EQ(listing.Kept(0).block, nullptr);
        }
        for (const Held& h : held) EXPECT_EQ(ByteBlocks::Counted(h.counted), h.name);
    }
}

// The real folder read, entry by entry against what each entry is.
TEST(FolderListingTest, AFolderReadIsWhatItsEntriesAre) {
    TempTree tree;
    const std::vector<std::string> files = {
        "plain.txt",
        "Straße.TXT",
        "\xc3\x84\xc3\x96\xc3\x9c",
        "raw \xff\xfe",
        std::string(255, 'n'),
        ".hidden",
        "README",
        "readme",
    };
    for (const auto& name : files) tree.File(name);
    for (const auto& name : {"Sub", ".hidden folder", "sub"}) tree.Dir(name);
    tree.Link("to sub", "Sub");

    const int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer(64 * 1024);
    FolderListing listing;
    ASSERT_EQ(listing.Read(fd, nullptr, {}, {}, {}, {DirectoryReader::Kernel(), buffer}, nullptr),
              FolderListing::Outcome::Read);
    close(fd);

    // What the folder's own read says of each, and what each entry is.
    std::map<std::string, ino_t> numbers;
    DIR* dir = opendir(tree.Root().c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* record = readdir(dir)) numbers[record->d_name] = record->d_ino;
    closedir(dir);
    std::vector<Plain> expected;
    for (const auto& [name, ino] : numbers) {
        struct stat entry {};
        ASSERT_EQ(lstat(tree.Path(name).c_str(), &entry), 0) << name;
        Plain e{name, {}, S_ISDIR(entry.st_mode) ? faDirectory : 0, 0};
        utf8::AppendFolded(name, e.folded);
        if (name[0] == '.') e.attr |= faHidden;
        if (S_ISDIR(entry.st_mode)) e.inode = ino;
        expected.push_back(e);
    }
    std::sort(expected.begin(), expected.end(), [](const Plain& a, const Plain& b) {
        return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
    });
    EXPECT_EQ(Listed(listing), expected);
    EXPECT_EQ(listing.SelfInode(), numbers["."]);
}

}  // namespace
}  // namespace quarrow
