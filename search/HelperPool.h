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

// Threads for work that may not answer, and nothing else. At most `most`
// count against the bound; a task abandoned by its owner (stuck in a read
// that nothing can end) stops counting, so that a fresh helper may take its
// place. A helper idle for `idle` ends. They run as batch work at the
// niceness `nice`, so that the thread that posts (the window's) still gets a
// processor soon. The pool's state outlives the object: a stuck helper keeps
// it alive, and nothing ever waits for a helper.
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

    // The window's program's, shared by the walk and the chooser.
    static std::shared_ptr<HelperPool> OfWindow();

    // Runs `task` on a helper, in the order posted; 0 where none can start.
    Ticket Post(Task task);
    // The task will not return soon: it stops counting against the bound.
    void Abandon(Ticket ticket);

    // For a pool whose helpers end with their work: waits, `most` at the
    // longest, until every helper not given up on has ended, what the
    // toolkit keeps for its thread gone with it, so that the program's own
    // end does not take the toolkit down under a helper's.
    void AwaitIdleGone(std::chrono::milliseconds most);

    int Most() const;
    int Threads() const;  // alive now
    int Started() const;
    // Tasks under way in the process, stuck ones included: a program about
    // to end does not wait for them (its exit handlers might).
    static int TasksUnderWay();

    struct State;

private:
    friend class Handover;
    static void Abandon(const std::shared_ptr<State>& state, Ticket ticket);

    std::shared_ptr<State> state_;
};

// Work handed to a helper and its end handed back: the one way this program
// runs what may not answer (a folder read, the desktop's configuration, the
// settings file) off the thread that needs it. The work tells each answer it
// gets; whoever waits gives up on it once it went without one for a while,
// and goes on: it no longer counts against its pool, and Wanted() tells it
// that it may stop. It runs to its end some time, alone.
class Handover : public std::enable_shared_from_this<Handover> {
public:
    using Work = std::function<void(Handover&)>;

    // Null where no helper can be had.
    static std::shared_ptr<Handover> Start(HelperPool& pool, Work work);
    // Watched from the pool's own thread from now on: gone for `patience`
    // without an answer, it is given up, and `unanswered` runs there.
    void Watch(std::chrono::milliseconds patience, std::function<void()> unanswered);

    bool Wanted() const { return !givenUp_.load(std::memory_order_relaxed); }
    void Answered() { answers_.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<unsigned>& Answers() { return answers_; }

    bool Ended() const;
    bool WaitFor(std::chrono::nanoseconds most);  // true once it ended
    void RethrowFailure();                        // what the work threw
    // Whether it went without an answer for `patience` up to `now` (one
    // steady clock's nanoseconds), as the answers seen at earlier calls tell;
    // the first call starts the while. One caller at a time.
    bool Unanswered(long long now, long long patience);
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
