/*
 * Drives the FindFirst, FindNext and FindClose cycle over real temporary folders and compares what
 * comes out with exact lists, so order, attributes, masks, failures and descriptor use are all
 * pinned down. List runs one enumeration from start to close and copies the results into Entry
 * values, which the tests compare whole or cut down to names. Handing in a SystemFolders fixes
 * which folders count as system, whatever is mounted on the machine; the test of the running
 * system leaves it out on purpose. The last test works on a mount table written out as text and
 * needs no folder at all.
 */
#include "FileSystemEnumeration.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DirectoryReader.h"
#include "Fakes.h"
#include "TempTree.h"
#include "Unprivileged.h"

namespace quarrow {
namespace {

using testing::OpenDescriptors;

// A copy of the two compared fields of a SearchRec, which the next FindNext may overwrite. The
// defaulted equality lets whole vectors be compared, order included.
struct Entry {
    std::string name;
    int attr;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show entries when a comparison
// fails.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << '{' << e.name << ", " << e.attr << '}';
}

// Every entry one enumeration of `path` yields, closing it afterwards.
std::vector<Entry> List(FolderEnumeration& fs, const std::string& path, int mask) {
    std::vector<Entry> entries;
    SearchRec rec;
    // Any nonzero code ends the loop, so a failed FindFirst and a folder without matches both give
    // an empty list; tests that care about the code call FindFirst themselves.
    for (int code = fs.FindFirst(path, mask, rec); code == 0; code = fs.FindNext(rec)) {
        entries.push_back({rec.Name, rec.Attr});
    }
    // Reached after a failed FindFirst as well, so closing a record that never opened has to be
    // harmless.
    fs.FindClose(rec);
    return entries;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

class FileSystemEnumerationTest : public ::testing::Test {
protected:
    TempTree tree;
};

// Names equal but for case fall back to their bytes, which puts the capital first: É is C3 89 and
// é is C3 A9. B10 comes before b2 because digits are compared one by one, not as numbers. The
// files are created out of order, and the pattern *.* has to match names without a dot too.
TEST_F(FileSystemEnumerationTest, SortsByNameIgnoringCaseThenByBytes) {
    for (const char* name : {"b", "a", "C", "A", "é", "É", "ё", "Я", "_x", "B10", "b2"}) {
        tree.File(name);
    }
    FileSystemEnumeration fs{SystemFolders()};
    EXPECT_EQ(Names(List(fs, tree.Root() + "/*.*", faAnyFile)),
              (std::vector<std::string>{".", "..", "_x", "A", "a", "b", "B10", "b2", "C", "É", "é",
                                        "ё", "Я"}));
}

// Links are described as themselves: linktodir gets 0 although its target is a folder, and
// dangling is listed although it has none. A leading dot means hidden, for "." and ".." too. The
// faDirectory mask does not select folders: plain files and links still come through, so a caller
// that wants folders must look at Attr.
TEST_F(FileSystemEnumerationTest, GivesAttributesOfEachKindOfEntry) {
    tree.File("file");
    tree.File(".hiddenfile");
    tree.Dir("dir");
    tree.Dir(".hiddendir");
    tree.Dir("virtual");
    tree.Link("linktodir", "dir");
    tree.Link("dangling", "nowhere");
    FileSystemEnumeration fs{SystemFolders({tree.Path("virtual")})};
    EXPECT_EQ(List(fs, tree.Root() + "/*", faAnyFile),
              (std::vector<Entry>{{".", faDirectory | faHidden},
                                  {"..", faDirectory | faHidden},
                                  {".hiddendir", faDirectory | faHidden},
                                  {".hiddenfile", faHidden},
                                  {"dangling", 0},
                                  {"dir", faDirectory},
                                  {"file", 0},
                                  {"linktodir", 0},
                                  {"virtual", faDirectory | faSysFile}}));
    // The subfolder phase's mask keeps out what is hidden or system.
    EXPECT_EQ(Names(List(fs, tree.Root() + "/*.*", faDirectory)),
              (std::vector<std::string>{"dangling", "dir", "file", "linktodir"}));
}

// Some file systems give no entry types; each entry is then asked itself.
class TypesUnknown final : public DirectoryReader {
public:
    long Read(int fd, char* buffer, std::size_t size) override {
        const long got = DirectoryReader::Kernel().Read(fd, buffer, size);
        // Records vary in length, so d_reclen leads to the next one. At the end of the folder or
        // on an error, got is 0 or negative, the loop is skipped and the value is passed on
        // unchanged.
        for (long at = 0; at < got;) {
            auto* record = reinterpret_cast<dirent64*>(buffer + at);
            record->d_type = DT_UNKNOWN;
            at += record->d_reclen;
        }
        return got;
    }
};

TEST_F(FileSystemEnumerationTest, EntriesOfUnknownTypeAreAskedTheirOwn) {
    tree.File("file");
    tree.Dir("dir");
    tree.Dir(".hiddendir");
    tree.Link("linktodir", "dir");
    TypesUnknown reader;
    FileSystemEnumeration unknown{SystemFolders(), reader};
    FileSystemEnumeration known{SystemFolders()};
    const auto listed = List(unknown, tree.Root() + "/*", faAnyFile);
    EXPECT_EQ(listed, List(known, tree.Root() + "/*", faAnyFile));
    // The literal list guards against both enumerations being wrong in the same way. linktodir
    // must stay 0, so the type asked for is that of the link, not of its target.
    EXPECT_EQ(listed, (std::vector<Entry>{{".", faDirectory | faHidden},
                                          {"..", faDirectory | faHidden},
                                          {".hiddendir", faDirectory | faHidden},
                                          {"dir", faDirectory},
                                          {"file", 0},
                                          {"linktodir", 0}}));
}

struct FoldCase {
    std::string pattern;
    std::vector<std::string> files;
    std::vector<std::string> listed;
};

class FoldTest : public FileSystemEnumerationTest,
                 public ::testing::WithParamInterface<FoldCase> {};

// Plain ASCII names take a shorter way to their folded form than the others;
// both must order and match alike.
TEST_P(FoldTest, AsciiAndOtherNamesMatchAndOrderAlike) {
    for (const auto& file : GetParam().files) tree.File(file);
    FileSystemEnumeration fs{SystemFolders()};
    EXPECT_EQ(Names(List(fs, tree.Root() + "/" + GetParam().pattern, faAnyFile)),
              GetParam().listed);
}

// U+212A, the Kelvin sign, folds to k, so a name with it matches an ASCII pattern; accents are not
// folded away, so *e* leaves out É. Bytes that are not valid UTF-8 stand for themselves: *\xff*
// finds the raw byte but not C3 BF, the encoding of U+00FF. "\xff" and "a" are separate literals
// because the hex escape would otherwise take the a as a further digit.
INSTANTIATE_TEST_SUITE_P(
    AsciiOrNot, FoldTest,
    ::testing::Values(
        FoldCase{"*k*", {"k", "K", "\u212A", "x"}, {"K", "k", "\u212A"}},
        FoldCase{
            "*kelvin*", {"KELVIN", "\u212Aelvin", "kelvin"}, {"KELVIN", "kelvin", "\u212Aelvin"}},
        FoldCase{"*e*", {"E", "\u00C9", "\u00E9", "e"}, {"E", "e"}},
        FoldCase{"*\u00E9*", {"CAF\u00C9", "caf\u00E9", "cafe"}, {"CAF\u00C9", "caf\u00E9"}},
        FoldCase{"*\u043B\u0438\u0431*",
                 {"LIB", "\u041B\u0418\u0411", "\u043B\u0438\u0431"},
                 {"\u041B\u0418\u0411", "\u043B\u0438\u0431"}},
        FoldCase{"*a*",
                 {"a\xff", "A\xfe",
                  "\xff"
                  "a",
                  "b"},
                 {"A\xfe", "a\xff",
                  "\xff"
                  "a"}},
        FoldCase{"*\xff*", {"a\xff", "\xff", "\xc3\xbf", "\xc3\x9f"}, {"a\xff", "\xff"}}));

// The path asked for, through a link and with a doubled slash, differs as text from the one given
// to SystemFolders, so comparing strings would miss the folder.
TEST_F(FileSystemEnumerationTest, SystemFolderIsKnownByAnyPathToItsParent) {
    tree.Dir("parent/virtual");
    tree.Link("alias", "parent");
    FileSystemEnumeration fs{SystemFolders({tree.Path("parent/virtual")})};
    EXPECT_EQ(List(fs, tree.Path("alias") + "//virt*", faAnyFile),
              (std::vector<Entry>{{"virtual", faDirectory | faSysFile}}));
}

TEST_F(FileSystemEnumerationTest, FailsWhereNothingCanBeFound) {
    tree.File("only");
    // 5000 characters exceed Linux's limits both for one name (255) and for a path (4096).
    const std::string tooLong = tree.Root() + "/" + std::string(5000, 'a') + "/*";
    FileSystemEnumeration fs{SystemFolders()};
    // In turn: a missing folder, a file used as a folder, a pattern without matches, a path too
    // long, and a path with a NUL inside. The explicit length 4 keeps that NUL; without it the
    // string would end after the first slash. A null handle shows that a failed FindFirst leaves
    // nothing open.
    for (const std::string& path :
         {tree.Path("missing/*"), tree.Path("only/*"), tree.Path("*nomatch*"), tooLong,
          tree.Root() + std::string("/\0/*", 4)}) {
        SearchRec rec;
        EXPECT_NE(fs.FindFirst(path, faAnyFile, rec), 0) << path;
        EXPECT_EQ(rec.handle, nullptr) << path;
    }
}

TEST_F(FileSystemEnumerationTest, FailedAdvanceKeepsThePreviousEntry) {
    tree.Dir("x1");
    FileSystemEnumeration fs{SystemFolders()};
    SearchRec rec;
    ASSERT_EQ(fs.FindFirst(tree.Root() + "/x*", faAnyFile, rec), 0);
    EXPECT_NE(fs.FindNext(rec), 0);
    // Asking again past the end must fail again and still leave the record's name and attributes
    // alone.
    EXPECT_NE(fs.FindNext(rec), 0);
    EXPECT_EQ(rec.Name, "x1");
    EXPECT_EQ(rec.Attr, faDirectory);
    fs.FindClose(rec);
    // A second close of the same record must do nothing.
    fs.FindClose(rec);
}

// One FileSystemEnumeration serves all the searches, so a listing remembered from the first, which
// found nothing, would show up here as missing names.
TEST_F(FileSystemEnumerationTest, EachSearchSeesTheFolderAsItIsNow) {
    tree.Dir("sub");
    FileSystemEnumeration fs{SystemFolders()};
    const std::string folder = tree.Root() + "/";
    EXPECT_EQ(Names(List(fs, folder + "*new*", faAnyFile)), std::vector<std::string>{});
    tree.File("new");
    tree.Dir("newdir");
    EXPECT_EQ(Names(List(fs, folder + "*new*", faAnyFile)),
              (std::vector<std::string>{"new", "newdir"}));
    EXPECT_EQ(Names(List(fs, folder + "*.*", faDirectory)),
              (std::vector<std::string>{"new", "newdir", "sub"}));
}

TEST_F(FileSystemEnumerationTest, NestedEnumerationsHoldAFewDescriptorsAndGiveThemBack) {
    // The tree is 40 folders deep and one enumeration is opened per level, so the innermost,
    // inside 39 of them, still finds the fortieth.
    constexpr int kDepth = 40;
    std::string relative = "d";
    for (int level = 1; level < kDepth; ++level) relative += "/d";
    tree.Dir(relative);
    const int before = OpenDescriptors();
    {
        FileSystemEnumeration fs{SystemFolders()};
        std::vector<SearchRec> open(kDepth);
        std::string folder = tree.Root() + "/";
        for (auto& rec : open) {
            ASSERT_EQ(fs.FindFirst(folder + "*.*", faDirectory, rec), 0) << folder;
            folder += "d/";
        }
        // One descriptor held per open level would come to 40, so a bound of 16 fails if
        // enumerations keep their folders open.
        EXPECT_LE(OpenDescriptors() - before, 16);
        // The faDirectory mask leaves out "." and ".." as hidden, so d is the single entry of each
        // level and the next advance must fail.
        for (auto& rec : open) {
            EXPECT_EQ(rec.Name, "d");
            EXPECT_NE(fs.FindNext(rec), 0);
            fs.FindClose(rec);
        }
        // Counted while fs is still alive: the descriptors must come back through FindClose, not
        // through the destructor.
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST_F(FileSystemEnumerationTest, UnreadableFolderFindsNothing) {
    tree.File("locked/inside");
    tree.File("open/inside");
    chmod(tree.Path("locked").c_str(), 0);
    const std::string root = tree.Root();
    // Root may read a folder whatever its mode, so the listing runs as another user.
    const auto names = RunUnprivileged([&root] {
        FileSystemEnumeration fs{SystemFolders()};
        auto found = Names(List(fs, root + "/locked/*", faAnyFile));
        // Divides the two listings: anything found in the locked folder would stand before the
        // bar.
        found.emplace_back("|");
        for (const auto& name : Names(List(fs, root + "/open/*", faAnyFile))) found.push_back(name);
        return found;
    });
    ASSERT_TRUE(names.has_value()) << "could not run as another user";
    EXPECT_EQ(*names, (std::vector<std::string>{"|", ".", "..", "inside"}));
}

TEST(ThisSystemTest, KernelFoldersAtTheRootAreSystem) {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream mountinfo;
    mountinfo << file.rdbuf();
    const auto points = SystemFolders::VirtualMountPoints(mountinfo.str());
    if (std::find(points.begin(), points.end(), "/proc") == points.end()) {
        GTEST_SKIP() << "/proc is not mounted here";
    }
    // Built without a SystemFolders, so it has to learn from the running system that /proc is one.
    FileSystemEnumeration fs;
    EXPECT_EQ(List(fs, "//proc", faAnyFile),
              (std::vector<Entry>{{"proc", faDirectory | faSysFile}}));
    EXPECT_EQ(List(fs, "/*roc", faDirectory), std::vector<Entry>{});
}

// What the mount table makes of each mount point: a system folder (a kernel
// file system, or an automount point nothing is mounted on), a far one (read
// only by helpers), or neither.
TEST(MountPointsTest, SortsTheMountTable) {
    // Fields such as shared:7 are optional, so the type has to be looked for after the lone dash.
    // \040 is the table's octal escape for a blank. /home is an automount point with nothing on it
    // and counts as system, while the nfs4 line mounted over /net/share (its parent is 45) makes
    // that point far instead. The malformed last line must be passed over.
    const std::string mountinfo =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "22 27 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
        "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,mode=755\n"
        "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"
        "42 27 0:40 / /mnt/with\\040blank rw - proc proc rw\n"
        "43 27 0:41 / /home/u/.gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "44 27 0:42 / /home rw,relatime - autofs systemd-1 rw,fd=50\n"
        "45 27 0:43 / /net/share rw,relatime - autofs systemd-1 rw,fd=51\n"
        "46 45 0:44 / /net/share rw,relatime - nfs4 server:/share rw\n"
        "47 27 0:45 / /media/stick rw,relatime - vfat /dev/sdb1 rw\n"
        "garbage line\n";
    const auto mounts = MountTable::Parse(mountinfo);
    EXPECT_EQ(SystemFolders::VirtualMountPoints(mounts),
              (std::vector<std::string>{"/proc", "/sys", "/dev", "/sys/fs/cgroup/unified",
                                        "/mnt/with blank", "/home"}));
    // The share below /home stays far although /home itself is a system folder: each point is
    // judged by itself.
    EXPECT_EQ(MountPoints::FarPoints(mounts),
              (std::vector<std::string>{"/home/u/.gvfs", "/net/share"}));
}

}  // namespace
}  // namespace quarrow
