// A read-only view of a folder tree through FUSE that behaves like the file
// systems a local disk does not prepare the walk for:
// - every folder read waits first, once per opened folder, in opendir (a
//   network share, a disk waking up; a very long wait is a hung mount); the
//   wait ends early, with ENOTCONN, when the file system is told to stop, so a
//   test can always clean up;
// - a folder's entries carry the inode number 0xffffffff ("unknown"), and only
//   stat gives real ones, as on every file system built on libfuse's high-level
//   API without use_ino; --real-inodes passes the source's numbers instead;
// - with --every-request, looking up, stat, open and access wait as well, as
//   on a disk that answers nothing at all (the root's stat and the statistics
//   file excepted).
// Requests are served by many threads at once, so readers waiting in parallel
// all finish after about one wait. The mount is read-only: the kernel refuses
// every change with EROFS.
//
// /.slowfs-stats, a file no folder lists, reads "in_flight N", "max_in_flight
// N" and "folder_reads N": the folder reads waiting now, the most that ever
// waited at once, and all folder reads so far. --log FILE appends the path of
// each folder read, as seen from the mount's root, when its wait begins.
//
// Usage: quarrow-slowfs [--delay-ms N] [--real-inodes] [--every-request] [--log FILE]
//                       SOURCE MOUNTPOINT
// Runs in the foreground; SIGTERM or SIGINT unmounts it.
#define FUSE_USE_VERSION 312
#include <fuse.h>
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#define STATS_PATH "/.slowfs-stats"
// Enough threads that every parallel reader of a benchmark gets its own.
#define MAX_THREADS 64
// How soon a waiting folder read notices that the file system stops.
#define WAIT_SLICE_NS (10 * 1000 * 1000L)

static struct {
    int source;  // the source folder, opened once; every path is resolved below it
    int log;     // -1 without --log
    long long delay_ms;
    bool real_inodes;
    bool every_request;
} config = {.source = -1, .log = -1};

static struct {
    pthread_mutex_t lock;
    long in_flight, max_in_flight, folder_reads;
} stats = {.lock = PTHREAD_MUTEX_INITIALIZER};

struct folder {
    DIR* dir;
    struct dirent* pending;  // read from the source but not yet taken by the kernel
    off_t offset;            // where `dir` stands, as the kernel counts
};

// The path below the source folder; "/" is the source itself.
static const char* relative(const char* path) {
    return path[1] ? path + 1 : ".";
}

static bool is_stats(const char* path) {
    return strcmp(path, STATS_PATH) == 0;
}

static int format_stats(char* text, size_t size) {
    pthread_mutex_lock(&stats.lock);
    const int length = snprintf(text, size, "in_flight %ld\nmax_in_flight %ld\nfolder_reads %ld\n",
                                stats.in_flight, stats.max_in_flight, stats.folder_reads);
    pthread_mutex_unlock(&stats.lock);
    return length;
}

static void* slowfs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = config.real_inodes;
    cfg->readdir_ino = 0;
    return NULL;
}

static bool wait_delay(void);

// A request other than a folder read, which waits only with --every-request;
// counted with the folder reads that wait. False when the file system stops.
static bool wait_request(void) {
    if (!config.every_request || config.delay_ms == 0) return true;
    pthread_mutex_lock(&stats.lock);
    if (++stats.in_flight > stats.max_in_flight) stats.max_in_flight = stats.in_flight;
    pthread_mutex_unlock(&stats.lock);
    const bool waited = wait_delay();
    pthread_mutex_lock(&stats.lock);
    --stats.in_flight;
    pthread_mutex_unlock(&stats.lock);
    return waited;
}

