// Runs the search core on the real file system without a window: the request
// a change of the name field would make, its results on standard output as
// the walk finds them; or, with --keys, one such request for each name part
// read from standard input, as keys typed one after another.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DescriptorBudget.h"
#include "FileSystemEnumeration.h"
#include "HelperPool.h"
#include "ReadAhead.h"
#include "SearchRequest.h"
#include "StartFolder.h"
#include "StreamedResults.h"

namespace {

using namespace quarrow;

constexpr char kUsage[] =
    "usage: quarrow-walk [-0] [--no-subfolders] [--progress] [--helpers N] [--read-ahead] "
    "[--keys] FOLDER [NAMEPART] EXTENSION\n";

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
    "                        slow, at most (default 32); 0: the walk reads every\n"
    "                        folder itself, one after another, and waits for each\n"
    "                        however long it takes, for good where one never answers\n"
    "      --read-ahead      helpers read folders ahead from FOLDER on, as on a\n"
    "                        network share, however fast the walk's own reads are\n"
    "      --keys            no NAMEPART: name parts come from standard input, one a\n"
    "                        line (with -0, each ended by a NUL), and each is searched\n"
    "                        in turn, as keys typed into the window; its names are\n"
    "                        ended by an empty line (with -0, a NUL)\n"
    "      --help            show this help and exit\n"
    "      --                take what follows as FOLDER, NAMEPART and EXTENSION\n"
    "\n"
    "Exit status: 0 when the walk ran (with --keys, every walk), 1 when FOLDER is no\n"
    "folder that can be read, folders could not be opened for want of file\n"
    "descriptors, or the output could not be written (with --keys, for any name\n"
    "part: each said on standard error before its names end), 2 for a wrong\n"
    "command line.\n";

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
// does; the tool says why, as find does, waiting no longer for a folder that
// does not answer than the walk would.
bool FolderReadable(const std::string& folder) {
    const FolderLook look = LookAtStartFolder(folder, ReadAheadPolicy{}.unanswered);
    if (look.trouble == FolderTrouble::None) return true;
    std::fprintf(
        stderr, "quarrow-walk: '%s': %s\n", folder.c_str(),
        look.error == ETIMEDOUT ? "its file system does not answer" : std::strerror(look.error));
    return false;
}

struct Options {
    bool keys = false;
    std::vector<std::string> fields;  // FOLDER [NAMEPART] EXTENSION
    StreamedResults::Setup output;
    FileSystemEnumeration::Setup setup;
};

// The exit status, where the program is to end without a walk.
std::optional<int> Parse(int argc, char** argv, Options& options) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !optionsEnd && arg.starts_with("-");
        if (option && arg == "--") {
            optionsEnd = true;
        } else if (option && arg == "--help") {
            return Help();
        } else if (option && (arg == "-0" || arg == "--null")) {
            options.output.separator = '\0';
        } else if (option && arg == "--no-subfolders") {
            options.output.recursive = false;
        } else if (option && arg == "--progress") {
            options.output.progress = true;
        } else if (option && arg == "--read-ahead") {
            options.setup.readAhead.always = true;
        } else if (option && arg == "--keys") {
            options.keys = true;
        } else if (option && arg == "--helpers" && i + 1 < argc) {
            char* end = nullptr;
            const long helpers = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || helpers < 0 || helpers > 1024) return Usage();
            options.setup.readAhead.helpers = int(helpers);
        } else if (option && arg.starts_with("--")) {
            return Usage();
        } else {
            options.fields.push_back(arg);
        }
    }
    if (options.fields.size() != (options.keys ? 2u : 3u)) return Usage();
    return std::nullopt;
}

// One name part answered as a run of its own would answer it: its names,
// then what went wrong, on standard error. False when anything did.
bool Answer(FileSystemEnumeration& fs, SearchRequest& request, StreamedResults& results,
            const SearchFields& fields) {
    const int shortages = fs.Shortages();
    request.Run(fields);
    const bool written = results.Flush();
    if (fs.Shortages() > shortages) {
        std::fprintf(stderr, "quarrow-walk: %d folders could not be opened: %s\n",
                     fs.Shortages() - shortages, std::strerror(EMFILE));
        return false;
    }
    // Asked only now: a folder names came from was read, and on a slow file
    // system one more open of it costs as much as a whole read.
    if (!results.AnyFound() && !FolderReadable(fields.folder)) return false;
    return written;
}

// Each name part is answered in full before the next is read, so that
// whoever types them may wait for each answer.
bool AnswerKeys(FileSystemEnumeration& fs, SearchRequest& request, StreamedResults& results,
                const Options& options) {
    const char separator = options.output.separator;
    bool ok = true;
    char* line = nullptr;
    std::size_t capacity = 0;
    for (ssize_t length; (length = getdelim(&line, &capacity, separator, stdin)) >= 0;) {
        std::string part(line, std::size_t(length));
        if (!part.empty() && part.back() == separator) part.pop_back();
        ok = Answer(fs, request, results, {options.fields[0], part, options.fields[1]}) && ok;
        if (!results.EndAnswer()) {
            ok = false;
            break;
        }
    }
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "quarrow-walk: error reading standard input: %s\n",
                     std::strerror(errno));
        ok = false;
    }
    std::free(line);
    return ok;
}

// A helper may sit in a read of a file system that never answers, which
// keeps the process, and with it every descriptor it has, alive: whoever
// reads the output hears its end now, not when the read ends.
void EndOutput() {
    std::fflush(nullptr);
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (nothing >= 0) {
            dup2(nothing, fd);
        } else {
            close(fd);
        }
    }
    if (nothing >= 0) close(nothing);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto status = Parse(argc, argv, options)) return *status;
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    // Standard input, output and error, the folder being read, and one
    // opened on the way to it: without a toolkit, that is all it needs.
    DescriptorBudget::SetReserve(5);
    FileSystemEnumeration fs(options.setup);
    StreamedResults results(options.output);
    SearchRequest request(fs, results);
    results.StopOnFailure(request);
    const bool ok = options.keys
                        ? AnswerKeys(fs, request, results, options)
                        : Answer(fs, request, results,
                                 {options.fields[0], options.fields[1], options.fields[2]});
    const int status = ok ? 0 : 1;
    EndOutput();
    // Nor does the program wait for such a read at its end.
    if (ReadAhead::ReadsUnderWay() > 0 || HelperPool::TasksUnderWay() > 0) std::_Exit(status);
    return status;
}
