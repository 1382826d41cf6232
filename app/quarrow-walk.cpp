// Runs the search core on the real file system without a window: the request
// a change of the name field would make, its results on standard output as
// the walk finds them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DescriptorBudget.h"
#include "FileSystemEnumeration.h"
#include "PaceClock.h"
#include "SearchRequest.h"

namespace {

using namespace quarrow;

void ReportOutputError(int error) {
    std::fprintf(stderr, "quarrow-walk: error writing to standard output: %s\n",
                 std::strerror(error));
}

constexpr char kUsage[] =
    "usage: quarrow-walk [-0] [--no-subfolders] [--progress] [--helpers N] FOLDER NAMEPART "
    "EXTENSION\n";

constexpr char kHelp[] =
    "Lists the entries under FOLDER whose names contain NAMEPART and end with\n"
    "EXTENSION, as the window lists them: bare names, in the order found, each\n"
    "written as soon as it is found.\n"
    "\n"
    "  -0, --null            end each name with a NUL character instead of a newline,\n"
    "                        so that names holding a newline stay whole\n"
    "      --no-subfolders   search FOLDER alone\n"
    "      --progress        write each progress text to standard error\n"
    "      --helpers N       threads that read folders ahead once reads turn out\n"
    "                        slow, at most (default 32; 0: read one after another)\n"
    "      --help            show this help and exit\n"
    "      --                take what follows as FOLDER, NAMEPART and EXTENSION\n"
    "\n"
    "Exit status: 0 when the walk ran, 1 when FOLDER is no folder that can be\n"
    "read, folders could not be opened for want of file descriptors or the\n"
    "output could not be written, 2 for a wrong command line.\n";

// Names go out in batches: the first at the first pump after it is found, so
// that `quarrow-walk / x '' | head` answers at once, then at pumps at most
// every few milliseconds, or when the buffer fills. Nothing is kept after it
// is written, so memory does not grow with the number of matches.
class StreamedResults final : public SearchHost {
public:
    StreamedResults(bool recursive, bool progress, char separator)
        : recursive_(recursive), progress_(progress), separator_(separator) {
        out_.reserve(kBufferBytes);
    }

    void ListCleared() override {}
    void NameFound(std::string_view, std::string_view name) override {
        found_ = true;
        out_.append(name);
        out_.push_back(separator_);
        if (out_.size() >= kBufferBytes) Flush();
    }
    void ProgressChanged(std::string_view text) override {
        if (!progress_ || text == text_) return;
        text_.assign(text);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    bool DescendIntoSubfolders() override { return recursive_; }
    // Once the output is lost there is nothing left to walk for: the walk of
    // `request` stops at its next pump.
    void StopOnFailure(SearchRequest& request) { request_ = &request; }
    void Pump(std::size_t entries) override {
        if (out_.empty() || !pace_.Due(entries)) return;
        Flush();
        pace_.Done();
    }

    bool AnyFound() const { return found_; }

    // False when standard output could not take everything; the first
    // failure is reported.
    bool Flush() {
        for (std::size_t at = 0; at < out_.size() && !failed_;) {
            const ssize_t wrote = write(STDOUT_FILENO, out_.data() + at, out_.size() - at);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                failed_ = true;
                ReportOutputError(wrote < 0 ? errno : EIO);
                if (request_) request_->StopAll();
                break;
            }
            at += std::size_t(wrote);
        }
        out_.clear();
        return !failed_;
    }

private:
    static constexpr std::size_t kBufferBytes = 64 * 1024;

    bool recursive_;
    bool progress_;
    char separator_;
    std::string out_;
    std::string text_;
    PaceClock pace_{std::chrono::milliseconds(10), 64};
    bool failed_ = false;
    bool found_ = false;
    SearchRequest* request_ = nullptr;
};

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    if (std::fflush(stdout) == 0) return 0;
    ReportOutputError(errno);
    return 1;
}

// The search itself finds nothing in a folder it cannot read, as the window
// does; the tool says why, as find does. The folder is opened as the walk
// opens it, with a slash behind, so that an empty FOLDER is the root.
bool FolderReadable(const std::string& folder) {
    const int fd = open((folder + "/").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    std::fprintf(stderr, "quarrow-walk: '%s': %s\n", folder.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool recursive = true;
    bool progress = false;
    char separator = '\n';
    FileSystemEnumeration::Setup setup;
    std::vector<std::string> fields;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--help") {
            return Help();
        } else if (options && (arg == "-0" || arg == "--null")) {
            separator = '\0';
        } else if (options && arg == "--no-subfolders") {
            recursive = false;
        } else if (options && arg == "--progress") {
            progress = true;
        } else if (options && arg == "--helpers" && i + 1 < argc) {
            char* end = nullptr;
            const long helpers = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || helpers < 0 || helpers > 1024) return Usage();
            setup.readAhead.helpers = int(helpers);
        } else if (options && arg.starts_with("--")) {
            return Usage();
        } else {
            fields.push_back(arg);
        }
    }
    if (fields.size() != 3) return Usage();
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    // Standard input, output and error, the folder being read, and one
    // opened on the way to it: without a toolkit, that is all it needs.
    DescriptorBudget::SetReserve(5);
    FileSystemEnumeration fs(setup);
    StreamedResults results(recursive, progress, separator);
    SearchRequest request(fs, results);
    results.StopOnFailure(request);
    request.Run({fields[0], fields[1], fields[2]});
    const bool written = results.Flush();
    if (fs.Shortages() > 0) {
        std::fprintf(stderr, "quarrow-walk: %d folders could not be opened: %s\n", fs.Shortages(),
                     std::strerror(EMFILE));
        return 1;
    }
    // Asked only now: a folder names came from was read, and on a slow file
    // system one more open of it costs as much as a whole read.
    if (!results.AnyFound() && !FolderReadable(fields[0])) return 1;
    return written ? 0 : 1;
}