static int slowfs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    // The root answers: the kernel asks it before anything below, the
    // statistics file too.
    if (!is_stats(path) && strcmp(path, "/") != 0 && !wait_request()) return -ENOTCONN;
    if (is_stats(path)) {
        memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = 4096;  // read with direct I/O, so the real length may differ
        return 0;
    }
    return fstatat(config.source, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int slowfs_readlink(const char* path, char* target, size_t size) {
    if (!wait_request()) return -ENOTCONN;
    const ssize_t length = readlinkat(config.source, relative(path), target, size - 1);
    if (length < 0) return -errno;
    target[length] = '\0';
    return 0;
}

static void log_folder_read(const char* path) {
    if (config.log < 0) return;
    char line[PATH_MAX + 2];
    const int length = snprintf(line, sizeof line, "%s\n", path);
    if (length > 0 && (size_t)length < sizeof line) {
        // One write per line: O_APPEND keeps lines of parallel reads whole.
        if (write(config.log, line, (size_t)length) < 0) perror("quarrow-slowfs: --log");
    }
}

// Waits the delay out, or until the file system stops: false then.
static bool wait_delay(void) {
    struct fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long ns = deadline.tv_nsec + (config.delay_ms % 1000) * 1000000LL;
    deadline.tv_sec += (time_t)(config.delay_ms / 1000 + ns / 1000000000LL);
    deadline.tv_nsec = (long)(ns % 1000000000LL);
    for (;;) {
        if (fuse_session_exited(session)) return false;
        struct timespec now, until;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            return true;
        }
        until = now;
        until.tv_nsec += WAIT_SLICE_NS;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        if (until.tv_sec > deadline.tv_sec ||
            (until.tv_sec == deadline.tv_sec && until.tv_nsec > deadline.tv_nsec)) {
            until = deadline;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL);
    }
}

static int open_folder(const char* path, struct fuse_file_info* fi) {
    const int fd = openat(config.source, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct folder* folder = calloc(1, sizeof *folder);
    if (!folder) {
        close(fd);
        return -ENOMEM;
    }
    folder->dir = fdopendir(fd);
    if (!folder->dir) {
        const int error = errno;
        close(fd);
        free(folder);
        return -error;
    }
    fi->fh = (uint64_t)(uintptr_t)folder;
    return 0;
}

static int slowfs_opendir(const char* path, struct fuse_file_info* fi) {
    pthread_mutex_lock(&stats.lock);
    ++stats.folder_reads;
    if (++stats.in_flight > stats.max_in_flight) stats.max_in_flight = stats.in_flight;
    pthread_mutex_unlock(&stats.lock);
    log_folder_read(path);

    const int result = config.delay_ms == 0 || wait_delay() ? open_folder(path, fi) : -ENOTCONN;

    pthread_mutex_lock(&stats.lock);
    --stats.in_flight;
    pthread_mutex_unlock(&stats.lock);
    return result;
}

// Offset-based, so that folders of any size are passed on in pieces.
static int slowfs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                          struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)path;
    (void)flags;
    struct folder* folder = (struct folder*)(uintptr_t)fi->fh;
    if (offset != folder->offset) {
        seekdir(folder->dir, offset);
        folder->pending = NULL;
        folder->offset = offset;
    }
    for (;;) {
        if (!folder->pending) {
            errno = 0;
            folder->pending = readdir(folder->dir);
            if (!folder->pending) return errno ? -errno : 0;
        }
        // Only the type and the number: without use_ino libfuse itself puts the
        // unknown inode number in their place, and no FUSE_FILL_DIR_PLUS keeps
        // readdirplus from looking the entries up.
        struct stat st = {.st_ino = folder->pending->d_ino,
                          .st_mode = DTTOIF(folder->pending->d_type)};
        const off_t next = telldir(folder->dir);
        if (fill(buffer, folder->pending->d_name, &st, next, 0)) return 0;
        folder->pending = NULL;
        folder->offset = next;
    }
}

static int slowfs_releasedir(const char* path, struct fuse_file_info* fi) {
    (void)path;
    struct folder* folder = (struct folder*)(uintptr_t)fi->fh;
    closedir(folder->dir);
    free(folder);
    return 0;
}

