#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarrow {

class DescriptorBudget;
class DirectoryReader;
class FolderStatus;
class HelperPool;
struct WalkMarks;

// Lists the subfolders of folders for the folder chooser on helper threads:
// the thread that asks never opens or reads a folder, and never waits for one.
// A listing gives the folders a walk would descend into (neither hidden nor
// system), in the listing's order, then one by one the links in the folder
// that a helper found to lead to a folder.
//
// Each folder asked for is a record: the place's, and below it one for each
// step, held while a request asks for it. A read is handed to a helper
// (Handover); one that has not answered within a while is reported as not
// answering, and stops counting against the helper pool's bound; it may
// still answer later. Asking again for a folder whose listing has not come
// yet joins the read under way instead of starting another. A read waits,
// never fails, while the descriptor budget has nothing left.
class FolderLister {
public:
    // One name below a folder, opened without following a link, unless it is
    // a link a helper found to lead to a folder: then that link is followed.
    struct Step {
        std::string name;
        bool link = false;
    };
    // A place named by the user or the system (its links are followed), and
    // the steps from it down to the folder.
    struct Folder {
        std::string start;
        std::vector<Step> below;
    };
    struct Event {
        enum class Kind {
            NotAnswering,  // no answer within the set while
            Listed,        // names: the subfolders, in the listing's order
            Link,          // names: one link that leads to a folder
            Finished,      // every link was checked: nothing more comes
            Failed,        // the folder could not be opened or read: nothing more comes
        };
        Kind kind;
        std::vector<std::string> names;
    };
    // Called on a helper thread, on the pool's watching thread, or (for a
    // read already known not to answer) inside List; never for a request
    // after Drop returned, so it must not drop its own. A request hears
    // NotAnswering at any time before Listed or Failed, in any order with them.
    using Listener = std::function<void(Event)>;
    using Request = std::uint64_t;

    struct Setup {
        std::shared_ptr<HelperPool> pool;    // null: HelperPool::OfWindow()
        DescriptorBudget* budget = nullptr;  // null: the process's
        DirectoryReader* reader = nullptr;   // null: the kernel's
        FolderStatus* status = nullptr;      // null: the kernel's
        // The system folders and mount points; null: as the mount table has
        // them (MountMarks), read again at each read.
        std::shared_ptr<const WalkMarks> marks;
        // Whether the link `name` in the folder open as `fd` leads to a
        // folder; null: stat follows it.
        std::function<bool(int fd, const std::string& name)> leadsToFolder;
        // How long a read may go without an answer before it is reported and
        // given up waiting for; a link check, before it is given up.
        std::chrono::milliseconds answerWithin{std::chrono::seconds(3)};
        // How often a read waiting for a descriptor looks again.
        std::chrono::milliseconds descriptorRetry{50};
    };

    explicit FolderLister(Setup setup);
    // Drops every request; waits for no read, only for an event being delivered.
    ~FolderLister();
    FolderLister(const FolderLister&) = delete;
    FolderLister& operator=(const FolderLister&) = delete;

    Request List(const Folder& folder, Listener listener);
    // The request's listener hears nothing more; one being delivered at this
    // moment is waited for. A read that no request waits for any more is not
    // started, or, under way, let go.
    void Drop(Request request);

    // Reads begun so far, for tests.
    int ReadsStarted() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
