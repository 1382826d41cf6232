#include "HelperPool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quarrow {

namespace {

std::atomic<int> tasksUnderWay{0};

}  // namespace

struct HelperPool::State {
    explicit State(const Setup& s) : setup(s) {}

    // Helpers that count against the bound.
    int Counted() const { return threads - abandonedRunning; }
    bool MayStart() const { return !quit && Counted() < setup.most; }

    // Starts a helper where queued tasks outnumber idle helpers; false when
    // none could be started and none runs to take them.
    bool StartWhereNeeded(const std::shared_ptr<State>& self);

    const Setup setup;
    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::pair<Ticket, Task>> queue;
    std::map<Ticket, bool> running;  // abandoned or not
    Ticket lastTicket = 0;
    int threads = 0;
    int idle = 0;
    int abandonedRunning = 0;
    int started = 0;
    bool quit = false;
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
}

}  // namespace

bool HelperPool::State::StartWhereNeeded(const std::shared_ptr<State>& self) {
    if (int(queue.size()) <= idle || !MayStart()) return threads > 0 || queue.empty();
    try {
        std::thread(HelperLoop, self).detach();
    } catch (const std::system_error&) {
        return threads > 0;
    }
    ++threads;
    ++started;
    return true;
}

HelperPool::HelperPool(const Setup& setup) : state_(std::make_shared<State>(setup)) {}

HelperPool::~HelperPool() {
    const std::lock_guard lock(state_->mutex);
    state_->quit = true;
    state_->queue.clear();
    state_->work.notify_all();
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
    auto& s = *state_;
    const std::lock_guard lock(s.mutex);
    const auto it = s.running.find(ticket);
    if (it == s.running.end() || it->second) return;
    it->second = true;
    ++s.abandonedRunning;
    s.StartWhereNeeded(state_);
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

}  // namespace quarrow
