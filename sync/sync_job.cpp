#include "sync/sync_job.h"

#include <utility>

#include "sync/rpc_contact_server.h"

namespace adrelon::sync {

SyncJob::SyncJob(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, SyncRun run,
                 SyncJobHandlers handlers, SyncJobOptions options)
    : jobs_(jobs), clients_(clients), run_(std::move(run)), handlers_(std::move(handlers)),
      options_(std::move(options)) {}

SyncJob::~SyncJob() {
    if (!job_ || Ended()) return;
    Cancel();
    Wait();
}

void SyncJob::Start() {
    if (job_) return;
    job_ = common::TVynSimpleThread::Create<rpc::TVynRpcSimpleThread>(jobs_, this, options_.Lock, clients_);
    job_->SetShowSpeed(true);
    job_->SetCancelGrace(options_.CancelGrace);

    common::TVynSimpleThread& job = *job_;
    RunHooks& hooks = run_.Hooks();
    hooks.SetCaption = [&job](const std::string& caption) { job.SetCaption(caption); };
    hooks.SetProgress = [&job](int32_t position, int32_t max) {
        job.SetMax(max);
        job.SetPosition(position);
    };
    hooks.OnRecordProgress = handlers_.OnRecordProgress;
    hooks.Cancelled = [this, &job] { return stopRequested_ || job.Cancelled(); };
    hooks.OnRecordError = handlers_.OnRecordError;
    hooks.OnUserFieldError = handlers_.OnUserFieldError;

    job_->SetOnRpcExecute([this](rpc::TVynRpcSimpleThread&, rpc::TVynRpcClient& client) {
        RpcContactServer server(client);
        run_.Run(server);
    });
    // Runs on the polling thread while the job's thread waits for it, so the report is final;
    // after Cancel it runs at once and is no end of the run.
    job_->SetOnFinish([this](common::TVynSimpleThread&, bool) {
        if (cancelled_) return;
        endedByItself_ = true;
        if (handlers_.OnEnded) handlers_.OnEnded(*this);
    });
    job_->Start();
}

void SyncJob::Stop() { stopRequested_ = true; }

void SyncJob::Cancel() {
    if (!job_ || Ended()) return;
    cancelled_ = true;
    job_->Cancel();
}

void SyncJob::Wait() {
    while (job_ && !Ended()) jobs_.PollFor(std::chrono::milliseconds(100));
}

bool SyncJob::Ended() const { return job_ && (endedByItself_ || !jobs_.HasJobsOf(this)); }

bool SyncJob::Running() const { return job_ && !Ended(); }

common::TVynSimpleThreadProgress SyncJob::Progress() const {
    return job_ ? job_->Progress() : common::TVynSimpleThreadProgress{};
}

SyncOutcome SyncJob::Outcome() const {
    if (!Ended()) return SyncOutcome::Running;
    if (cancelled_) return SyncOutcome::Interrupted;
    if (job_->Error()) return SyncOutcome::Failed;
    const RunReport& report = run_.Report();
    if (stopRequested_ || report.Cancelled || !job_->Success()) return SyncOutcome::Interrupted;
    const int failed = report.Suppliers.Failed + report.Customers.Failed + report.UserFieldErrors;
    return failed > 0 ? SyncOutcome::RecordsFailed : SyncOutcome::Finished;
}

std::string SyncJob::Error() const {
    return Outcome() == SyncOutcome::Failed ? common::ErrorMessage(job_->Error()) : std::string();
}

} // namespace adrelon::sync
