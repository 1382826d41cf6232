#pragma once

#include <string>

#include "FolderEnumeration.h"
#include "SearchSurface.h"

namespace quarrow {

// Tells a running walk to give up: checked after every pump, since only a pump
// can change it.
class CancelToken {
public:
    virtual ~CancelToken() = default;
    virtual bool Cancelled() const = 0;
};

// Everything the walk touches besides its three strings.
struct WalkContext {
    FolderEnumeration& fs;
    ResultsList& results;
    ProgressLine& progress;
    RecursionOption& recursion;
    EventPump& pump;
    const CancelToken& cancel;
};

// Lists the entries of the folder `prefix` (which ends in "/") whose names
// match namePattern + extSuffix, then, while the recursion option is on,
// walks each subfolder that is neither hidden nor system, depth first.
void SearchFolder(const WalkContext& ctx, const std::string& prefix, const std::string& namePattern,
                  const std::string& extSuffix);

}  // namespace quarrow
