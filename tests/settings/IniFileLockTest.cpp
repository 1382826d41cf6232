#include "IniFile.h"
#include "IniFileError.h"
#include "LockHolder.h"
#include "SettingsDisk.h"
#include "SettingsFolderFixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace quarrow {
namespace {

using test::SettingsFolderFixture;

// Writers taking turns through the lock file.
class SettingsLockTest : public SettingsFolderFixture {};
using namespace std::chrono_literals;

const QString kName = QStringLiteral("finder.INI");
const QString kAbsent = QStringLiteral("<absent>");

constexpr auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                          QFileDevice::WriteUser;

std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

TEST_F(SettingsLockTest, WriteLockIsSharedWithinTheProcessAndExcludesOthers) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QString path = PathOf("x.lock");
    {
        const WriteLock first(path, 0ms);
        ASSERT_TRUE(first.Held());
        EXPECT_FALSE(test::AnotherProcessCanLock(Bytes(path)));
        {
            const WriteLock second(path, 0ms);
            EXPECT_TRUE(second.Held()) << "a holder in the same process waits for itself";
        }
        EXPECT_FALSE(test::AnotherProcessCanLock(Bytes(path)))
            << "the inner holder released the outer one's lock";
    }
    EXPECT_TRUE(test::AnotherProcessCanLock(Bytes(path)));
    EXPECT_TRUE(QFileInfo::exists(path)) << "the lock file was removed";
    EXPECT_EQ(QFileInfo(path).permissions(), kPrivate);
}

TEST_F(SettingsLockTest, WriteLeavesPrivateLockFileBesideTheTarget) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(QDir().mkpath(Scratch() + "/elsewhere"));
    ASSERT_TRUE(QFile::link("../elsewhere/real.INI", PathOf(kName)));
    IniFile ini(kName);
    ini.WriteString("s", "k", "v");
    const QString lock = Scratch() + "/elsewhere/real.INI.lock";
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_EQ(QFileInfo(lock).permissions(), kPrivate);
    EXPECT_FALSE(QFileInfo::exists(PathOf(kName) + ".lock"));
}

const char kInUse[] = "Unable to write to finder.INI: another program is using it";
const char kUnable[] = "Unable to write to finder.INI";

std::string WriteError(IniFile& ini) {
    try {
        ini.WriteString("s", "k", "new");
    } catch (const IniFileError& error) {
        return error.what();
    }
    return "no error";
}

// A writer that went ahead without the lock could drop the keys that the
// holder is writing.
TEST_F(SettingsLockTest, WriteWaitsForAnotherHolderAndNeverWritesWithoutIt) {
    PutSettings(kName, "[s]\nk=old\n");
    const std::string lockPath = Bytes(PathOf(kName) + ".lock");
    test::LockHolder holder(lockPath);
    ASSERT_TRUE(holder.Held());
    IniFile ini(kName);
    EXPECT_EQ(WriteError(ini), kInUse);
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=old\n"));

    // The holder finishes while the writer waits: the writer goes on then.
    int pauses = 0;
    const WriteLock hold = ini.HoldLock([&](std::chrono::milliseconds) {
        if (++pauses == 1) holder.Release();
    });
    EXPECT_TRUE(hold.Held());
    EXPECT_EQ(pauses, 1);
    EXPECT_FALSE(test::AnotherProcessCanLock(lockPath));
    ini.WriteString("s", "k", "new");
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=new\n"));
}

// Writes made while a hold lives share its lock: were they to take it anew,
// each would wait for the hold and fail.
TEST_F(SettingsLockTest, WritesUnderAHoldShareItsLock) {
    IniFile ini(kName);
    const WriteLock hold = ini.HoldLock({});
    ASSERT_TRUE(hold.Held());
    ini.WriteString("s", "a", "1");
    ini.WriteString("s", "b", "2");
    EXPECT_FALSE(test::AnotherProcessCanLock(Bytes(PathOf(kName) + ".lock")));
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\na=1\nb=2\n"));
}

struct LockObstacle {
    const char* label;
    std::function<void(const QString& lockPath)> arrange;
    const char* error;
};

class UnusableLockTest : public SettingsFolderFixture,
                         public ::testing::WithParamInterface<LockObstacle> {};

