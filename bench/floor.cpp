// The floor for a walk of a folder tree: what the kernel must do whatever the
// program, and nothing else. Opens each folder relative to its parent, reads
// its entries with getdents64, descends into the folders that are not hidden,
// and prints nothing. quarrow-walk is measured against it.
// Usage: quarrow-floor FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
char buffer[64 * 1024];

long Walk(int fd) {
    long entries = 0;
    std::vector<std::vector<char>> folders;  // read whole before descending, as the walk does
    std::vector<char> names;
    for (long got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer + at);
            at += record->d_reclen;
            ++entries;
            if (record->d_type == DT_DIR && record->d_name[0] != '.') {
                const char* name = record->d_name;
                names.insert(names.end(), name, name + __builtin_strlen(name) + 1);
            }
        }
    }
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += __builtin_strlen(name) + 1;
        const int child = openat(fd, name, kFlags);
        if (child < 0) continue;
        entries += Walk(child);
    }
    close(fd);
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: quarrow-floor FOLDER\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], kFlags);
    if (fd < 0) return 1;
    std::printf("%ld\n", Walk(fd));
    return 0;
}
