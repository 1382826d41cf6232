// A lock kept by a program that was killed while one of its threads is stuck
// in a disk that does not answer: the write that cannot have it says so,
// rather than blaming a program at work.
#include "IniFile.h"
#include "IniFileError.h"
#include "SettingsFolderFixture.h"
#include "StuckLock.h"

#include "FuseMount.h"

#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace quarrow {
namespace {

using test::SettingsFolderFixture;

// One made-up state of /proc: a line of its locks table, the status of process 4242 and that of
// its thread 4243, and whether the holder counts as ended.
struct ProcCase {
    const char* label;
    const char* lockLine;  // %s: the file's device and inode
    const char* processStatus;
    const char* taskStatus;
    bool ended;
};

class EndedLockHolderTest : public SettingsFolderFixture,
                            public ::testing::WithParamInterface<ProcCase> {};

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// anyone reads it.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST_P(EndedLockHolderTest, ReadsTheHolderFromProc) {
    const ProcCase& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const std::string file = QFile::encodeName(PathOf("finder.INI.lock")).toStdString();
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The lock is looked up by the file's identity, not its name, and the inode is known only once
    // the file exists. The test takes no lock itself; the table alone says who holds it.
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    char where[64];
    // The form of /proc/locks: device numbers in hex of at least two digits, inode in decimal.
    // Device 8:1 with inode 1234 gives "08:01:1234"; major 259 gives "103".
    std::snprintf(where, sizeof where, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    char line[256];
    // The case's line is the format string, so each must hold exactly one %s, even where the
    // file's identity plays no part.
    std::snprintf(line, sizeof line, c.lockLine, where);

    const std::string proc = QFile::encodeName(Scratch()).toStdString() + "/proc";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(proc.c_str()) + "/4242/task/4243"));
    // Another kind of lock comes first, so the reader has to go past the first line.
    Write(proc + "/locks", "1: POSIX  ADVISORY  WRITE 99 00:00:1 0 EOF\n" + std::string(line));
    Write(proc + "/4242/status", c.processStatus);
    Write(proc + "/4242/task/4243/status", c.taskStatus);

    const std::optional<pid_t> holder = EndedLockHolder(fd, proc);
    ::close(fd);
    EXPECT_EQ(holder, c.ended ? std::optional<pid_t>(4242) : std::nullopt);
}

// SigPnd holds the signals pending for one thread, ShdPnd those for the whole process. Signal n is
// bit n-1 of the hex mask: SIGKILL, 9, is 0x100 and SIGTERM, 15, is 0x4000.
constexpr const char* kAlive =
    "State:\tS (sleeping)\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n";
constexpr const char* kKilled =
    "State:\tZ (zombie)\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000000100\n";
constexpr const char* kThreadKilled =
    "State:\tD (disk sleep)\nSigPnd:\t0000000000000100\nShdPnd:\t0000000000000000\n";
constexpr const char* kTerminated =
    "State:\tS (sleeping)\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000004000\n";

// A SIGKILL pending in one thread is enough, even with the process's own status unremarkable. A
// pending SIGTERM is not, as a program may handle it. An arrow marks a process waiting for the
// lock, not its holder. In "another_file" the real identity lands on a line of its own after the
// lock's, where it names no lock.
INSTANTIATE_TEST_SUITE_P(
    Table, EndedLockHolderTest,
    ::testing::Values(ProcCase{"alive", "2: FLOCK  ADVISORY  WRITE 4242 %s 0 EOF\n", kAlive, kAlive,
                               false},
                      ProcCase{"killed", "2: FLOCK  ADVISORY  WRITE 4242 %s 0 EOF\n", kKilled,
                               kThreadKilled, true},
                      ProcCase{"a_thread_killed", "2: FLOCK  ADVISORY  WRITE 4242 %s 0 EOF\n",
                               kAlive, kThreadKilled, true},
                      ProcCase{"only_asked_to_end", "2: FLOCK  ADVISORY  WRITE 4242 %s 0 EOF\n",
                               kTerminated, kAlive, false},
                      ProcCase{"waiting_for_it", "2: -> FLOCK  ADVISORY  WRITE 4242 %s 0 EOF\n",
                               kKilled, kKilled, false},
                      ProcCase{"another_file", "2: FLOCK  ADVISORY  WRITE 4242 00:00:7 0 EOF\n%s",
                               kKilled, kKilled, false},
                      ProcCase{"garbage", "2: FLOCK\n%s\n", kKilled, kKilled, false}),
    test::ByLabel());

class StuckLockHolderTest : public SettingsFolderFixture {};

// What happens to an instance whose save hangs in a dead disk, and which is
// then killed: the kernel cannot end it while that thread waits, and its
// descriptors, the lock's among them, stay open.
TEST_F(StuckLockHolderTest, AWriteTellsThatTheLocksHolderNoLongerAnswers) {
    const QString source = Scratch() + "/source/hangs";
    ASSERT_TRUE(QDir().mkpath(source));
    // 1000000000 ms is over eleven days: for the test, a disk that never answers.
    FuseMount mount(QFile::encodeName(Scratch() + "/source").toStdString(),
                    {"--delay-ms", "1000000000"});
    // FUSE may not be there to use, which is no failure of the code under test.
    if (mount.Unavailable()) GTEST_SKIP() << mount.Why();
    ASSERT_TRUE(mount.Mounted()) << mount.Why();
    PutSettings("finder.INI", "[s]\nk=old\n");
    const std::string lock = QFile::encodeName(PathOf("finder.INI.lock")).toStdString();
    const std::string hung = mount.Path("hangs");

    std::array<int, 2> ready{};
    ASSERT_EQ(::pipe(ready.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The lock goes with the open file, so it lasts until the process's descriptors are
        // closed, which the stuck thread below prevents.
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        // Capturing by reference holds good because the main thread never leaves this scope: it
        // pauses for ever.
        std::thread([&hung] { ::opendir(hung.c_str()); }).detach();
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Should the child fail to lock and exit, its end of the pipe closes and the read gives 0, not
    // a hang; the parent closed its own writing end for that.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The byte says only that the thread was started. Killed before its request reached the disk,
    // the child would end at once and free the lock.
    ASSERT_TRUE(mount.WaitForStat("in_flight", 1));
    ::kill(child, SIGKILL);

    IniFile ini(QStringLiteral("finder.INI"));
    try {
        ini.WriteString("s", "k", "new");
        ADD_FAILURE() << "written past the lock";
    } catch (const IniLockHolderEnded& error) {
        EXPECT_EQ(error.FileName(), "finder.INI");
        EXPECT_EQ(error.Process(), child);
        EXPECT_EQ(std::string(error.what()),
                  "Unable to write to finder.INI: the program holding its lock (process " +
                      std::to_string(child) + ") no longer answers");
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    // The disk goes, and the killed program with it; its lock is free then.
    mount.Unmount();
    // Only possible after the unmount, as the child cannot end before it. Once it is reaped its
    // descriptors are closed, so the write below finds the lock free.
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    ini.WriteString("s", "k", "new");
    EXPECT_EQ(Contents(PathOf("finder.INI")), QByteArray("[s]\nk=new\n"));
}

}  // namespace
}  // namespace quarrow
