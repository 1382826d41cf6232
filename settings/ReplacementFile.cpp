/*
 * Writes a file's new contents to a temporary beside it, renames that into place, and clears away
 * temporaries left by interrupted saves. The order is Open, writes to Device, Sync, then Replace;
 * the destructor unlinks the temporary unless the rename succeeded. Making a suffix and
 * recognising one share the same test, so the cleanup knows every name made here.
 */
#include "ReplacementFile.h"

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarrow {

namespace {

constexpr qsizetype kSuffixLength = 6;
constexpr int kNameTries = 100;

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

// A suffix spelled as a word is written ("backup", "Backup", "BACKUP") may
// name a copy the user made, so a temporary's always mixes its cases.
bool IsTemporarySuffix(QByteArrayView suffix) {
    if (suffix.size() != kSuffixLength) return false;
    bool lower = false;
    bool upperAfterFirst = false;
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i];
        if (!IsUpper(c) && !IsLower(c)) return false;
        lower = lower || IsLower(c);
        // A capital counts only after the first letter: "Backup" fails, "bAckup" passes.
        upperAfterFirst = upperAfterFirst || (i > 0 && IsUpper(c));
    }
    return lower && upperAfterFirst;
}

QByteArray RandomSuffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray suffix(kSuffixLength, 'x');
    do {
        for (char& c : suffix) c = kLetters[QRandomGenerator::global()->bounded(52)];
    } while (!IsTemporarySuffix(suffix));
    return suffix;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
    // Closing the device flushes what it still buffers, so it comes before the descriptor is
    // closed; the device itself leaves the descriptor open.
    device_.close();
    if (fd_ < 0) return;
    ::close(fd_);
    if (!replaced_) ::unlink(temporary_.constData());
}

bool ReplacementFile::Open(std::optional<mode_t> mode) {
    for (int tries = 0; fd_ < 0 && tries < kNameTries; ++tries) {
        temporary_ = path_ + '.' + RandomSuffix();
        // O_EXCL fails with EEXIST when the name is taken, so an existing file is never opened;
        // another suffix is then tried, up to 100 times.
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0666);
        if (fd_ < 0 && errno != EEXIST) return false;
    }
    if (fd_ < 0) return false;
    // The umask trims the mode given to open but not this one, so the old file's bits are set
    // exactly.
    if (mode && ::fchmod(fd_, *mode) != 0) return false;
    return device_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
}

bool ReplacementFile::Sync() {
    // Qt's buffer must reach the kernel first, as fsync knows nothing of bytes still held in the
    // device.
    return device_.flush() && device_.error() == QFileDevice::NoError && ::fsync(fd_) == 0;
}

bool ReplacementFile::Replace() {
    replaced_ = ::rename(temporary_.constData(), path_.constData()) == 0;
    return replaced_;
}

bool IsTemporaryName(QByteArrayView name, QByteArrayView fileName) {
    // The length is compared first, which keeps the index of the dot within the name.
    return name.size() == fileName.size() + 1 + kSuffixLength && name.startsWith(fileName) &&
           name[fileName.size()] == '.' && IsTemporarySuffix(name.sliced(fileName.size() + 1));
}

void RemoveStrayTemporaries(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    // "/a/x" gives "/a", "/x" gives "/", and a bare "x" gives ".".
    const QByteArray folder = slash > 0 ? bytes.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const QByteArray fileName = bytes.mid(slash + 1);
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name, fileName)) continue;
        struct stat status {};
        // Looks at the entry itself, so a symbolic link is not a regular file here and stays.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace quarrow
