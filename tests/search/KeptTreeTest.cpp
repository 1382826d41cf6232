// The walked tree kept between searches: whatever changed between two
// searches, the second lists what a fresh walk lists, and reads again only
// the folders its checks cannot trust.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Fakes.h"
#include "FileSystemEnumeration.h"
#include "Seams.h"
#include "SearchRequest.h"
#include "TempTree.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;
using Folders = std::set<std::string>;

long long Ms(const timespec& t) {
    return t.tv_sec * 1000LL + t.tv_nsec / 1'000'000;
}

class KeptTree {
public:
    KeptTree() {
        for (const char* file : {"x_top", ".x_hidden", "a/x_a1", "a/x_a2", "a/b/x_b", "c/x_c",
                                 "c/d/x_d", ".h/x_below_hidden"})
            tree.File(std::string("w/") + file);
        tree.File("outside/x_outside");
        tree.Link("w/l", "a");
        outside = std::filesystem::canonical(tree.Path("outside")).string();
        root = std::filesystem::canonical(tree.Path("w")).string();
        // Read long after any change the test makes, by the clock played.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        status.stoppedAtMs = Ms(now) + 10'000;
        status.adjust = [this](struct stat& st) {
            if (play) play(st);
        };
    }

    std::string Path(const std::string& relative) const {
        return relative.empty() ? root : root + "/" + relative;
    }
    ino_t Inode(const std::string& relative) const {
        struct stat st {};
        lstat(Path(relative).c_str(), &st);
        return st.st_ino;
    }
    // The status of one folder played by `change`.
    void PlayOn(const std::string& relative, const std::function<void(struct stat&)>& change) {
        const ino_t ino = Inode(relative);
        play = [ino, change](struct stat& st) {
            if (st.st_ino == ino) change(st);
        };
    }
    FileSystemEnumeration::Setup Setup(DirectoryReader& reader) {
        FileSystemEnumeration::Setup setup = Played(reader, status);
        setup.mounts = &mounts;
        setup.keptBytes = keptBytes;
        return setup;
    }

    // Relative to the walked folder, as tree's own paths are to its root.
    void File(const std::string& relative) const { tree.File("w/" + relative); }
    void Link(const std::string& relative, const std::string& target) const {
        tree.Link("w/" + relative, target);
    }

    TempTree tree;
    std::string root;     // the walked folder
    std::string outside;  // a folder beside it
    PlayedStatus status;
    PlayedMounts mounts;
    std::function<void(struct stat&)> play;
    std::size_t keptBytes = std::size_t(64) << 20;
};

struct TreeCase {
    const char* label;
    void (*before)(KeptTree&);  // before the first search
    void (*change)(KeptTree&);  // between the two
    Folders readAgain;          // by the second search ("" the first folder)
};

std::string MountAt(const std::string& point) {
    return MountLine(1, "/", "8:1", "ext4", "/dev/sda1") + MountLine(40, point, "0:999");
}

void Nothing(KeptTree&) {}

