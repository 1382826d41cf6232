#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quarrow {

// The threads that read folders for the walk and the folder chooser, and do
// nothing else. At most `most` of them count against the bound at a time. A
// task abandoned by its owner (stuck in a read of a file system that does not
// answer, which nothing can end) stops counting, so that a fresh helper may
// take its place: the process then has at most `most` helpers plus one per
// abandoned task. A helper that finds nothing to do for `idle` ends.
//
// Helpers mostly wait for disks. When many have records to work on at once,
// the thread that posts (the window's) must still get a processor soon: they
// run as batch work, at the niceness `nice`, and yield to it.
//
// The pool's state outlives the object: a helper stuck in the kernel keeps it
// alive, and nothing ever waits for a helper.
class HelperPool {
public:
    struct Setup {
        int most = 32;
        int nice = 5;
        std::chrono::milliseconds idle{std::chrono::seconds(5)};
    };
    using Task = std::function<void()>;
    using Ticket = std::uint64_t;

    explicit HelperPool(const Setup& setup);
    ~HelperPool();
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    // The pool of the window's program, shared by the walk and the chooser:
    // helpers that give way to the window's thread more than the tool's do.
    static std::shared_ptr<HelperPool> OfWindow();

    // Runs `task` on a helper, in the order posted, as soon as one is free.
    // The ticket names the task for Abandon.
    Ticket Post(Task task);
    // The task will not return soon: it stops counting against the bound.
    // Nothing happens to a task that has already returned.
    void Abandon(Ticket ticket);

    int Most() const;
    // Helpers alive now, and started so far.
    int Threads() const;
    int Started() const;

    // Tasks under way in the whole process, stuck ones included: a program
    // about to end does not wait for them (its exit handlers might).
    static int TasksUnderWay();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quarrow
