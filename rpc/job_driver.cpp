#include "rpc/job_driver.h"

#include <algorithm>

namespace adrelon::rpc {

JobDriver::JobDriver(common::TVynSimpleThreadManager& jobs, TVynRpcClientManager& clients, Clock now)
    : jobs_(jobs), clients_(clients), now_(std::move(now)), nextTick_(now_() + kTickInterval) {}

void JobDriver::Step() {
    const auto untilTick = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - now_());
    jobs_.PollFor(std::clamp(untilTick, std::chrono::milliseconds(0), kPollInterval));
    // A tick that fell due long ago is not made up many times over; the next one is a full
    // interval away.
    const auto now = now_();
    if (now < nextTick_) return;
    clients_.Tick();
    nextTick_ += kTickInterval;
    if (nextTick_ <= now) nextTick_ = now + kTickInterval;
}

void JobDriver::RunUntil(const std::function<bool()>& done) {
    while (!done()) Step();
}

} // namespace adrelon::rpc