const TreeCase kCases[] = {
    {"unchanged", Nothing, Nothing, {}},
    {"modification_time_only",
     Nothing,
     [](KeptTree& t) { t.PlayOn("c/d", [](struct stat& st) { st.st_mtim.tv_nsec ^= 1; }); },
     {"c/d"}},
    {"change_time_only",
     Nothing,
     [](KeptTree& t) { t.PlayOn("c/d", [](struct stat& st) { st.st_ctim.tv_sec += 1; }); },
     {"c/d"}},
    {"file_added_modification_time_set_back",
     Nothing,
     [](KeptTree& t) {
         struct stat st {};
         stat(t.Path("c/d").c_str(), &st);
         t.File("c/d/x_new");
         const timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, t.Path("c/d").c_str(), times, 0);
         t.PlayOn("c/d", [size = st.st_size](struct stat& s) { s.st_size = size; });
     },
     {"c/d"}},
    {"size",
     Nothing,
     [](KeptTree& t) { t.PlayOn("c/d", [](struct stat& st) { st.st_size += 4096; }); },
     {"c/d"}},
    {"folder_replaced",
     Nothing,
     [](KeptTree& t) {
         std::filesystem::rename(t.Path("c/d"), t.outside + "/d");
         t.File("c/d/x_replaced");
     },
     {"c", "c/d"}},
    {"turned_into_a_link",
     Nothing,
     [](KeptTree& t) {
         std::filesystem::rename(t.Path("c/d"), t.outside + "/d");
         t.Link("c/d", t.outside + "/d");
     },
     {"c"}},
    // The folder's times stand still over the change, as within one step of
    // its clock: only a read made a step after its last change is trusted.
    {"changed_in_the_time_step_of_the_read",
     [](KeptTree& t) {
         const timespec read = {time_t(t.status.stoppedAtMs / 1000),
                                long(t.status.stoppedAtMs % 1000) * 1'000'000};
         t.PlayOn("c/d", [read](struct stat& st) {
             st.st_mtim = st.st_ctim = {read.tv_sec - 1, read.tv_nsec + 1};
             if (st.st_mtim.tv_nsec >= 1'000'000'000) st.st_mtim = st.st_ctim = {read.tv_sec, 0};
         });
     },
     [](KeptTree& t) { t.File("c/d/x_same_step"); },
     {"c/d"}},
    {"a_mount_appeared_below",
     Nothing,
     [](KeptTree& t) { t.mounts.Set(MountAt(t.Path("c/d"))); },
     {"", "c", "c/d"}},
    {"a_mount_gone_below",
     [](KeptTree& t) { t.mounts.Set(MountAt(t.Path("c/d"))); },
     [](KeptTree& t) { t.mounts.Set(MountLine(1, "/", "8:1", "ext4", "/dev/sda1")); },
     {"", "c", "c/d"}},
    {"a_mount_elsewhere",
     Nothing,
     [](KeptTree& t) { t.mounts.Set(MountAt("/quarrow-nowhere/stick")); },
     {}},
    {"over_the_budget",
     [](KeptTree& t) { t.keptBytes = 1; },
     Nothing,
     {"", "a", "a/b", "c", "c/d"}},
};

class KeptTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(KeptTreeTest, TheNextSearchListsWhatAFreshWalkListsAndReadsOnlyWhatChanged) {
    const TreeCase& c = GetParam();
    KeptTree t;
    c.before(t);
    HeldReader reader;
    FileSystemEnumeration fs(t.Setup(reader));
    RecordingHost host;
    SearchRequest request(fs, host);
    // The first search of the tree reads for its pattern; the second keeps.
    request.Run({t.root, "_", ""});
    request.Run({t.root, "_", ""});
    ASSERT_EQ(host.names.size(), 7u);

    c.change(t);
    const std::size_t readBefore = reader.Folders().size();
    const std::size_t textsBefore = host.texts.size();
    request.Run({t.root, "_", ""});
    Folders readAgain;
    const Names read = reader.Folders();
    for (std::size_t i = readBefore; i < read.size(); ++i)
        readAgain.insert(read[i] == t.root ? "" : read[i].substr(t.root.size() + 1));
    EXPECT_EQ(readAgain, c.readAgain);

    HeldReader freshReader;
    FileSystemEnumeration freshFs(t.Setup(freshReader));
    RecordingHost fresh;
    SearchRequest(freshFs, fresh).Run({t.root, "_", ""});
    EXPECT_EQ(host.names, fresh.names);
    EXPECT_EQ(Names(host.texts.begin() + std::ptrdiff_t(textsBefore), host.texts.end()),
              fresh.texts);
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptTreeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A search below a kept folder uses what is kept; one of a tree that does not
// overlap the kept one gives it back, and the first search of a tree keeps
// nothing for the next.
TEST(KeptTreeMovesTest, ASearchBelowUsesTheKeptTreeAndOneElsewhereGivesItBack) {
    KeptTree t;
    HeldReader reader;
    FileSystemEnumeration fs(t.Setup(reader));
    RecordingHost host;
    SearchRequest request(fs, host);
    const auto readsOf = [&](const std::string& folder) {
        const std::size_t before = reader.Folders().size();
        request.Run({folder, "_", ""});
        return reader.Folders().size() - before;
    };
    // The first search of a tree keeps nothing: it reads as fast as ever.
    EXPECT_EQ(readsOf(t.root), 5u);
    EXPECT_EQ(readsOf(t.root), 5u);
    EXPECT_EQ(readsOf(t.Path("c")), 0u);
    EXPECT_EQ(host.names, (Names{"x_c", "x_d"}));
    EXPECT_EQ(readsOf(t.root), 0u);
    EXPECT_EQ(readsOf(t.outside), 1u);
    EXPECT_EQ(readsOf(t.root), 5u);
    EXPECT_EQ(readsOf(t.root), 5u);
    EXPECT_EQ(readsOf(t.root), 0u);
}

}  // namespace
}  // namespace quarrow::testing
