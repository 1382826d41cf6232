/*
 * Turns the kernel's mount table text into Mount entries and tells what differs between two reads.
 * Refresh takes the text from its source, compares it with the text kept from the last read, and
 * parses both the differing lines and the whole table. Parse splits each line into fields before
 * undoing the escapes, so that an escaped blank cannot split a path.
 */
#include "MountTable.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace quarrow {

namespace {

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

std::string Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands. "\040" becomes
        // 0*64 + 4*8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            out.push_back(
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const auto end = std::min(line.find(' '), line.size());
        if (end > 0) fields.push_back(line.substr(0, end));
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    return fields;
}

dev_t DeviceOf(std::string_view field) {
    const std::string text(field);
    char* end = nullptr;
    const unsigned long major = std::strtoul(text.c_str(), &end, 10);
    // The number ends at the colon, as in "8:1"; without one the device is 0.
    if (*end != ':') return 0;
    return makedev(major, std::strtoul(end + 1, nullptr, 10));
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    // Sorted because the set difference in Refresh needs it; a mere change of order then shows no
    // differing line.
    std::sort(lines.begin(), lines.end());
    return lines;
}

class ThisProcessMounts final : public MountSource {
public:
    std::string Read() override { return MountTable::ReadThisSystem(); }
};

}  // namespace

MountSource& MountSource::ThisProcess() {
    static ThisProcessMounts source;
    return source;
}

std::vector<Mount> MountTable::Parse(std::string_view mountinfo) {
    std::vector<Mount> mounts;
    while (!mountinfo.empty()) {
        const auto end = std::min(mountinfo.find('\n'), mountinfo.size());
        const auto fields = Fields(mountinfo.substr(0, end));
        mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
        // id parent major:minor root mount-point options [optional...] - type source super
        const auto dash =
            std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
        // The optional fields vary in number, so the dash is looked for from the seventh field on,
        // where a mount point named "-" cannot be mistaken for it. It must have the type and the
        // source after it.
        if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3) continue;
        mounts.push_back({Unescape(fields[4]), Unescape(*(dash + 1)), Unescape(*(dash + 2)),
                          DeviceOf(fields[2])});
    }
    return mounts;
}

std::string MountTable::ReadThisSystem() {
    std::string text;
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[16384];
    // The table may come in several pieces. A failing read ends the loop like the end does, and
    // what came before it is returned.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(fd);
    return text;
}

bool MountTable::Refresh(std::vector<Mount>& changed) {
    changed.clear();
    std::string text = source_.Read();
    // Without read_, a first read that came back empty would equal the initial text_ and not be
    // reported.
    if (read_ && text == text_) return false;
    // A line that is in one table and not in the other: a mount came or went
    // there, or was changed (its options, a move).
    const auto before = Lines(text_), now = Lines(text);
    std::vector<std::string_view> lines;
    std::set_symmetric_difference(before.begin(), before.end(), now.begin(), now.end(),
                                  std::back_inserter(lines));
    std::string differ;
    for (const std::string_view line : lines) differ.append(line).push_back('\n');
    // A mount whose options changed appears here twice, from its old line and its new one. The
    // entries come in the order of the sorted lines, not of the table.
    changed = Parse(differ);
    read_ = true;
    // Replaced only now, since the lines compared above are views into both strings.
    text_ = std::move(text);
    mounts_ = Parse(text_);
    return true;
}

}  // namespace quarrow
