#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "FileSystemEnumeration.h"
#include "SearchFolder.h"
#include "TempTree.h"

namespace quarrow::testing {

// A temporary tree and the fakes of the window around a walk over it.
class WalkFixture : public ::testing::Test {
protected:
    // Walks the tree from the folder `relative` ("" for its root).
    std::vector<std::string> Walk(const std::string& namePattern, const std::string& extSuffix = "",
                                  const std::string& relative = "") {
        const WalkContext ctx{fs, results, progress, recursion, pump, notCancelled};
        SearchFolder(ctx, Prefix(relative), namePattern, extSuffix);
        return results.names;
    }
    std::string Prefix(const std::string& relative = "") const {
        return relative.empty() ? tree.Root() + "/" : tree.Path(relative) + "/";
    }

    TempTree tree;
    FileSystemEnumeration realFs{SystemFolders()};
    CountingEnumeration fs{realFs};
    VectorResults results;
    RecordedProgress progress;
    Switch recursion;
    ScriptedPump pump;
    NeverCancelled notCancelled;
};

}  // namespace quarrow::testing
