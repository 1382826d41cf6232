#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "PaceClock.h"
#include "SearchHost.h"

namespace quarrow {

class SearchRequest;

// What quarrow-walk says where standard output cannot take what it writes.
void ReportOutputError(int error);

// quarrow-walk's host: names go to standard output in batches, the first of
// each request at the first pump after it is found, so that
// `quarrow-walk / x '' | head` answers at once, then at pumps at most every
// few milliseconds, when the buffer fills, and before the walk may wait long.
// Nothing is kept after it is written, so memory does not grow with the
// number of matches.
//
// Where standard output is a pipe or a socket, the pumps look now and then
// whether its reader has gone, so that a walk that finds nothing more stops
// then rather than at its next write, which may be minutes away.
class StreamedResults final : public SearchHost {
public:
    struct Setup {
        bool recursive = true;
        bool progress = false;  // each progress text to standard error
        char separator = '\n';
    };

    explicit StreamedResults(const Setup& setup);

    void ListCleared() override;
    void NameFound(std::string_view folder, std::string_view name) override;
    void ProgressChanged(std::string_view text) override;
    void WalkWaits() override { Flush(); }
    bool DescendIntoSubfolders() override { return setup_.recursive; }
    void Pump(std::size_t entries) override;

    // Once the output is lost there is nothing left to walk for: the walk of
    // `request` stops at its next pump.
    void StopOnFailure(SearchRequest& request) { request_ = &request; }
    // Whether the current request has found anything.
    bool AnyFound() const { return found_; }
    // False when standard output could not take everything, now or before;
    // the first failure is reported.
    bool Flush();
    // Ends a request's names with an empty one, and writes them out.
    bool EndAnswer();

private:
    static constexpr std::size_t kBufferBytes = 64 * 1024;

    void Lost(int error);
    bool ReaderGone() const;

    Setup setup_;
    std::string out_;
    std::string text_;
    PaceClock pace_;
    PaceClock look_;  // at the reader of standard output
    bool watchReader_ = false;
    bool failed_ = false;
    bool found_ = false;
    SearchRequest* request_ = nullptr;
};

}  // namespace quarrow
