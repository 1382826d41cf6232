// Runs the search core on the real file system without a window: the request
// a change of the name field would make, its results on standard output as
// the walk finds them.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystemEnumeration.h"
#include "SearchRequest.h"

namespace {

using namespace quarrow;

// Names go out in batches: the first at the first pump after it is found, so
// that `quarrow-walk / x '' | head` answers at once, then at pumps at most
// every few milliseconds, or when the buffer fills. Nothing is kept after it
// is written, so memory does not grow with the number of matches.
class StreamedResults final : public SearchHost {
public:
    StreamedResults(bool recursive, bool progress) : recursive_(recursive), progress_(progress) {
        out_.reserve(kBufferBytes);
    }

    void ListCleared() override {}
    void NameFound(std::string_view, std::string_view name) override {
        out_.append(name);
        out_.push_back('\n');
        if (out_.size() >= kBufferBytes) Flush();
    }
    void ProgressChanged(std::string_view text) override {
        if (!progress_ || text == text_) return;
        text_.assign(text);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    bool DescendIntoSubfolders() override { return recursive_; }
    void Pump(std::size_t /*entries*/) override {
        if (out_.empty()) return;
        const auto now = Clock::now();
        if (flushedOnce_ && now - flushed_ < kInterval) return;
        Flush();
        flushed_ = now;
    }

    // False when standard output could not take everything.
    bool Flush() {
        flushedOnce_ = true;
        for (std::size_t at = 0; at < out_.size();) {
            const ssize_t wrote = write(STDOUT_FILENO, out_.data() + at, out_.size() - at);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                failed_ = true;
                break;
            }
            at += std::size_t(wrote);
        }
        out_.clear();
        return !failed_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    static constexpr auto kInterval = std::chrono::milliseconds(10);

    bool recursive_;
    bool progress_;
    std::string out_;
    std::string text_;
    Clock::time_point flushed_{};
    bool flushedOnce_ = false;
    bool failed_ = false;
};

int Usage() {
    std::fputs("usage: quarrow-walk [--no-subfolders] [--progress] FOLDER NAMEPART EXTENSION\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool recursive = true;
    bool progress = false;
    std::vector<std::string> fields;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--no-subfolders") {
            recursive = false;
        } else if (options && arg == "--progress") {
            progress = true;
        } else if (options && arg.starts_with("--")) {
            return Usage();
        } else {
            fields.push_back(arg);
        }
    }
    if (fields.size() != 3) return Usage();
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    FileSystemEnumeration fs;
    StreamedResults results(recursive, progress);
    SearchRequest request(fs, results);
    request.Run({fields[0], fields[1], fields[2]});
    return results.Flush() ? 0 : 1;
}
