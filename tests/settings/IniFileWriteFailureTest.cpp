/*
 * Puts an obstacle in the way of an IniFile write and checks that the write throws IniFileError
 * and leaves the disk unchanged. Each FailureCase builds its obstacle and returns the path to
 * watch; the shared check snapshots that path and the settings folder, runs the write and compares
 * both again. One test body writes a single value, the other several at once. A last test shows
 * that a read-only file can still be read.
 */
#include "IniFile.h"
#include "IniFileError.h"
#include "SettingsFolderFixture.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarrow {
namespace {

using test::SettingsFolderFixture;

// A settings file the program may read but not write.
class IniFileReadOnlyTest : public SettingsFolderFixture {};

// The expected error text below repeats this name as a literal, so the two must change together.
const QString kName = QStringLiteral("finder.INI");
constexpr char kOld[] = "; hand-written\n[s]\nk=old\n";

struct FailureCase {
    const char* label;
    // Builds the obstacle in the scratch folder and returns the path that
    // must stay as it is.
    std::function<QString(SettingsFolderFixture&, const QString& scratch)> arrange;
};

// What stands at a path: its kind, its identity and what it holds. A named
// pipe is not read: that would wait for a writer.
struct Entry {
    mode_t type = 0;
    // Tells a file written in place from a new one renamed over it, even when the bytes are equal.
    ino_t inode = 0;
    QByteArray contents;
};

// lstat describes a symbolic link itself, so looping and dangling links can be compared too. A
// path that cannot be examined gives type 0.
Entry EntryAt(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    const mode_t type = status.st_mode & S_IFMT;
    return {type, status.st_ino,
            type == S_IFIFO ? QByteArray() : SettingsFolderFixture::Contents(path)};
}

// Without QDir::System, named pipes and broken links would be missing from the list.
QStringList Listing(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

class IniFileWriteFailureTest : public SettingsFolderFixture,
                                public ::testing::WithParamInterface<FailureCase> {
protected:
    // The snapshots come after arrange, which creates the obstacle, and before the IniFile exists,
    // so that any change it makes shows.
    void ExpectFailureLeavesFileAsItWas(const std::function<void(IniFile&)>& write) {
        const QString kept = GetParam().arrange(*this, Scratch());
        const Entry before = EntryAt(kept);
        const QStringList folderBefore = Listing(Folder());
        // A reader on a named pipe holds whatever a writer puts into it.
        const int pipeReader = before.type == S_IFIFO ? ::open(QFile::encodeName(kept).constData(),
                                                               O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                                      : -1;

        IniFile ini(kName);
        try {
            write(ini);
            // Does not return as FAIL would, so the comparisons below still run and the pipe is
            // closed.
            ADD_FAILURE() << "no error";
        } catch (const IniFileError& error) {
            EXPECT_STREQ(error.what(), "Unable to write to finder.INI");
        }
        const Entry after = EntryAt(kept);
        EXPECT_EQ(after.type, before.type);
        EXPECT_EQ(after.inode, before.inode) << "replaced";
        EXPECT_EQ(after.contents, before.contents);
        if (pipeReader >= 0) {
            char byte = 0;
            // An empty pipe gives 0 or, while a writer has it open, -1; a result of 1 means that a
            // byte arrived.
            EXPECT_LE(::read(pipeReader, &byte, 1), 0) << "written into the pipe";
            ::close(pipeReader);
        }
        EXPECT_EQ(Listing(Folder()), folderBefore) << "a temporary file was left behind";
    }
};

TEST_P(IniFileWriteFailureTest, RaisesErrorAndLeavesFileAsItWas) {
    ExpectFailureLeavesFileAsItWas([](IniFile& ini) { ini.WriteString("s", "k", "new"); });
}

TEST_P(IniFileWriteFailureTest, SeveralValuesAtOnceRaiseErrorAndLeaveFileAsItWas) {
    ExpectFailureLeavesFileAsItWas([](IniFile& ini) {
        ini.Write({{"s", "k", "new"}, {"s", "other", "1"}, {"t", "k", "2"}});
    });
}

QString FileAsFolder(SettingsFolderFixture& f, const QString& scratch) {
    f.Put(scratch + "/config", "not a folder");
    return scratch + "/config";
}

// The variable must be set before the IniFile is built; no folder can be created below a regular
// file.
QString FileAsParentFolder(SettingsFolderFixture&, const QString& scratch) {
    SettingsFolderFixture::Put(scratch + "/parent", "not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch + "/parent/config"));
    return scratch + "/parent";
}

// The inner folder makes the obstacle non-empty, so a plain folder removal cannot clear it.
QString FolderAsFile(SettingsFolderFixture& f, const QString&) {
    QDir().mkpath(f.PathOf(kName) + "/inner");
    return f.PathOf(kName);
}

// The folder stays writable, so renaming a new file over this one would be allowed by the system;
// the inode check catches that.
QString ReadOnlyFile(SettingsFolderFixture& f, const QString&) {
    f.PutSettings(kName, kOld);
    QFile::setPermissions(f.PathOf(kName), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    return f.PathOf(kName);
}

// Nothing can be created or renamed in the folder, but read and execute rights remain so that
// EntryAt and Listing still work.
QString ReadOnlyFolder(SettingsFolderFixture& f, const QString&) {
    f.PutSettings(kName, kOld);
    QFile::setPermissions(f.Folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return f.PathOf(kName);
}

// The relative target is the link's own name, so following it never reaches a file.
QString LinkLoop(SettingsFolderFixture& f, const QString&) {
    QDir().mkpath(f.Folder());
    QFile::link(kName, f.PathOf(kName));
    return f.PathOf(kName);
}

// Following the link fails because its target's folder is absent; replacing the link with a file
// would change type and inode.
QString LinkIntoMissingFolder(SettingsFolderFixture& f, const QString& scratch) {
    QDir().mkpath(f.Folder());
    QFile::link(scratch + "/missing/real.INI", f.PathOf(kName));
    return f.PathOf(kName);
}

QString FifoAsFile(SettingsFolderFixture& f, const QString&) {
    QDir().mkpath(f.Folder());
    ::mkfifo(QFile::encodeName(f.PathOf(kName)).constData(), 0600);
    return f.PathOf(kName);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, IniFileWriteFailureTest,
    ::testing::Values(FailureCase{"file where the folder should be", FileAsFolder},
                      FailureCase{"file where a parent folder should be", FileAsParentFolder},
                      FailureCase{"folder where the file should be", FolderAsFile},
                      FailureCase{"read-only file", ReadOnlyFile},
                      FailureCase{"read-only folder", ReadOnlyFolder},
                      FailureCase{"symbolic link loop", LinkLoop},
                      FailureCase{"link into a missing folder", LinkIntoMissingFolder},
                      FailureCase{"named pipe", FifoAsFile}),
    test::ByLabel());

TEST_F(IniFileReadOnlyTest, ReadOnlyFileStillReads) {
    PutSettings(kName, kOld);
    ASSERT_TRUE(QFile::setPermissions(PathOf(kName), QFileDevice::ReadOwner));
    const IniFile ini(kName);
    EXPECT_EQ(ini.ReadString("s", "k", ""), QStringLiteral("old"));
}

}  // namespace
}  // namespace quarrow
