#pragma once

#include <atomic>
#include <utility>

namespace quarrow {

// The descriptors that folder reads may keep or use beside the one the walk
// reads with: the walk's kept folders, reads ahead of it and the chooser's.
// Taken from the process's open-file limit with a reserve left for everything
// else the program needs (the toolkit's pipes, the settings file, an opener).
// Where none is left, reading falls back to one folder at a time.
class DescriptorBudget {
public:
    // The process's budget, made on first use with the reserve of the
    // program that runs (see SetReserve).
    static DescriptorBudget& Process();
    // How many descriptors the program keeps for itself; for a program
    // without a toolkit less than the default. Call before any read.
    static void SetReserve(int reserve);

    explicit DescriptorBudget(int total) : left_(total), total_(total) {}

    // Takes `count` descriptors when that many are left.
    bool TryTake(int count = 1);
    void Give(int count = 1);
    int Left() const { return left_.load(std::memory_order_relaxed); }
    int Total() const { return total_; }

    // What is left of `limit` after `reserve`, within sane bounds.
    static int FromLimit(long limit, int reserve);

private:
    std::atomic<int> left_;
    const int total_;
};

// Descriptors taken from a budget for as long as it lives.
class DescriptorLease {
public:
    DescriptorLease() = default;
    DescriptorLease(DescriptorBudget& budget, int count)
        : budget_(budget.TryTake(count) ? &budget : nullptr), count_(count) {}
    ~DescriptorLease() { Return(); }
    DescriptorLease(DescriptorLease&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), count_(other.count_) {}
    DescriptorLease& operator=(DescriptorLease&& other) noexcept {
        Return();
        budget_ = std::exchange(other.budget_, nullptr);
        count_ = other.count_;
        return *this;
    }
    DescriptorLease(const DescriptorLease&) = delete;
    DescriptorLease& operator=(const DescriptorLease&) = delete;

    bool Held() const { return budget_ != nullptr; }
    void Return() {
        if (budget_) budget_->Give(count_);
        budget_ = nullptr;
    }

private:
    DescriptorBudget* budget_ = nullptr;
    int count_ = 0;
};

}  // namespace quarrow
