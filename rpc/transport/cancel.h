#pragma once
// A cancel request that another thread may raise while the owner waits in poll: it sets a
// flag and wakes the waiter through an eventfd. It never touches the owner's socket.

#include <atomic>

namespace adrelon::transport {

class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Any thread: marks the signal and wakes a poll on WakeFd.
    void Raise();
    bool Raised() const { return raised_.load(std::memory_order_acquire); }
    // Owner thread: clears the mark and drains the wake-up descriptor.
    void Clear();
    // Readable while the signal is raised; add it to a poll set.
    int WakeFd() const { return fd_; }

private:
    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

} // namespace adrelon::transport
