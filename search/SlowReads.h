#pragma once

namespace quarrow {

// Tells when the walk's own folder reads wait for a disk, so that helpers
// take over: a cold disk, not a busy machine.
//
// Only the time the walk's thread spends inside opening and reading folders
// counts. Most of the time that is all it looks at, with two readings of a
// clock a call. Once the calls of a stretch took long (a slow one, or much
// time in all), the next ones are watched closely, as are a walk's first
// calls: a call counts as a wait when the thread slept inside it. A thread
// put aside by the scheduler did not sleep, and the thread's sleeps elsewhere
// (the window's toolkit waits for its own helpers) fall outside every call.
// Waits in a quarter of a stretch's watched calls, or one open that slept for
// very long, and reads are slow at once.
class SlowReads {
public:
    // What it asks of the walk's thread: a steady time in nanoseconds, and
    // how many times the thread has slept so far (voluntary switches).
    class ThreadClock {
    public:
        virtual ~ThreadClock() = default;
        virtual long long Now() = 0;
        virtual long Sleeps() = 0;

        static ThreadClock& Kernel();
    };
    enum class Call { Open, Read };
    // One call under way.
    struct Mark {
        long long at = 0;
        long sleeps = -1;  // not watched: -1
    };

    // A warm open or read takes a few microseconds and never sleeps; a cold
    // one, even of a disk the host caches, takes tens and sleeps in about a
    // third of the calls (a folder's last read, which finds its end, never).
    static constexpr int kStretch = 16;                  // calls
    static constexpr int kWaitsWhenSlow = kStretch / 4;  // of them, watched
    static constexpr long long kLongCall = 1'000'000;    // ns
    static constexpr long long kLongStretch = 300'000;   // ns inside the stretch's calls
    static constexpr long long kVeryLongOpen = 100'000'000;

    explicit SlowReads(ThreadClock& clock = ThreadClock::Kernel()) : clock_(clock) {}

    Mark Before() {
        Mark mark;
        mark.at = clock_.Now();
        if (watching_) mark.sleeps = clock_.Sleeps();
        return mark;
    }
    void After(const Mark& mark, Call call) {
        const long long took = clock_.Now() - mark.at;
        if (mark.sleeps >= 0) Watched(mark, call, took);
        inCalls_ += took;
        longCall_ = longCall_ || took >= kLongCall;
        if (++calls_ == kStretch) EndStretch();
    }
    bool Slow() const { return slow_; }
    // A new walk: nothing known.
    void Reset();

private:
    void Watched(const Mark& mark, Call call, long long took);
    void EndStretch();

    ThreadClock& clock_;
    bool slow_ = false;
    bool watching_ = true;
    int calls_ = 0;  // in this stretch
    long long inCalls_ = 0;
    bool longCall_ = false;
    int waits_ = 0;
};

}  // namespace quarrow
