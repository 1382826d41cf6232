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
// closing "/", then at once the name pattern.
inline void ProgressText(std::string& text, std::string_view above, std::string_view name,
                         std::string_view namePattern) {
    text.assign(above).append(name);
    if (text.ends_with('/')) text.pop_back();
    text.append(namePattern);
}

}  // namespace quarrow
