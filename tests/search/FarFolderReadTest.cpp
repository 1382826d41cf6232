// Folder jobs on far file systems, performed in reader processes: which jobs
// go there, and that a folder read there is read, checked and handed over
// as one read here.
#include "FarFolderRead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DirectoryReader.h"
#include "FileSystemKinds.h"
#include "FolderStatus.h"
#include "TempTree.h"
#include "WalkMarks.h"

namespace quarrow {
namespace {

// Checks how folder jobs are split between reader processes and the near reader, and that a read
// in either kind of place gives the same result. Farness is only claimed by the marks the fixture
// builds over temporary folders, so no far mount is needed. The first test asks IsFarJob alone;
// the later ones send jobs through a FarFolderReader whose near side merely counts, so a job that
// went the wrong way shows in that count. A thread reader in this process supplies the results to
// compare with.
FolderCheck::Identity IdentityOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {status.st_dev, status.st_ino};
}

// A near folder "p" holding a far mount point "far", a near one "near" and a
// plain folder "plain"; and a far mount at "share".
class FarJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"p/far", "p/near", "p/plain", "share/in"}) tree.Dir(dir);
        auto made = std::make_shared<WalkMarks>();
        made->farPoints = {tree.Path("share")};
        // "near" is listed among all mount points but not among the far ones, which lets the cases
        // tell a near mount point from a far one.
        made->mounts.all = FolderNames({tree.Path("p/far"), tree.Path("p/near")});
        made->mounts.far = FolderNames({tree.Path("p/far")});
        marks = std::move(made);
    }
    // The base is just a number with no folder opened for it, so these jobs serve to ask where
    // they would go, not to be performed.
    FolderJob Below(const std::string& name, bool parentNear, bool mountPoint) const {
        FolderJob job;
        job.marks = marks;
        job.base = 3;
        job.below = name;
        job.expected.first = false;
        job.expected.parent = IdentityOf(tree.Path("p"));
        job.expected.parentKind.near = parentNear;
        job.expected.mountPoint = mountPoint;
        return job;
    }
    FolderJob First(const std::string& path) const {
        FolderJob job;
        job.marks = marks;
        job.start = path;
        return job;
    }
    TempTree tree;
    std::shared_ptr<const WalkMarks> marks;
};

