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

// Lists the subfolders of folders for the folder chooser on helper threads,
// so that the thread that asks never opens, reads or waits for a folder: the
// folders a walk would descend into, in the listing's order, then one by one
// the links a helper found to lead to a folder. Each folder asked for is a
// record (the place's, and one for each step below), held while a request
// asks for it. A read handed over (Handover) that has not answered within a
// while is told as not answering and stops counting against the pool; it
// may still answer later. Asking again for a folder not listed yet joins the
// read under way. A read waits, never fails, while no descriptor is left. A
// folder that may lie on a far file system is read in a reader process, so
// that no thread of this process sits in a call that may never end.
class FolderLister {
public:
    // A name below a folder; a link is followed where a helper found it to
    // lead to a folder.
    struct Step {
        std::string name;
        bool link = false;
    };
    // A place named by the user or the system (its links followed), and the
    // steps down from it.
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
        std::shared_ptr<HelperPool> pool;        // null: HelperPool::OfWindow()
        DescriptorBudget* budget = nullptr;      // null: the process's
        DirectoryReader* reader = nullptr;       // null: the kernel's
        FolderStatus* status = nullptr;          // null: the kernel's
        std::shared_ptr<const WalkMarks> marks;  // null: the mount table's
        // Whether the link `name` in the folder open as `fd` leads to a
        // folder; null: stat follows it.
        std::function<bool(int fd, const std::string& name)> leadsToFolder;
        // How long a read, or a link check, may go without an answer.
        std::chrono::milliseconds answerWithin{std::chrono::seconds(3)};
        std::chrono::milliseconds descriptorRetry{50};  // waiting for one
        // Reads folders that may lie on a far file system in processes of
        // its own (FarReads), where the seams are the kernel's or this is
        // set; empty: the one installed, and none where it is not.
        std::string farReader;
    };

    explicit FolderLister(Setup setup);
    ~FolderLister();  // waits for no read, only for an event being delivered
    FolderLister(const FolderLister&) = delete;
    FolderLister& operator=(const FolderLister&) = delete;

    Request List(const Folder& folder, Listener listener);
    // The listener hears nothing more (one being delivered is waited for); a
    // read no request waits for is not started, or let go.
    void Drop(Request request);
    int ReadsStarted() const;  // for tests

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