static int slowfs_open(const char* path, struct fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    if (!is_stats(path) && !wait_request()) return -ENOTCONN;
    if (is_stats(path)) {
        fi->direct_io = 1;  // fresh figures on every read, whatever the size said
        fi->fh = UINT64_MAX;
        return 0;
    }
    const int fd = openat(config.source, relative(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int slowfs_read(const char* path, char* buffer, size_t size, off_t offset,
                       struct fuse_file_info* fi) {
    (void)path;
    if (fi->fh == UINT64_MAX) {
        char text[256];
        const int length = format_stats(text, sizeof text);
        if (offset >= length) return 0;
        const size_t count = (size_t)(length - offset) < size ? (size_t)(length - offset) : size;
        memcpy(buffer, text + offset, count);
        return (int)count;
    }
    const ssize_t got = pread((int)fi->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int slowfs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    if (fi->fh != UINT64_MAX) close((int)fi->fh);
    return 0;
}

static int slowfs_statfs(const char* path, struct statvfs* st) {
    (void)path;
    return fstatvfs(config.source, st) == 0 ? 0 : -errno;
}

static int slowfs_access(const char* path, int mask) {
    if (mask & W_OK) return -EROFS;
    if (is_stats(path)) return 0;
    if (!wait_request()) return -ENOTCONN;
    return faccessat(config.source, relative(path), mask, 0) == 0 ? 0 : -errno;
}

// A file system stopped while a client still holds folders open never hears
// their release, so what it and libfuse keep for them is still held at its
// end: under a sanitizer's build, that is no leak to report and fail on.
const char* __asan_default_options(void);   // NOLINT(bugprone-reserved-identifier)
const char* __asan_default_options(void) {  // NOLINT(bugprone-reserved-identifier)
    return "detect_leaks=0";
}

static const struct fuse_operations operations = {
    .init = slowfs_init,
    .getattr = slowfs_getattr,
    .readlink = slowfs_readlink,
    .opendir = slowfs_opendir,
    .readdir = slowfs_readdir,
    .releasedir = slowfs_releasedir,
    .open = slowfs_open,
    .read = slowfs_read,
    .release = slowfs_release,
    .statfs = slowfs_statfs,
    .access = slowfs_access,
};

static int usage(const char* why) {
    fprintf(stderr,
            "quarrow-slowfs: %s\n"
            "Usage: quarrow-slowfs [--delay-ms N] [--real-inodes] [--every-request] [--log FILE]\n"
            "                      SOURCE MOUNTPOINT\n",
            why);
    return 2;
}

// Up to about 30 years: any more is as hung as that.
static bool parse_delay(const char* text, long long* ms) {
    char* end = NULL;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (errno || end == text || *end || value < 0 || value > 1000000000000LL) return false;
    *ms = value;
    return true;
}

static int serve(const char* program, const char* mountpoint) {
    // Without allow_other only root could reach a mount root made: tests that
    // drop to another user must see it too. Only root may give it unasked.
    const char* options = geteuid() == 0
                              ? "ro,default_permissions,allow_other,fsname=quarrow-slowfs"
                              : "ro,default_permissions,fsname=quarrow-slowfs";
    char* argv[] = {(char*)program, "-o", (char*)options, NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);
    struct fuse* fuse = fuse_new(&args, &operations, sizeof operations, NULL);
    if (!fuse) return 1;
    int status = 1;
    struct fuse_session* session = fuse_get_session(fuse);
    // Before mounting, so that a stop asked for at any moment after it still unmounts.
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_mount(fuse, mountpoint) == 0) {
            struct fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(loop, MAX_THREADS);
            // A positive result is the signal that asked for the stop: a clean end.
            status = fuse_loop_mt(fuse, loop) >= 0 ? 0 : 1;
            fuse_loop_cfg_destroy(loop);
            fuse_unmount(fuse);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_destroy(fuse);
    fuse_opt_free_args(&args);
    return status;
}

int main(int argc, char* argv[]) {
    const char* log = NULL;
    int at = 1;
    for (; at < argc && strncmp(argv[at], "--", 2) == 0; ++at) {
        if (strcmp(argv[at], "--real-inodes") == 0) {
            config.real_inodes = true;
        } else if (strcmp(argv[at], "--every-request") == 0) {
            config.every_request = true;
        } else if (strcmp(argv[at], "--delay-ms") == 0 && at + 1 < argc) {
            if (!parse_delay(argv[++at], &config.delay_ms)) return usage("bad --delay-ms");
        } else if (strcmp(argv[at], "--log") == 0 && at + 1 < argc) {
            log = argv[++at];
        } else {
            return usage("unknown option");
        }
    }
    if (argc - at != 2) return usage("SOURCE and MOUNTPOINT are needed");
    config.source = open(argv[at], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (config.source < 0) {
        perror(argv[at]);
        return 1;
    }
    if (log) {
        config.log = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (config.log < 0) {
            perror(log);
            return 1;
        }
    }
    const int status = serve(argv[0], argv[at + 1]);
    if (config.log >= 0) close(config.log);
    close(config.source);
    return status;
}
