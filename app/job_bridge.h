#pragma once
// Where the background jobs meet the user interface thread. The job manager is polled only
// when a job asks for it (a finish to run, an ended thread to join, progress to draw),
// through one queued call at a time; no timer polls. Pooled server connections that the
// server has closed meanwhile are swept every ten seconds.

#include <QObject>
#include <QTimer>

#include <atomic>

#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"

namespace adrelon::app {

class JobBridge : public QObject {
    Q_OBJECT

public:
    static constexpr int kSweepMs = 10000;

    // Created on the thread that made jobs (the polling thread).
    JobBridge(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, QObject* parent = nullptr);
    ~JobBridge() override;

    // Runs what the jobs wait for (their finish handlers, progress, joins).
    void Poll();

private:
    common::TVynSimpleThreadManager& jobs_;
    rpc::TVynRpcClientManager& clients_;
    QTimer sweep_;
    std::atomic<bool> pollPosted_{false};
};

} // namespace adrelon::app
