/*
 * Backs CancelSignal with a nonblocking eventfd. Raise sets the flag first and then adds one to
 * the counter, so a poller woken by the descriptor already sees Raised. Clear resets the flag and
 * reads the counter back to zero, so the descriptor stops being readable.
 */
#include "rpc/transport/cancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/error.h"

namespace adrelon::transport {

CancelSignal::CancelSignal() {
    // Non-blocking, so Clear's read returns at once when the counter is already zero instead of
    // waiting.
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0)
        throw common::AdrelonError(std::string("Cannot create a wake-up descriptor: ") + std::strerror(errno) + ".");
}

CancelSignal::~CancelSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void CancelSignal::Raise() {
    raised_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    // A full counter already wakes every waiter, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void CancelSignal::Clear() {
    raised_.store(false, std::memory_order_release);
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
}

} // namespace adrelon::transport
