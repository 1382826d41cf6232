#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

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
    friend class Handover;
    static void Abandon(const std::shared_ptr<State>& state, Ticket ticket);

    std::shared_ptr<State> state_;
};

// Work handed to a helper and its end handed back: the one way this program
// runs what may not answer (a folder read, a look at the desktop's
// configuration, the settings file) off the thread that needs it. The work
// tells each answer it gets (Answered); whoever waits for it gives up on it
// once it has gone without one for a while (GiveUp), and goes on: the work
// then no longer counts against its pool, which may start a helper in its
// place, and Wanted() tells it that it may stop. Given up or not, it runs to
// its end some time, alone.
class Handover : public std::enable_shared_from_this<Handover> {
public:
    using Work = std::function<void(Handover&)>;

    // Runs `work` on a helper of `pool`; null where no helper can be had.
    static std::shared_ptr<Handover> Start(HelperPool& pool, Work work);
    // From now on it is watched from the pool's own thread: once it has gone
    // for `patience` without an answer it is given up, and `unanswered` runs
    // there.
    void Watch(std::chrono::milliseconds patience, std::function<void()> unanswered);

    // On the helper.
    bool Wanted() const { return !givenUp_.load(std::memory_order_relaxed); }
    void Answered() { answers_.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<unsigned>& Answers() { return answers_; }

    // For whoever waits.
    bool Ended() const;
    // Waits at most `most` for the end; true once it ended.
    bool WaitFor(std::chrono::nanoseconds most);
    // Throws what the work threw, once it ended.
    void RethrowFailure();
    // Whether it went without an answer for `patience` up to `now`, by one
    // steady clock in nanoseconds, as the answers seen at earlier calls
    // tell; the first call starts the while. Calls come from one thread at
    // a time.
    bool Unanswered(long long now, long long patience);
    // When it counts as unanswered, unless an answer comes before.
    long long DueAt(long long patience) const { return since_ + patience; }
    void GiveUp();
    bool GivenUp() const { return givenUp_.load(std::memory_order_relaxed); }

private:
    void Run(const Work& work);

    std::shared_ptr<HelperPool::State> pool_;
    HelperPool::Ticket ticket_ = 0;
    std::atomic<unsigned> answers_{0};
    std::atomic<bool> givenUp_{false};
    std::atomic<bool> watched_{false};
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::exception_ptr failure_;
    unsigned seen_ = 0;
    long long since_ = -1;
};

}  // namespace quarrow
