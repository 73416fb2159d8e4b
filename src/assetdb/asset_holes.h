// The holes that removals leave in one of the index's arrays, closed by the
// first access after them. Only a writer (holding the database's write
// guard) makes holes; readers may close them, several at once, since the
// first one closes them under a lock while the others wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

class PymHoles {
public:
    void Add() { count_.fetch_add(1, std::memory_order_relaxed); }
    // Calls close() when there are holes; they count as closed afterwards.
    template <typename Close>
    void CloseAny(Close close) const {
        if (count_.load(std::memory_order_acquire) == 0) return;
        std::lock_guard<std::mutex> lock(closing_);
        if (count_.load(std::memory_order_relaxed) == 0) return;
        close();
        count_.store(0, std::memory_order_release);
    }
    // For a writer that has emptied the array.
    void Forget() { count_.store(0, std::memory_order_relaxed); }

private:
    mutable std::atomic<size_t> count_{0};
    mutable std::mutex closing_;
};
