// Far folders read in reader processes: what comes back is what a read here
// gives, and a reader that hangs, dies or would inherit what is not its own
// costs this process nothing.
#include "FarReads.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FolderOpen.h"
#include "FuseMount.h"
#include "TempTree.h"

namespace quarrow {
namespace {

constexpr std::size_t kSmallBatch = 4096;

int Threads() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator()));
}

std::set<std::string> DescriptorsOf(pid_t pid) {
    std::set<std::string> open;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        open.insert(entry.path().filename().string() + " " +
                    (target.string().starts_with("socket:") ? "socket" : target.string()));
    }
    return open;
}

// Whether the process ends within a bound no working reader comes near.
bool Ends(pid_t pid) {
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return errno == ESRCH;
    pollfd ended{pidfd, POLLIN, 0};
    const bool done = poll(&ended, 1, 60'000) == 1;
    close(pidfd);
    return done;
}

// A folder's records as getdents64 gives them here, one string a batch.
std::vector<std::string> LocalBatches(int fd, std::size_t batch) {
    std::vector<std::string> batches;
    std::vector<char> buffer(batch);
    for (long got; (got = getdents64(fd, buffer.data(), batch)) > 0;)
        batches.emplace_back(buffer.data(), std::size_t(got));
    return batches;
}

std::vector<std::string> FarBatches(FarFolder& folder, std::size_t batch, long& last) {
    std::vector<std::string> batches;
    std::vector<char> buffer(batch);
    while ((last = folder.Read(-1, buffer.data(), batch)) > 0)
        batches.emplace_back(buffer.data(), std::size_t(last));
    return batches;
}

void ExpectSameStatus(const struct stat& far, const struct stat& here) {
    EXPECT_EQ(far.st_dev, here.st_dev);
    EXPECT_EQ(far.st_ino, here.st_ino);
    EXPECT_EQ(far.st_mode, here.st_mode);
    EXPECT_EQ(far.st_nlink, here.st_nlink);
    EXPECT_EQ(far.st_uid, here.st_uid);
    EXPECT_EQ(far.st_size, here.st_size);
    EXPECT_EQ(far.st_mtim.tv_sec, here.st_mtim.tv_sec);
    EXPECT_EQ(far.st_mtim.tv_nsec, here.st_mtim.tv_nsec);
    EXPECT_EQ(far.st_ctim.tv_nsec, here.st_ctim.tv_nsec);
}

FarReads::Setup SetupWith(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    FarReads::Setup setup;
    setup.program = QUARROW_READER;
    setup.patience = patience;
    return setup;
}

class FarReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Enough entries for several batches of records.
        for (int i = 0; i < 300; ++i) tree.File("docs/file-" + std::to_string(i) + ".txt");
        tree.File("docs/sub/deep/x");
        tree.File("plain");
        tree.Link("link", "docs");
        root = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        docs = open(tree.Path("docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    void TearDown() override {
        close(root);
        close(docs);
    }
    TempTree tree;
    int root = -1;
    int docs = -1;
};

struct PlaceCase {
    const char* label;
    // The place, "$R" and "$D" standing for the tree's root and its docs
    // folder as descriptors of this process.
    std::string start;
    const char* base;
    std::vector<FarReads::Step> below;
    int error;  // 0: read; else the open's errno, as here
};

class FarReadsPlaceTest : public FarReadsTest, public ::testing::WithParamInterface<PlaceCase> {
protected:
    FarReads::Where Where() const {
        const PlaceCase& place = GetParam();
        FarReads::Where where;
        where.start = place.start.empty() ? "" : tree.Path(place.start);
        if (place.base) where.base = std::string(place.base) == "$R" ? root : docs;
        where.below = place.below;
        return where;
    }
    // The same place opened here, as the walk and the chooser open it.
    int OpenHere() const {
        const FarReads::Where where = Where();
        int fd = where.start.empty() ? openat(where.base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : OpenStart(where.start);
        for (const auto& step : where.below) {
            if (fd < 0) break;
            const int next =
                step.follow ? openat(fd, step.names.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : OpenBelow(fd, step.names);
            const int error = errno;
            close(fd);
            errno = error;
            fd = next;
        }
        return fd;
    }
};

// Byte for byte the records, batch by batch, and the status a read here
// gives; or the error an open here gives.
TEST_P(FarReadsPlaceTest, GivesWhatAReadHereGives) {
    FarReads reads(SetupWith());
    const int here = OpenHere();
    const int hereError = here < 0 ? errno : 0;
    ASSERT_EQ(hereError, GetParam().error) << std::strerror(hereError);
    int error = 0;
    auto folder = reads.Open(Where(), FarReads::kRecords, error, kSmallBatch);
    if (GetParam().error != 0) {
        EXPECT_FALSE(folder);
        EXPECT_EQ(error, GetParam().error) << std::strerror(error);
        return;
    }
    ASSERT_TRUE(folder) << std::strerror(error);
    struct stat status {
    }, statusHere{};
    ASSERT_TRUE(folder->Stat(-1, status));
    ASSERT_EQ(fstat(here, &statusHere), 0);
    ExpectSameStatus(status, statusHere);
    struct statfs system {
    }, systemHere{};
    ASSERT_TRUE(folder->FileSystem(-1, system));
    ASSERT_EQ(fstatfs(here, &systemHere), 0);
    EXPECT_EQ(system.f_type, systemHere.f_type);
    EXPECT_EQ(std::memcmp(&system.f_fsid, &systemHere.f_fsid, sizeof system.f_fsid), 0);

    long last = 0;
    const auto batches = FarBatches(*folder, kSmallBatch, last);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(batches, LocalBatches(here, kSmallBatch));
    EXPECT_EQ(folder->TakeDescriptor(), -1);  // not asked for
    close(here);
}

INSTANTIATE_TEST_SUITE_P(
    Places, FarReadsPlaceTest,
    ::testing::Values(PlaceCase{"start_path", "docs", nullptr, {}, 0},
                      PlaceCase{"start_path_through_a_link", "link", nullptr, {}, 0},
                      PlaceCase{"start_path_and_steps", "docs", nullptr, {{"sub"}, {"deep"}}, 0},
                      PlaceCase{"start_path_before_a_folder", "docs", "$R", {{"sub"}}, 0},
                      PlaceCase{"folder_itself", "", "$D", {}, 0},
                      PlaceCase{"below_a_folder", "", "$R", {{"docs"}}, 0},
                      PlaceCase{"several_names_below", "", "$R", {{"docs/sub/deep"}}, 0},
                      PlaceCase{
                          "a_link_followed_where_said", "", "$R", {{"link", true}, {"sub"}}, 0},
                      PlaceCase{"no_link_followed_below", "", "$R", {{"link"}}, ENOTDIR},
                      PlaceCase{"no_link_followed_on_the_way", "", "$R", {{"link/sub"}}, ELOOP},
                      PlaceCase{"missing", "missing", nullptr, {}, ENOENT},
                      PlaceCase{"a_file", "", "$R", {{"plain"}}, ENOTDIR},
                      PlaceCase{"no_names", "", "$R", {{""}}, ENOENT}),
    [](const auto& info) { return std::string(info.param.label); });

// The folder's descriptor, where asked for, is this process's own: the same
// folder, closed on exec, read from its start.
TEST_F(FarReadsTest, HandsTheOpenedFolderOver) {
    FarReads reads(SetupWith());
    int error = 0;
    auto folder = reads.Open({"", root, {{"docs"}}}, FarReads::kDescriptor, error);
    ASSERT_TRUE(folder) << std::strerror(error);
    const int fd = folder->TakeDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(folder->TakeDescriptor(), -1);
    folder.reset();
    struct stat status {
    }, expected{};
    ASSERT_EQ(fstat(fd, &status), 0);
    ASSERT_EQ(fstat(docs, &expected), 0);
    EXPECT_EQ(status.st_ino, expected.st_ino);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    const int fresh = open(tree.Path("docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(LocalBatches(fd, kSmallBatch), LocalBatches(fresh, kSmallBatch));
    close(fresh);
    close(fd);
}

// Reading the folder this process holds does not move its place in it.
TEST_F(FarReadsTest, LeavesTheFoldersOfThisProcessWhereTheyWere) {
    FarReads reads(SetupWith());
    int error = 0;
    for (int round = 0; round < 2; ++round) {
        auto folder = reads.Open({"", docs, {}}, FarReads::kRecords, error, kSmallBatch);
        ASSERT_TRUE(folder) << std::strerror(error);
        long last = 0;
        EXPECT_GT(FarBatches(*folder, kSmallBatch, last).size(), 1u);
    }
    const int fresh = open(tree.Path("docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(LocalBatches(docs, kSmallBatch), LocalBatches(fresh, kSmallBatch));
    close(fresh);
}

struct StatusCase {
    const char* label;
    std::string start;
    bool base;
    std::vector<FarReads::Step> below;
    mode_t type;  // 0: fails
    int error;
};

class FarReadsStatusTest : public FarReadsTest, public ::testing::WithParamInterface<StatusCase> {};

// What the opener and the chooser ask of a path: a link's own status unless
// it is to be followed; the folder itself where nothing more is named.
TEST_P(FarReadsStatusTest, TellsWhatThePlaceIs) {
    FarReads reads(SetupWith());
    const StatusCase& test = GetParam();
    const FarReads::Where where{test.start.empty() ? "" : tree.Path(test.start),
                                test.base ? root : -1, test.below};
    struct stat status {};
    struct statfs system {};
    int error = 0;
    const bool known = reads.Status(where, status, system, error);
    EXPECT_EQ(known, test.type != 0) << std::strerror(error);
    if (!known) {
        EXPECT_EQ(error, test.error) << std::strerror(error);
        return;
    }
    EXPECT_EQ(status.st_mode & S_IFMT, test.type);
    struct statfs here {};
    ASSERT_EQ(fstatfs(root, &here), 0);
    EXPECT_EQ(system.f_type, here.f_type);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, FarReadsStatusTest,
    ::testing::Values(StatusCase{"a_file_by_its_path", "plain", false, {}, S_IFREG, 0},
                      StatusCase{"a_link_by_its_path_followed", "link", false, {}, S_IFDIR, 0},
                      StatusCase{"a_link_below_not_followed", "", true, {{"link"}}, S_IFLNK, 0},
                      StatusCase{"a_link_below_followed", "", true, {{"link", true}}, S_IFDIR, 0},
                      StatusCase{"deep_below", "", true, {{"docs/sub/deep/x"}}, S_IFREG, 0},
                      StatusCase{"the_folder_itself", "", true, {}, S_IFDIR, 0},
                      StatusCase{"missing", "", true, {{"docs/missing"}}, 0, ENOENT},
                      StatusCase{
                          "through_a_link_not_followed", "", true, {{"link/sub"}}, 0, ENOTDIR}),
    [](const auto& info) { return std::string(info.param.label); });

// A reader is given its socket and /dev/null, nothing else this process
// holds: not a descriptor left open on exec, not a lock, not a pipe.
TEST_F(FarReadsTest, ReaderInheritsNothingButItsSocket) {
    const int lock = open(tree.Path("plain").c_str(), O_RDWR);  // open on exec
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, 0), 0);
    FarReads reads(SetupWith());
    int error = 0;
    ASSERT_TRUE(reads.Open({"", root, {{"docs"}}}, 0, error)) << std::strerror(error);
    // Answered once the reader has closed what it opened for the call.
    struct stat status {};
    struct statfs system {};
    ASSERT_TRUE(reads.Status({tree.Root(), -1, {}}, status, system, error));
    const std::vector<pid_t> readers = reads.Readers();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(DescriptorsOf(readers[0]),
              (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null", "3 socket"}));
    // Another open of the locked file gets the lock once this one lets go.
    close(lock);
    const int again = open(tree.Path("plain").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
    close(again);
    close(pipe[0]);
    close(pipe[1]);
}

// A read that never answers costs a reader, not a thread of this process:
// it is left behind, later calls get a fresh reader, and it ends once the
// file system lets go of it.
TEST_F(FarReadsTest, LeavesBehindAReaderThatDoesNotAnswer) {
    TempTree hung;
    hung.File("x");
    FuseMount fuse(hung.Root(), {"--delay-ms", "1000000000"});
    ASSERT_FUSE_MOUNTED(fuse);
    const int threads = Threads();
    pid_t stuck = -1;
    {
        FarReads reads(SetupWith(std::chrono::milliseconds(200)));
        int error = 0;
        ASSERT_TRUE(reads.Open({"", root, {{"docs"}}}, 0, error)) << std::strerror(error);
        ASSERT_EQ(reads.Readers().size(), 1u);
        stuck = reads.Readers()[0];  // the idle reader takes the next call
        EXPECT_FALSE(reads.Open({fuse.Point(), -1, {}}, FarReads::kRecords, error));
        EXPECT_EQ(error, ETIMEDOUT);
        EXPECT_EQ(reads.LeftBehind(), 1);
        EXPECT_EQ(Threads(), threads);
        EXPECT_EQ(kill(stuck, 0), 0) << "the reader left behind is still in its read";
        auto healthy = reads.Open({tree.Path("docs"), -1, {}}, FarReads::kRecords, error);
        ASSERT_TRUE(healthy) << std::strerror(error);
        const std::vector<pid_t> readers = reads.Readers();
        EXPECT_EQ(readers.size(), 1u);
        EXPECT_EQ(std::count(readers.begin(), readers.end(), stuck), 0);
        // Goes at once, the stuck reader and the busy one left as they are.
    }
    EXPECT_EQ(Threads(), threads);
    EXPECT_GE(fuse.Stat("in_flight"), 1);
    fuse.Unmount();
    EXPECT_TRUE(Ends(stuck));
    // Waited for by the next calls, not left a zombie.
    FarReads reads(SetupWith());
    int error = 0;
    EXPECT_TRUE(reads.Open({tree.Path("docs"), -1, {}}, 0, error));
    EXPECT_EQ(waitpid(stuck, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A reader killed while idle is replaced at the next call; one killed in the
// middle of a folder's records makes the read fail, never end as if the
// folder had no more entries.
TEST_F(FarReadsTest, ReplacesAReaderThatIsKilled) {
    for (int i = 0; i < 20000; ++i) tree.File("many/a-rather-long-name-" + std::to_string(i));
    FarReads reads(SetupWith());
    int error = 0;
    ASSERT_TRUE(reads.Open({tree.Path("docs"), -1, {}}, 0, error)) << std::strerror(error);
    const pid_t idle = reads.Readers().at(0);
    ASSERT_EQ(kill(idle, SIGKILL), 0);
    ASSERT_TRUE(Ends(idle));
    auto folder = reads.Open({tree.Path("many"), -1, {}}, FarReads::kRecords, error, kSmallBatch);
    ASSERT_TRUE(folder) << std::strerror(error);
    const pid_t busy = reads.Readers().at(0);
    EXPECT_NE(busy, idle);
    std::vector<char> buffer(kSmallBatch);
    ASSERT_GT(folder->Read(-1, buffer.data(), buffer.size()), 0);
    ASSERT_EQ(kill(busy, SIGKILL), 0);
    ASSERT_TRUE(Ends(busy));
    long got;
    while ((got = folder->Read(-1, buffer.data(), buffer.size())) > 0) {
    }
    EXPECT_EQ(got, -1);
    EXPECT_EQ(errno, EIO);
    folder.reset();
    auto again = reads.Open({tree.Path("docs"), -1, {}}, FarReads::kRecords, error, kSmallBatch);
    ASSERT_TRUE(again) << std::strerror(error);
    long last = 0;
    FarBatches(*again, kSmallBatch, last);
    EXPECT_EQ(last, 0);
}

// Readers serve one call at a time: a bound on them is a bound on the calls.
TEST_F(FarReadsTest, RefusesACallBeyondItsBusyReaders) {
    FarReads::Setup setup = SetupWith();
    setup.mostBusy = 1;
    FarReads reads(setup);
    int error = 0;
    auto reading = reads.Open({tree.Path("docs"), -1, {}}, FarReads::kRecords, error);
    ASSERT_TRUE(reading) << std::strerror(error);
    EXPECT_FALSE(reads.Open({tree.Path("docs"), -1, {}}, 0, error));
    EXPECT_EQ(error, EAGAIN);
    reading.reset();
    EXPECT_TRUE(reads.Open({tree.Path("docs"), -1, {}}, 0, error)) << std::strerror(error);
}

// On a far file system too: what this process would read there itself.
TEST(FarReadsFuseTest, GivesWhatAReadOfTheFileSystemHereGives) {
    TempTree source;
    for (int i = 0; i < 200; ++i) source.File("docs/file-" + std::to_string(i));
    FuseMount fuse(source.Root(), {"--delay-ms", "20"});
    ASSERT_FUSE_MOUNTED(fuse);
    FarReads reads(SetupWith());
    int error = 0;
    auto folder = reads.Open({fuse.Path("docs"), -1, {}}, FarReads::kRecords | FarReads::kTypes,
                             error, kSmallBatch);
    ASSERT_TRUE(folder) << std::strerror(error);
    long last = 0;
    const auto batches = FarBatches(*folder, kSmallBatch, last);
    EXPECT_EQ(last, 0);
    const int here = open(fuse.Path("docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    EXPECT_EQ(batches, LocalBatches(here, kSmallBatch));
    close(here);
}

}  // namespace
}  // namespace quarrow
