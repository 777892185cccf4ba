#include "sync/sync_job.h"

#include <utility>

#include "common/error.h"
#include "sync/rpc_contact_server.h"
#include "sync/server_connection.h"

namespace adrelon::sync {
namespace {

// A session of its own under an earlier run's instance ID: a one-client manager and its client.
class OwnedSession : public ContactServer {
public:
    explicit OwnedSession(const rpc::RpcClientSettings& settings) {
        manager_.ApplySettings(settings);
        client_ = manager_.Acquire();
        if (!client_) throw common::AdrelonError("No connection to the groupware server could be made.");
        server_ = std::make_unique<RpcContactServer>(*client_);
    }
    ~OwnedSession() override {
        server_.reset();
        if (client_) client_->Disconnect();
        manager_.Release(client_);
    }
    std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() override { return server_->GetUserInfo(); }
    std::unique_ptr<api::userfieldslib::TRpcUserFieldList> GetUserFields() override { return server_->GetUserFields(); }
    int32_t NewUserField(api::userfieldslib::TRpcUserField& field) override { return server_->NewUserField(field); }
    int32_t NewItem(api::itemslib::TRpcDetailedItem& item, bool createLocked) override {
        return server_->NewItem(item, createLocked);
    }
    void LockItem(int32_t id) override { server_->LockItem(id); }
    void PutItem(api::itemslib::TRpcDetailedItem& item) override { server_->PutItem(item); }
    void UnlockItem(int32_t id) override { server_->UnlockItem(id); }

private:
    rpc::TVynRpcClientManager manager_;
    std::unique_ptr<rpc::TVynRpcClient> client_;
    std::unique_ptr<RpcContactServer> server_;
};

} // namespace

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

    const rpc::RpcClientSettings clientSettings = clients_.Settings();
    run_.SetSession(InstanceIdOfLogin(clientSettings.Username),
                    [clientSettings](const std::string& instanceId) -> std::unique_ptr<ContactServer> {
                        return std::make_unique<OwnedSession>(WithInstanceId(clientSettings, instanceId));
                    });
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
