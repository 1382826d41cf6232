#include "IniFile.h"
#include "SettingsDisk.h"
#include "SettingsFolderFixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>

namespace quarrow {
namespace {

using test::SettingsFolderFixture;
using namespace std::chrono_literals;

const QString kName = QStringLiteral("finder.INI");
const QString kAbsent = QStringLiteral("<absent>");

constexpr auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                          QFileDevice::WriteUser;

TEST_F(SettingsFolderFixture, WriteLockExcludesASecondHolderUntilReleased) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QString path = PathOf("x.lock");
    {
        const WriteLock first(path, 0ms);
        ASSERT_TRUE(first.Held());
        // flock belongs to the open file, so a second open in the same process
        // contends like another instance would.
        EXPECT_FALSE(WriteLock(path, 0ms).Held());
    }
    EXPECT_TRUE(WriteLock(path, 0ms).Held());
    EXPECT_TRUE(QFileInfo::exists(path)) << "the lock file was removed";
    EXPECT_EQ(QFileInfo(path).permissions(), kPrivate);
}

TEST_F(SettingsFolderFixture, WriteLeavesPrivateLockFileBesideTheTarget) {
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

struct LockObstacle {
    const char* label;
    std::function<void(const QString& lockPath)> arrange;
};

class UnusableLockTest : public SettingsFolderFixture,
                         public ::testing::WithParamInterface<LockObstacle> {};

// The lock only orders writers; a lock file that cannot be made must not cost
// the user every save.
TEST_P(UnusableLockTest, WriteGoesAheadWithoutTheLock) {
    PutSettings(kName, "[s]\nk=old\n");
    const QString lockPath = PathOf(kName) + ".lock";
    GetParam().arrange(lockPath);
    EXPECT_FALSE(WriteLock(lockPath, 0ms).Held());

    IniFile ini(kName);
    ini.WriteString("s", "k", "new");
    EXPECT_EQ(Contents(PathOf(kName)), QByteArray("[s]\nk=new\n"));
    EXPECT_EQ(ini.ReadString("s", "k", kAbsent), QStringLiteral("new"));
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, UnusableLockTest,
    ::testing::Values(LockObstacle{"folder",
                                   [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
                      LockObstacle{"link_loop",
                                   [](const QString& path) {
                                       ASSERT_TRUE(QFile::link(QFileInfo(path).fileName(), path));
                                   }},
                      LockObstacle{"link_into_missing_folder",
                                   [](const QString& path) {
                                       ASSERT_TRUE(QFile::link("missing/x.lock", path));
                                   }}),
    test::ByLabel());

constexpr int kKeys = 50;
constexpr int kRounds = 3;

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
                ini.WriteString(section, section + QString::number(i), QString::number(round));
    } catch (...) {
        status = 1;
    }
    // Not exit(): the child must not run the parent's clean-up of the folder.
    ::_exit(status);
}

TEST_F(SettingsFolderFixture, TwoProcessesWritingAtOnceLoseNoKey) {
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