// A link in the lock file's place is never followed, so that no file comes
// into being wherever it points; like a lock file that cannot be made, it
// stops the write.
TEST_P(UnusableLockTest, WriteFailsAndMakesNothing) {
    PutSettings(kName, "[s]\nk=old\n");
    ASSERT_TRUE(QDir().mkpath(Scratch() + "/elsewhere"));
    Put(Scratch() + "/elsewhere/file", "kept");
    const QString lockPath = PathOf(kName) + ".lock";
    GetParam().arrange(lockPath);
    const QStringList before = QDir(Scratch() + "/elsewhere").entryList(QDir::Files);
    EXPECT_FALSE(WriteLock(lockPath, 0ms).Held());

    IniFile ini(kName);
    EXPECT_EQ(WriteError(ini), GetParam().error);
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=old\n"));
    EXPECT_EQ(QDir(Scratch() + "/elsewhere").entryList(QDir::Files), before);
    EXPECT_EQ(Contents(Scratch() + "/elsewhere/file"), QByteArray("kept"));
}

void LinkTo(const QString& target, const QString& path) {
    ASSERT_TRUE(QFile::link(target, path));
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, UnusableLockTest,
    ::testing::Values(
        LockObstacle{"folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
                     kUnable},
        LockObstacle{"dangling_link",
                     [](const QString& path) { LinkTo("../elsewhere/made", path); }, kInUse},
        LockObstacle{"link_to_a_file",
                     [](const QString& path) { LinkTo("../elsewhere/file", path); }, kInUse},
        LockObstacle{"link_loop",
                     [](const QString& path) { LinkTo(QFileInfo(path).fileName(), path); }, kInUse},
        LockObstacle{"link_into_missing_folder",
                     [](const QString& path) { LinkTo("missing/x.lock", path); }, kInUse}),
    test::ByLabel());

constexpr int kKeys = 50;
constexpr int kRounds = 3;

// On a loaded machine one writer can keep winning the lock for longer than
// the other's patience; that refusal is the writer's to repeat, and what this
// test checks is that the turns taken lose nothing.
constexpr int kBusyRetries = 30;

void WriteTakingTurns(IniFile& ini, const QString& section, const QString& key,
                      const QString& value) {
    for (int tried = 0;; ++tried) {
        try {
            ini.WriteString(section, key, value);
            return;
        } catch (const IniFileBusy&) {
            if (tried == kBusyRetries) throw;
        }
    }
}

// Runs in a child: every key of its section, round after round, the value
// being the round's number.
[[noreturn]] void WriteRounds(const char* section, int startPipe) {
    char start = 0;
    const bool started = ::read(startPipe, &start, 1) == 0;
    int status = started ? 0 : 2;
    try {
        IniFile ini(kName);
        for (int round = 0; started && round < kRounds; ++round)
            for (int i = 0; i < kKeys; ++i)
                WriteTakingTurns(ini, section, section + QString::number(i),
                                 QString::number(round));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "writer of [%s]: %s\n", section, error.what());
        status = 1;
    }
    // Not exit(): the child must not run the parent's clean-up of the folder.
    ::_exit(status);
}

TEST_F(SettingsLockTest, TwoProcessesWritingAtOnceLoseNoKey) {
    std::array<int, 2> start{};
    ASSERT_EQ(::pipe(start.data()), 0);
    std::array<pid_t, 2> children{};
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            ::close(start[1]);
            WriteRounds(c == 0 ? "a" : "b", start[0]);
        }
    }
    // Both children wait for the end of the pipe, so they start together.
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }

    const IniFile ini(kName);
    const QString last = QString::number(kRounds - 1);
    QStringList lost;
    for (const char* section : {"a", "b"})
        for (int i = 0; i < kKeys; ++i) {
            const QString key = section + QString::number(i);
            if (ini.ReadString(section, key, kAbsent) != last) lost << key;
        }
    EXPECT_TRUE(lost.isEmpty()) << "lost or stale: " << lost.join(' ').toStdString();
    EXPECT_EQ(Contents(PathOf(kName)).count('\n'), 2 + 2 * kKeys)
        << "a section or key stands twice";
}

}  // namespace
}  // namespace quarrow
