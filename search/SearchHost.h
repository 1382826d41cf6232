#pragma once

#include <cstddef>
#include <string_view>

#include "ByteBlocks.h"

namespace quarrow {

// The one port between a search and whatever shows it (the window, the
// headless tool, a test). The host hears what the walk reports and answers
// what the walk asks. Names and texts are raw bytes (UTF-8 as a rule);
// turning them into display text is the host's business.
class SearchHost {
public:
    virtual ~SearchHost() = default;

    // The results list is to be emptied: a new request begins.
    virtual void ListCleared() = 0;
    // A match: its bare name and the folder (ending in "/") that holds it.
    // May throw when the list can take no more.
    virtual void NameFound(std::string_view folder, std::string_view name) = 0;
    // The same for a name whose bytes the enumeration keeps anyway, in the
    // block `kept` names: a host that keeps names may hold on to that block
    // and point there rather than copy the name (one block serves many
    // names). A block holds names of one folder only, as long as anyone
    // holds it. Any other host hears it as NameFound.
    virtual void KeptNameFound(std::string_view folder, std::string_view name,
                               const KeptPiece& /*kept*/) {
        NameFound(folder, name);
    }
    // The progress line's new text; "" when the request ends.
    virtual void ProgressChanged(std::string_view text) = 0;
    // At most how many bytes of a progress text can be seen: a longer one
    // comes cut there, between characters.
    virtual std::size_t ProgressRoom() { return std::string_view::npos; }
    // The walk may wait a long time now, for a folder that may never answer:
    // whatever the host holds back of what was found is to be shown now. The
    // progress line's text naming that folder follows.
    virtual void WalkWaits() {}

    // Whether to descend into subfolders: the option is read live, once per folder.
    virtual bool DescendIntoSubfolders() = 0;
    // Called after every entry (`entries` is 1), every kPacedEntries entries
    // while a large folder is read, and with 0 again and again while the walk
    // waits for a folder that is being read; must stay cheap, since a walk of
    // a million entries calls it a million times. Any handler may run inside
    // it, including one that starts a newer request.
    virtual void Pump(std::size_t entries) = 0;
};

}  // namespace quarrow
