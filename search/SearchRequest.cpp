/*
 * Runs one search at a time and replaces it when a newer one arrives. The walk calls GoOn, which
 * pumps the host; a handler there may call Run again, which only stores the fields and sets stop_.
 * The walk then returns and the outer Run's loop starts the stored request.
 */
#include "SearchRequest.h"

#include "SearchFolder.h"

namespace quarrow {

SearchRequest::SearchRequest(FolderEnumeration& fs, SearchHost& host) : fs_(fs), host_(host) {}

void SearchRequest::Run(const SearchFields& fields) {
    if (running_) {
        next_ = fields;
        stop_ = true;
        return;
    }
    running_ = true;
    // Also runs when a walk throws; with running_ left true, later calls to Run would only store
    // their fields.
    struct Finished {
        SearchRequest& request;
        ~Finished() {
            request.running_ = false;
            request.next_.reset();
        }
    } finished{*this};
    SearchFields current = fields;
    for (;;) {
        stop_ = false;
        RunOne(current);
        if (!next_) break;
        current = std::move(*next_);
        next_.reset();
    }
}

void SearchRequest::RunOne(const SearchFields& fields) {
    host_.ListCleared();
    if (!fields.namePart.empty()) {
        fs_.Begin(*this);
        struct Walking {
            FolderEnumeration& fs;
            ~Walking() { fs.End(); }
        } walking{fs_};
        const WalkContext ctx{fs_, host_, *this};
        // "ab" becomes "*ab*". Kept in a member because Waiting shows it too.
        namePattern_ = "*" + fields.namePart + "*";
        SearchFolder(ctx, fields.folder + "/", namePattern_, fields.extension);
    }
    host_.ProgressChanged("");
}

bool SearchRequest::GoOn(std::size_t entries) {
    host_.Pump(entries);
    // Read after the pump, since a handler inside it may have just set stop_.
    return !stop_;
}

// Shown as the progress line shows a folder.
void SearchRequest::Waiting(std::string_view folder) {
    std::string text;
    ProgressText(text, folder, {}, namePattern_, host_.ProgressRoom());
    host_.WalkWaits();
    host_.ProgressChanged(text);
}

void SearchRequest::StopAll() {
    stop_ = true;
    next_.reset();
}

}  // namespace quarrow
