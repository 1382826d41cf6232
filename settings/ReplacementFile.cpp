/*
 * Replaces a file by writing a new one under a random name in the same folder and renaming it over
 * the old one. The order is Open, writing through the device, Sync, then Replace; the destructor
 * removes the temporary unless the rename succeeded. A separate sweep deletes temporaries left
 * beside a file.
 */
#include "ReplacementFile.h"

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quarrow {

namespace {

// A name no one gives a file by hand: the file's name, this mark, and random
// hexadecimal digits. Only names of exactly this shape are ever removed as a
// temporary left behind.
constexpr char kMark[] = ".quarrow-temporary-";
constexpr qsizetype kMarkLength = sizeof kMark - 1;
constexpr qsizetype kDigits = 12;
constexpr int kNameTries = 100;

// Lower case only, matching the digits RandomDigits draws from.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

QByteArray RandomDigits() {
    static constexpr char kHex[] = "0123456789abcdef";
    QByteArray digits(kDigits, '0');
    for (char& c : digits) c = kHex[QRandomGenerator::global()->bounded(16)];
    return digits;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
    // Closing the device can still flush buffered bytes into fd_, so it comes before the
    // descriptor is closed.
    device_.close();
    if (fd_ < 0) return;
    ::close(fd_);
    if (!replaced_) ::unlink(temporary_.constData());
}

bool ReplacementFile::Open(std::optional<mode_t> mode) {
    // O_EXCL refuses a name already in use; only that failure draws new digits.
    for (int tries = 0; fd_ < 0 && tries < kNameTries; ++tries) {
        temporary_ = path_ + kMark + RandomDigits();
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0666);
        if (fd_ < 0 && errno != EEXIST) return false;
    }
    if (fd_ < 0) return false;
    // The umask reduces the mode given to open, 0666 becoming 0644 under 022, so a requested mode
    // is set separately.
    if (mode && ::fchmod(fd_, *mode) != 0) return false;
    return device_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
}

bool ReplacementFile::Sync() {
    // Qt's buffer must reach the kernel before fsync, or its tail would not be synced.
    return device_.flush() && device_.error() == QFileDevice::NoError && ::fsync(fd_) == 0;
}

bool ReplacementFile::Replace() {
    replaced_ = ::rename(temporary_.constData(), path_.constData()) == 0;
    return replaced_;
}

bool IsTemporaryName(QByteArrayView name, QByteArrayView fileName) {
    // With "a.ini" the length must be 5 + 19 + 12 = 36, which also keeps the slices below in
    // range.
    if (name.size() != fileName.size() + kMarkLength + kDigits || !name.startsWith(fileName))
        return false;
    const QByteArrayView rest = name.sliced(fileName.size());
    if (!rest.startsWith(QByteArrayView(kMark, kMarkLength))) return false;
    const QByteArrayView digits = rest.sliced(kMarkLength);
    return std::all_of(digits.begin(), digits.end(), IsHexDigit);
}

// A temporary still being written looks the same as a stray one, so no other writer may be at work
// on this path.
void RemoveStrayTemporaries(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    // "/a.ini" gives "/", and a bare "a.ini" gives ".".
    const QByteArray folder = slash > 0 ? bytes.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const QByteArray fileName = bytes.mid(slash + 1);
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name, fileName)) continue;
        struct stat status {};
        // A link is examined itself, not its target, so it fails the regular-file test and stays.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace quarrow