TEST_F(FarJobTest, GoesToAReaderWhereTheFolderMayLieOnAFarFileSystem) {
    // For a mount point the last name is enough: "x/y/far" is nowhere on disk, yet is expected to
    // be far because "far" is among the far mounts, while "near" with the same flags is not.
    const struct {
        const char* label;
        FolderJob job;
        bool far;
    } cases[] = {
        {"a first folder on a far mount", First(tree.Path("share/in")), true},
        {"a first folder that is a far mount", First(tree.Path("share")), true},
        {"a first folder on a near disk", First(tree.Path("p")), false},
        {"a folder below a far one", Below("plain", false, false), true},
        {"a plain folder below a near one", Below("plain", true, false), false},
        {"a far mount point below a near folder", Below("far", true, true), true},
        {"a near mount point below a near folder", Below("near", true, true), false},
        {"a far mount point further below", Below("x/y/far", true, true), true},
        {"without marks",
         [&] {
             // The same job as the plain near one above, so the missing marks alone turn the
             // answer to far.
             FolderJob job = Below("plain", true, false);
             job.marks = nullptr;
             return job;
         }(),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFarJob(c.job), c.far) << c.label;
}

// Counts the jobs given to it, and reads none.
class CountingReader final : public FolderReader {
public:
    // Leaves the listing and the check untouched and gives no descriptor, so the caller has
    // nothing to close.
    Outcome Perform(const FolderJob&, FolderListing&, FolderCheck::Checked&, int& fd) override {
        ++jobs;
        fd = -1;
        return Outcome::Failed;
    }
    int jobs = 0;
};

struct Read {
    FolderReader::Outcome outcome;
    std::vector<std::pair<std::string, int>> entries;  // names and attributes
    FolderCheck::Checked checked;
    // Belongs to whoever called Perform, who has to close it unless it is -1.
    int fd = -1;
};

Read Perform(FolderReader& reader, const FolderJob& job) {
    Read read;
    FolderListing listing;
    read.outcome = reader.Perform(job, listing, read.checked, read.fd);
    FolderListing::Cursor cursor;
    for (std::size_t i; cursor.Next(listing, i);)
        read.entries.emplace_back(listing.Name(i), listing.Attr(i));
    return read;
}

class FarFolderReaderTest : public FarJobTest {
protected:
    FarFolderReaderTest() {
        FarReads::Setup setup;
        setup.program = QUARROW_READER;
        reads = std::make_unique<FarReads>(setup);
    }
    ~FarFolderReaderTest() override {
        for (const int fd : opened) close(fd);
    }
    // The fixture owns the descriptor and closes it after the test, so a job can use it as its
    // base throughout.
    int Opened(const std::string& path) {
        opened.push_back(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return opened.back();
    }
    FileSystemCache kinds{FolderStatus::Kernel()};
    ThreadFolderReader here{DirectoryReader::Kernel(), FolderStatus::Kernel(), kinds};
    CountingReader near;
    std::unique_ptr<FarReads> reads;
    std::vector<int> opened;
};

// A folder read in a reader process comes back as the same entries, the same
// check and a descriptor of the same folder as a read on a thread here, by
// its path or below a folder open here.
TEST_F(FarFolderReaderTest, ReadsAFolderAsAReadHereDoes) {
    // A plain file, a hidden one, a subfolder and, below, a link to a folder, so that names and
    // attributes are compared for each of these.
    for (const char* path : {"share/q/sub/x1", "share/q/sub/.hidden", "share/q/sub/y/z"})
        tree.File(path);
    tree.Link("share/q/sub/tolink", tree.Path("share/q/sub/y"));
    FolderJob byPath = First(tree.Path("share/q/sub"));
    FolderJob below;
    below.marks = marks;
    below.base = Opened(tree.Path("share/q"));
    below.below = "sub";
    below.expected.first = false;
    below.expected.parent = IdentityOf(tree.Path("share/q"));
    below.expected.parentKind = kinds.Of(below.base, below.expected.parent.dev);
    // The temporary folder may really lie on a near file system; without this line the job could
    // then count as near and end up at the counting reader.
    below.expected.parentKind.near = false;  // as the mount table has it
    FarFolderReader far(*reads, kinds, near);
    for (const FolderJob* job : {&byPath, &below}) {
        const Read there = Perform(far, *job);
        const Read own = Perform(here, *job);
        ASSERT_EQ(there.outcome, FolderReader::Outcome::Read);
        ASSERT_EQ(own.outcome, FolderReader::Outcome::Read);
        EXPECT_EQ(there.entries, own.entries);
        EXPECT_EQ(there.checked.identity, own.checked.identity);
        EXPECT_EQ(there.checked.identity, IdentityOf(tree.Path("share/q/sub")));
        EXPECT_EQ(there.checked.kind.near, own.checked.kind.near);
        EXPECT_EQ(there.checked.kind.realInodes, own.checked.kind.realInodes);
        // A stat of the descriptor itself shows that it refers to the folder that was read, not
        // merely that its number is valid.
        struct stat handed {};
        ASSERT_GE(there.fd, 0);
        ASSERT_EQ(fstat(there.fd, &handed), 0);
        EXPECT_EQ(FolderCheck::Identity({handed.st_dev, handed.st_ino}), own.checked.identity);
        close(there.fd);
        close(own.fd);
    }
    EXPECT_EQ(near.jobs, 0);
}

TEST_F(FarFolderReaderTest, PerformsNearJobsAsTheNearReaderDoes) {
    FarFolderReader far(*reads, kinds, near);
    const Read read = Perform(far, First(tree.Path("p")));
    EXPECT_EQ(near.jobs, 1);
    // Failed is the counting reader's answer passed on, not a failed attempt at reading "p".
    EXPECT_EQ(read.outcome, FolderReader::Outcome::Failed);
    EXPECT_TRUE(reads->Readers().empty()) << "a near job started a reader";
}

TEST_F(FarFolderReaderTest, FailsWhereTheFolderCannotBeOpened) {
    tree.File("share/file");
    FarFolderReader far(*reads, kinds, near);
    for (const char* path : {"share/missing", "share/file"}) {
        const Read read = Perform(far, First(tree.Path(path)));
        EXPECT_EQ(read.outcome, FolderReader::Outcome::Failed) << path;
        EXPECT_EQ(read.fd, -1) << path;
        EXPECT_TRUE(read.entries.empty()) << path;
    }
    // Failed is also what the counting reader answers, so only this count shows that the outcomes
    // above came from the far side and were not handed on to the near reader.
    EXPECT_EQ(near.jobs, 0);
}

}  // namespace
}  // namespace quarrow
