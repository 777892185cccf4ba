#include "app/job_bridge.h"

namespace adrelon::app {

JobBridge::JobBridge(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, QObject* parent)
    : QObject(parent), jobs_(jobs), clients_(clients) {
    jobs_.SetOnWake([this] {
        if (pollPosted_.exchange(true)) return; // a poll is on its way already
        QMetaObject::invokeMethod(this, &JobBridge::Poll, Qt::QueuedConnection);
    });
    sweep_.setInterval(kSweepMs);
    connect(&sweep_, &QTimer::timeout, this, [this] { clients_.SweepIdle(); });
    sweep_.start();
}

JobBridge::~JobBridge() { jobs_.SetOnWake({}); }

void JobBridge::Poll() {
    pollPosted_ = false; // what happens from here on posts the next poll
    jobs_.Poll();
}

} // namespace adrelon::app
