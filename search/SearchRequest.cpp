#include "SearchRequest.h"

#include "SearchFolder.h"

namespace quarrow {

// A request's walk goes on only while it is the newest one and nothing asked
// every walk to stop.
class SearchRequest::Token final : public CancelToken {
public:
    Token(const SearchRequest& owner, std::uint64_t generation)
        : owner_(owner), generation_(generation) {}
    bool Cancelled() const override {
        return owner_.generation_ != generation_ || generation_ <= owner_.stoppedBelow_;
    }

private:
    const SearchRequest& owner_;
    std::uint64_t generation_;
};

namespace {

class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

}  // namespace

SearchRequest::SearchRequest(FolderEnumeration& fs, ResultsList& results, ProgressLine& progress,
                             RecursionOption& recursion, EventPump& pump)
    : fs_(fs), results_(results), progress_(progress), recursion_(recursion), pump_(pump) {}

void SearchRequest::Run(const SearchFields& fields) {
    const std::uint64_t generation = ++generation_;
    const DepthGuard running(depth_);
    results_.Clear();
    if (!fields.namePart.empty()) {
        const Token token(*this, generation);
        const WalkContext ctx{fs_, results_, progress_, recursion_, pump_, token};
        SearchFolder(ctx, fields.folder + "/", "*" + fields.namePart + "*", fields.extension);
    }
    progress_.SetCaption("");
}

void SearchRequest::KeyDown(int key) {
    if (key == 27) recursion_.SetChecked(false);
}

void SearchRequest::StopAll() {
    stoppedBelow_ = generation_;
}

}  // namespace quarrow
