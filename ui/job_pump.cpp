/*
 * Two repeating timers, started in the constructor, drive the job manager's poll and the client
 * manager's tick; PollNow serves both as the timer's slot and as a direct call.
 */
#include "ui/job_pump.h"

namespace adrelon::ui {

JobPump::JobPump(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, QObject* parent)
    : QObject(parent), jobs_(jobs), clients_(clients) {
    poll_.setInterval(kPollMs);
    tick_.setInterval(kTickMs);
    connect(&poll_, &QTimer::timeout, this, &JobPump::PollNow);
    connect(&tick_, &QTimer::timeout, this, [this] { clients_.Tick(); });
    poll_.start();
    tick_.start();
}

void JobPump::PollNow() {
    jobs_.Poll();
    for (const auto& listener : listeners_) listener();
}

} // namespace adrelon::ui
