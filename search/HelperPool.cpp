#include "HelperPool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quarrow {

namespace {

std::atomic<int> tasksUnderWay{0};

long long SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct HelperPool::State {
    explicit State(const Setup& s) : setup(s) {}
    // The last reference may be a helper's own, on its way out.
    ~State() {
        for (auto& [id, thread] : own) thread.detach();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Helpers that left their loop have only their thread's end before them:
    // waited for, or let end alone where a caller must not wait on a helper
    // that may run at a lower priority.
    void LetLeftGo(bool wait) {
        for (const std::thread::id id : left) {
            const auto it = own.find(id);
            if (wait) {
                it->second.join();
            } else {
                it->second.detach();
            }
            own.erase(it);
        }
        left.clear();
    }

    // Helpers that count against the bound.
    int Counted() const { return threads - abandonedRunning; }
    bool MayStart() const { return !quit && Counted() < setup.most; }

    // Starts a helper where queued tasks outnumber idle helpers; false when
    // none could be started and none runs to take them.
    bool StartWhereNeeded(const std::shared_ptr<State>& self);

    // Handed-over work the pool's own thread gives up on after a while.
    struct Watched {
        std::weak_ptr<Handover> handover;
        long long patience;
        std::function<void()> unanswered;
    };
    void Watch(const std::shared_ptr<State>& self, Watched watched);
    void WatchLoop();

    const Setup setup;
    std::mutex mutex;
    std::condition_variable work;
    std::vector<Watched> watched;
    std::condition_variable watchWake;
    bool watching = false;
    std::deque<std::pair<Ticket, Task>> queue;
    std::map<Ticket, bool> running;  // abandoned or not
    Ticket lastTicket = 0;
    int threads = 0;
    int idle = 0;
    int abandonedRunning = 0;
    int started = 0;
    bool quit = false;
    std::map<std::thread::id, std::thread> own;
    std::vector<std::thread::id> left;
    std::condition_variable gone;
};

namespace {

void GiveWay(int nice) {
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    setpriority(PRIO_PROCESS, id_t(gettid()), nice);
}

// `state` is the thread's own reference: what it works with lives as long as it runs.
void HelperLoop(const std::shared_ptr<HelperPool::State>& state) {
    auto& s = *state;
    GiveWay(s.setup.nice);
    std::unique_lock lock(s.mutex);
    for (;;) {
        while (s.queue.empty() && !s.quit) {
            ++s.idle;
            const bool woken = s.work.wait_for(lock, s.setup.idle) == std::cv_status::no_timeout;
            --s.idle;
            if (!woken && s.queue.empty()) break;
        }
        if (s.queue.empty() || s.quit) break;
        auto [ticket, task] = std::move(s.queue.front());
        s.queue.pop_front();
        s.running[ticket] = false;
        lock.unlock();
        tasksUnderWay.fetch_add(1, std::memory_order_relaxed);
        task();
        task = nullptr;  // what it holds goes before the count says it is done
        tasksUnderWay.fetch_sub(1, std::memory_order_release);
        lock.lock();
        const auto it = s.running.find(ticket);
        if (it->second) --s.abandonedRunning;
        s.running.erase(it);
        // A helper put in the place of this one while it was stuck does the
        // work now.
        if (s.Counted() > s.setup.most) break;
    }
    --s.threads;
    s.left.push_back(std::this_thread::get_id());
    s.gone.notify_all();
}

}  // namespace

bool HelperPool::State::StartWhereNeeded(const std::shared_ptr<State>& self) {
    LetLeftGo(false);
    if (int(queue.size()) <= idle || !MayStart()) return threads > 0 || queue.empty();
    try {
        // It waits for the lock held here before it looks at `own`.
        std::thread helper(HelperLoop, self);
        own.emplace(helper.get_id(), std::move(helper));
    } catch (const std::system_error&) {
        return threads > 0;
    }
    ++threads;
    ++started;
    return true;
}

void HelperPool::State::Watch(const std::shared_ptr<State>& self, Watched one) {
    const std::lock_guard lock(mutex);
    watched.push_back(std::move(one));
    watchWake.notify_all();
    if (watching || quit) return;
    try {
        std::thread([self] { self->WatchLoop(); }).detach();
        watching = true;
    } catch (const std::system_error&) {
        // Nothing watches: the work is waited for as long as it takes.
    }
}

void HelperPool::State::WatchLoop() {
    std::unique_lock lock(mutex);
    while (!quit) {
        const long long now = SteadyNow();
        long long next = LLONG_MAX;
        std::vector<std::pair<std::shared_ptr<Handover>, std::function<void()>>> due;
        for (auto it = watched.begin(); it != watched.end();) {
            auto handover = it->handover.lock();
            if (!handover || handover->Ended() || handover->GivenUp()) {
                it = watched.erase(it);
            } else if (handover->Unanswered(now, it->patience)) {
                due.emplace_back(std::move(handover), std::move(it->unanswered));
                it = watched.erase(it);
            } else {
                next = std::min(next, handover->DueAt(it->patience));
                ++it;
            }
        }
        if (!due.empty()) {
            lock.unlock();
            for (auto& [handover, unanswered] : due) {
                handover->GiveUp();
                if (unanswered) unanswered();
            }
            lock.lock();
        } else if (next == LLONG_MAX) {
            watchWake.wait(lock);
        } else {
            watchWake.wait_for(lock, std::chrono::nanoseconds(next - now));
        }
    }
    watching = false;
}

HelperPool::HelperPool(const Setup& setup) : state_(std::make_shared<State>(setup)) {}

HelperPool::~HelperPool() {
    std::vector<State::Watched> watched;
    const std::lock_guard lock(state_->mutex);
    state_->quit = true;
    state_->queue.clear();
    state_->work.notify_all();
    // Nothing is given up from now on, and what the watches hold goes.
    watched.swap(state_->watched);
    state_->watchWake.notify_all();
}

std::shared_ptr<HelperPool> HelperPool::OfWindow() {
    static const auto pool = std::make_shared<HelperPool>(Setup{32, 10, std::chrono::seconds(5)});
    return pool;
}

HelperPool::Ticket HelperPool::Post(Task task) {
    auto& s = *state_;
    const std::lock_guard lock(s.mutex);
    const Ticket ticket = ++s.lastTicket;
    s.queue.emplace_back(ticket, std::move(task));
    if (!s.StartWhereNeeded(state_)) {
        s.queue.pop_back();
        return 0;
    }
    s.work.notify_one();
    return ticket;
}

void HelperPool::Abandon(Ticket ticket) {
    Abandon(state_, ticket);
}

void HelperPool::Abandon(const std::shared_ptr<State>& state, Ticket ticket) {
    auto& s = *state;
    const std::lock_guard lock(s.mutex);
    const auto it = s.running.find(ticket);
    if (it == s.running.end() || it->second) return;
    it->second = true;
    ++s.abandonedRunning;
    s.StartWhereNeeded(state);
}

void HelperPool::AwaitIdleGone(std::chrono::milliseconds most) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.gone.wait_for(lock, most, [&s] { return s.queue.empty() && s.Counted() == 0; });
    s.LetLeftGo(true);
}

int HelperPool::Most() const {
    return state_->setup.most;
}

int HelperPool::Threads() const {
    const std::lock_guard lock(state_->mutex);
    return state_->threads;
}

int HelperPool::Started() const {
    const std::lock_guard lock(state_->mutex);
    return state_->started;
}

int HelperPool::TasksUnderWay() {
    return tasksUnderWay.load(std::memory_order_acquire);
}

std::shared_ptr<Handover> Handover::Start(HelperPool& pool, Work work) {
    auto handover = std::make_shared<Handover>();
    handover->pool_ = pool.state_;
    const HelperPool::Ticket ticket =
        pool.Post([handover, work = std::move(work)] { handover->Run(work); });
    if (ticket == 0) return nullptr;
    std::unique_lock lock(handover->mutex_);
    handover->ticket_ = ticket;
    // Given up on before it had its ticket, by a watch it began at once.
    const bool givenUp = handover->GivenUp();
    lock.unlock();
    if (givenUp) HelperPool::Abandon(handover->pool_, ticket);
    return handover;
}

void Handover::Watch(std::chrono::milliseconds patience, std::function<void()> unanswered) {
    const long long wait = std::chrono::nanoseconds(patience).count();
    {
        const std::lock_guard lock(pool_->mutex);
        Unanswered(SteadyNow(), wait);
    }
    watched_ = true;
    pool_->Watch(pool_, {weak_from_this(), wait, std::move(unanswered)});
}

void Handover::Run(const Work& work) {
    std::exception_ptr failure;
    try {
        work(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
        done_ = true;
        ended_.notify_all();
    }
    // Whatever its watch holds goes now, not at the watch's next look.
    if (watched_.load()) {
        const std::lock_guard lock(pool_->mutex);
        pool_->watchWake.notify_all();
    }
}

bool Handover::Ended() const {
    const std::lock_guard lock(mutex_);
    return done_;
}

bool Handover::WaitFor(std::chrono::nanoseconds most) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, most, [this] { return done_; });
}

void Handover::RethrowFailure() {
    std::unique_lock lock(mutex_);
    // It goes over to this thread whole: the helper keeps no hold on it that
    // it could let go of while it is being handled here.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

bool Handover::Unanswered(long long now, long long patience) {
    const unsigned answers = answers_.load(std::memory_order_relaxed);
    if (since_ < 0 || answers != seen_) {
        seen_ = answers;
        since_ = now;
        return false;
    }
    return now - since_ > patience;
}

void Handover::GiveUp() {
    if (givenUp_.exchange(true)) return;
    std::unique_lock lock(mutex_);
    const HelperPool::Ticket ticket = ticket_;
    lock.unlock();
    if (ticket != 0) HelperPool::Abandon(pool_, ticket);
}

}  // namespace quarrow
