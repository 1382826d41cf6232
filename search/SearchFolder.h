#pragma once

#include <string>
#include <string_view>

#include "FolderEnumeration.h"
#include "SearchHost.h"
#include "WalkPacer.h"

namespace quarrow {

// Everything a walk touches besides its three strings. The walk tells `pace`
// of every entry it has passed, and gives up as soon as it says no (a newer
// request came, or the window is closing).
struct WalkContext {
    FolderEnumeration& fs;
    SearchHost& host;
    WalkPacer& pace;
};

// Lists the entries of the folder `prefix` (which ends in "/") whose names
// match namePattern + extSuffix, then, while the recursion option is on,
// walks each subfolder that is neither hidden nor system, depth first. The
// walk keeps its own stack of folders, so no depth of tree can exhaust the
// program's stack.
void SearchFolder(const WalkContext& ctx, const std::string& prefix, const std::string& namePattern,
                  const std::string& extSuffix);

// The progress line's text for the folder `name` in `above` (a path ending in
// "/"; `name` may be empty for that folder itself): its path without the
// closing "/", then at once the name pattern. Of a longer text only its first
// `room` bytes, cut between characters: a deep tree's path runs to tens of
// kilobytes, of which a line shows only the start.
inline void ProgressText(std::string& text, std::string_view above, std::string_view name,
                         std::string_view namePattern, std::size_t room = std::string_view::npos) {
    if (name.empty() && above.ends_with('/')) above.remove_suffix(1);
    text.clear();
    for (const std::string_view piece : {above, name, namePattern}) {
        if (piece.size() <= room - text.size()) {
            text.append(piece);
            continue;
        }
        std::size_t fits = room - text.size();
        const auto continues = [](char byte) {
            return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
        };
        for (int i = 0; i < 3 && fits > 0 && continues(piece[fits]); ++i) --fits;
        text.append(piece.substr(0, fits));
        return;
    }
}

}  // namespace quarrow
