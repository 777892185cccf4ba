#pragma once
// The background jobs' timers on the user interface thread: every 100 ms the job manager is
// polled (completion and progress handlers run there, then the poll listeners), every
// 250 ms the client manager gets its housekeeping tick. The windowless counterpart, which
// waits instead of using timers, is rpc::JobDriver.

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"

namespace adrelon::ui {

class JobPump : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 100;
    static constexpr int kTickMs = 250;

    JobPump(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, QObject* parent = nullptr);

    // Called after every poll, in the order added.
    void AddPollListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    // One poll and the listeners, as the timer does it.
    void PollNow();

private:
    common::TVynSimpleThreadManager& jobs_;
    rpc::TVynRpcClientManager& clients_;
    QTimer poll_;
    QTimer tick_;
    std::vector<std::function<void()>> listeners_;
};

} // namespace adrelon::ui
