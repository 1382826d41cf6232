#pragma once

#include <cstdint>
#include <string>

#include "FolderEnumeration.h"
#include "SearchSurface.h"

namespace quarrow {

// The three fields, as raw text, at the moment the name field changed.
struct SearchFields {
    std::string folder;
    std::string namePart;
    std::string extension;
};

// Turns a change of the name field into a walk, and Escape into switching
// descent off. A newer request started from inside a running one (through the
// pump) makes every older walk stop when control returns to it.
class SearchRequest {
public:
    SearchRequest(FolderEnumeration& fs, ResultsList& results, ProgressLine& progress,
                  RecursionOption& recursion, EventPump& pump);

    // The name field changed: empty the list, walk, empty the progress line.
    void Run(const SearchFields& fields);
    // A key went down in the name field (or the window itself); 27 is Escape.
    void KeyDown(int key);
    // Asks every running walk to return at its next pump (the window is closing).
    void StopAll();
    bool Running() const { return depth_ > 0; }

private:
    class Token;

    FolderEnumeration& fs_;
    ResultsList& results_;
    ProgressLine& progress_;
    RecursionOption& recursion_;
    EventPump& pump_;
    std::uint64_t generation_ = 0;
    std::uint64_t stoppedBelow_ = 0;  // requests up to this generation are cancelled
    int depth_ = 0;
};

}  // namespace quarrow
