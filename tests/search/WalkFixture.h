#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "FileSystemEnumeration.h"
#include "SearchFolder.h"
#include "TempTree.h"

namespace quarrow::testing {

// A temporary tree and a recording host around a walk over it.
class WalkFixture : public ::testing::Test {
protected:
    // Walks the tree from the folder `relative` ("" for its root).
    std::vector<std::string> Walk(const std::string& namePattern, const std::string& extSuffix = "",
                                  const std::string& relative = "") {
        return WalkWith(fs, Prefix(relative), namePattern, extSuffix);
    }
    std::vector<std::string> WalkWith(FolderEnumeration& enumeration, const std::string& prefix,
                                      const std::string& namePattern,
                                      const std::string& extSuffix = "") {
        // As a request runs it: whatever the walk leaves goes at its end.
        enumeration.Begin(pace);
        struct Ended {
            FolderEnumeration& fs;
            ~Ended() { fs.End(); }
        } ended{enumeration};
        const WalkContext ctx{enumeration, host, pace};
        SearchFolder(ctx, prefix, namePattern, extSuffix);
        return host.names;
    }
    std::string Prefix(const std::string& relative = "") const {
        return relative.empty() ? tree.Root() + "/" : tree.Path(relative) + "/";
    }

    TempTree tree;
    FileSystemEnumeration realFs{SystemFolders()};
    CountingEnumeration fs{realFs};
    RecordingHost host;
    HostPacer pace{host};
};

}  // namespace quarrow::testing
