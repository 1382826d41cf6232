// Runs the search core on the real file system without a window: the request
// a change of the name field would make, its results on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "FileSystemEnumeration.h"
#include "SearchRequest.h"

namespace {

using namespace quarrow;

class CollectedResults final : public ResultsList {
public:
    void Add(const std::string& name) override { names_.push_back(name); }
    int Count() const override { return int(names_.size()); }
    std::string Get(int index) const override { return names_.at(std::size_t(index)); }
    void Delete(int index) override { names_.erase(names_.begin() + index); }
    void Clear() override { names_.clear(); }
    const std::vector<std::string>& Names() const { return names_; }

private:
    std::vector<std::string> names_;
};

class ProgressOutput final : public ProgressLine {
public:
    explicit ProgressOutput(bool shown) : shown_(shown) {}
    void SetCaption(const std::string& text) override {
        if (text == text_) return;
        text_ = text;
        if (shown_) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fputc('\n', stderr);
        }
    }

private:
    bool shown_;
    std::string text_;
};

class FixedOption final : public RecursionOption {
public:
    explicit FixedOption(bool on) : on_(on) {}
    bool Checked() const override { return on_; }
    void SetChecked(bool on) override { on_ = on; }

private:
    bool on_;
};

class NoPump final : public EventPump {
public:
    void ProcessMessages() override {}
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

    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    FileSystemEnumeration fs;
    CollectedResults results;
    ProgressOutput line(progress);
    FixedOption recursion(recursive);
    NoPump pump;
    SearchRequest request(fs, results, line, recursion, pump);
    request.Run({fields[0], fields[1], fields[2]});

    for (const auto& name : results.Names()) {
        std::fwrite(name.data(), 1, name.size(), stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
