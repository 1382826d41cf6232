#pragma once

#include <optional>
#include <string>

#include "FolderEnumeration.h"
#include "SearchHost.h"
#include "WalkPacer.h"

namespace quarrow {

// The three fields, as raw text, at the moment the name field changed.
struct SearchFields {
    std::string folder;
    std::string namePart;
    std::string extension;
};

// Turns a change of the name field into a walk. A change that arrives while a
// walk runs (through the pump) does not start a walk inside it: it stops the
// running walk, and the newest request runs once that has returned, so the
// stack stays the same however long the user types. The request is its
// walk's pacer: the one place that decides whether the walk goes on.
class SearchRequest final : private WalkPacer {
public:
    SearchRequest(FolderEnumeration& fs, SearchHost& host);

    // The name field changed: empty the list, walk, empty the progress line.
    void Run(const SearchFields& fields);
    // Asks the running walk to return at its next pump, and drops any request
    // waiting behind it (the window is closing).
    void StopAll();
    bool Running() const { return running_; }

private:
    void RunOne(const SearchFields& fields);
    bool GoOn(std::size_t entries) override;
    void Waiting(std::string_view folder) override;

    FolderEnumeration& fs_;
    SearchHost& host_;
    std::optional<SearchFields> next_;
    std::string namePattern_;  // of the walk under way
    bool running_ = false;
    bool stop_ = false;
};

}  // namespace quarrow
