/*
 * Opens folders by path, or step by step from an open folder, and gives back a descriptor the
 * caller must close, or -1 with errno set. OpenStart follows links, OpenBelow refuses them on the
 * whole way, and OpenSteps chooses between the two for each step. Both go through OpenInPieces,
 * which splits paths too long for one call. Folders opened on the way are closed again, with errno
 * saved around the close; a base passed in stays open and the caller's.
 */
#include "FolderOpen.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace quarrow {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
// O_PATH gives a descriptor that can be asked for its status and opened below, but not read.
constexpr int kStatusFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The rest of a path after a cut, without the slashes there.
std::string_view After(std::string_view path, std::size_t cut) {
    std::string_view rest = path.substr(cut);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest;
}

// Opens `path` below `base` in pieces, each shorter than PATH_MAX, with
// `open` for each piece; closes what it opened on the way.
template <class Open>
int OpenInPieces(int base, std::string_view path, Open open) {
    int at = base;
    const auto drop = [&at, base] {
        if (at != base) close(at);
    };
    while (path.size() >= PATH_MAX) {
        // A piece is at most 4095 bytes where PATH_MAX is 4096, which leaves room for the ending
        // zero. No slash, or only the leading one, means a single name fills the piece, and no cut
        // can help.
        const std::size_t cut = path.rfind('/', PATH_MAX - 1);
        if (cut == std::string_view::npos || cut == 0) {
            drop();
            errno = ENAMETOOLONG;
            return -1;
        }
        const int next = open(at, path.substr(0, cut));
        // Closing may change errno, so the open's own error is kept across it.
        const int error = errno;
        drop();
        if (next < 0) {
            errno = error;
            return -1;
        }
        at = next;
        path = After(path, cut);
    }
    // Nothing is left when the cut fell before trailing slashes; "." then opens the folder
    // reached, with the flags asked for.
    const int fd = open(at, path.empty() ? std::string_view(".") : path);
    const int error = errno;
    drop();
    errno = error;
    return fd;
}

int OpenFollowing(int at, std::string_view path) {
    return openat(at, std::string(path).c_str(), kOpenFlags);
}

int OpenName(int at, std::string_view name, int flags = kOpenFlags) {
    if (name.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char terminated[NAME_MAX + 1];
    name.copy(terminated, name.size());
    terminated[name.size()] = '\0';
    // O_NOFOLLOW guards only the last part of a path, which is enough here as the name is the
    // whole of it.
    return openat(at, terminated, flags | O_NOFOLLOW);
}

// One name at a time where the kernel cannot be told to refuse links on the
// whole way.
int OpenByNames(int at, std::string_view path, int flags) {
    int fd = -1;
    for (int base = at; !path.empty();) {
        const std::size_t slash = path.find('/');
        const bool last = slash == std::string_view::npos;
        // Of a/b/c, a and b are opened with the ordinary flags and only c with the caller's.
        const int next = OpenName(base, path.substr(0, slash), last ? flags : kOpenFlags);
        const int error = errno;
        if (base != at) close(base);
        if (next < 0) {
            errno = error;
            return -1;
        }
        fd = base = next;
        path = slash == std::string_view::npos ? std::string_view() : After(path, slash);
    }
    return fd;
}

int OpenNoLinks(int at, std::string_view path, int flags) {
    // A single name needs no openat2: O_NOFOLLOW already refuses a link there.
    if (path.find('/') == std::string_view::npos) return OpenName(at, path, flags);
    const std::string whole(path);
    open_how how{};
    how.flags = std::uint64_t(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, at, whole.c_str(), &how, sizeof how);
    // Older kernels lack the call, and older container filters refuse it
    // with EPERM; opening name by name gets the same answer without it.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return int(fd);
    return OpenByNames(at, path, flags);
}

}  // namespace

int OpenStart(std::string_view path) {
    // As a C string the path would end at the zero byte, and a different, shorter path would be
    // opened.
    if (path.find('\0') != std::string_view::npos) {
        errno = ENOENT;
        return -1;
    }
    return OpenInPieces(AT_FDCWD, path, OpenFollowing);
}

int OpenBelow(int base, std::string_view below, bool statusOnly) {
    while (!below.empty() && below.back() == '/') below.remove_suffix(1);
    if (below.empty() || below.find('\0') != std::string_view::npos) {
        errno = ENOENT;
        return -1;
    }
    const int flags = statusOnly ? kStatusFlags : kOpenFlags;
    // Leading slashes go, since an absolute path would make the kernel ignore the base.
    return OpenInPieces(base, After(below, 0), [flags](int at, std::string_view path) {
        return OpenNoLinks(at, path, flags);
    });
}

bool IsPlainName(std::string_view name) {
    // The length 2 is given so that the zero byte is among the characters searched for.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

int OpenSteps(std::string_view start, const std::vector<OpenStep>& steps) {
    int fd = OpenStart(start);
    for (const OpenStep& step : steps) {
        if (fd < 0) return -1;
        const std::string_view name = step.name;
        // A name that is not plain reaches no system call, so its error is set beforehand.
        errno = ENOENT;
        const int next = !IsPlainName(name) ? -1
                         : step.link        ? OpenFollowing(fd, name)
                                            : OpenBelow(fd, name);
        const int error = errno;
        // The folder above is closed whether or not the step succeeded; after a failure the next
        // round, or the final return, gives -1 with errno intact.
        close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

std::string RealPathOf(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink(link, path.data(), path.size());
    // readlink cuts a long path without an error, so a full buffer counts as too long. What is not
    // a path, such as a pipe's label, does not begin with a slash.
    if (length <= 0 || std::size_t(length) >= path.size() || path.front() != '/') return {};
    path.resize(std::size_t(length));
    // The kernel's mark of a removed folder.
    if (path.ends_with(" (deleted)")) return {};
    return path;
}

}  // namespace quarrow
