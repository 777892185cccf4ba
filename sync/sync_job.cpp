/*
 * Runs a SyncRun on a job manager thread. Start wires the run's hooks to the job's progress record
 * and the handlers, and the execute callback borrows further pool clients through MoreClients for
 * as long as SyncRun::Run lasts. Stop, Abort and Cancel set flags that the Cancelled hook and
 * Outcome read. Cancel also aborts the further clients' calls, either at once or from a
 * grace-watch thread that Wait joins. moreMutex_ and runEndedChanged_ tie MoreClients' teardown to
 * that watch.
 */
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
    // Acquire yields no client when none can be made, so the session opener raises an error here
    // instead of building a server on nothing.
    explicit OwnedSession(const rpc::RpcClientSettings& settings) {
        manager_.ApplySettings(settings);
        client_ = manager_.Acquire();
        if (!client_) throw common::AdrelonError("No connection to the groupware server could be made.");
        server_ = std::make_unique<RpcContactServer>(*client_);
    }
    // The server wrapper refers to the client, so it is destroyed first; the client is
    // disconnected before the manager takes it back.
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

// Up to PoolSize - 1 clients besides the job's own, each as a server session of the same login;
// given back when the run ends.
class SyncJob::MoreClients {
public:
    // Lending happens under moreMutex_. A CancelMore that runs first sets moreCancelled_ and stops
    // the lending; one that runs later finds every lent client in more_. With PoolSize 4, up to 3
    // clients are asked for.
    explicit MoreClients(SyncJob& job) : job_(job) {
        const int wanted = job.clients_.Settings().PoolSize - 1;
        std::lock_guard guard(job_.moreMutex_);
        for (int i = 0; i < wanted && !job_.moreCancelled_; ++i) {
            std::unique_ptr<rpc::TVynRpcClient> client = job_.clients_.Acquire();
            if (!client) break; // the pool lends no more now: the run goes with what it has
            job_.more_.push_back(client.get());
            servers_.push_back(std::make_unique<RpcContactServer>(*client));
            clients_.push_back(std::move(client));
        }
    }
    // Runs when Run returns or throws, on the job's thread. The servers refer to the clients, so
    // they are cleared before the clients go back to the pool. more_ is emptied and runEnded_
    // signalled under the lock, so a grace watch wakes early and never aborts a client already
    // released.
    ~MoreClients() {
        std::lock_guard guard(job_.moreMutex_);
        servers_.clear();
        for (std::unique_ptr<rpc::TVynRpcClient>& client : clients_) job_.clients_.Release(client);
        job_.more_.clear();
        job_.runEnded_ = true;
        job_.runEndedChanged_.notify_all();
    }
    MoreClients(const MoreClients&) = delete;
    MoreClients& operator=(const MoreClients&) = delete;

    std::vector<ContactServer*> Servers() const {
        std::vector<ContactServer*> servers;
        for (const auto& server : servers_) servers.push_back(server.get());
        return servers;
    }

private:
    SyncJob& job_;
    std::vector<std::unique_ptr<rpc::TVynRpcClient>> clients_;
    std::vector<std::unique_ptr<RpcContactServer>> servers_;
};

SyncJob::SyncJob(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, SyncRun run,
                 SyncJobHandlers handlers, SyncJobOptions options)
    : jobs_(jobs), clients_(clients), run_(std::move(run)), handlers_(std::move(handlers)),
      options_(std::move(options)) {}

SyncJob::~SyncJob() {
    if (job_ && !Ended()) Cancel();
    Wait();
}

void SyncJob::Start() {
    if (job_) return;
    job_ = common::TVynSimpleThread::Create<rpc::TVynRpcSimpleThread>(jobs_, this, options_.Lock, clients_);
    job_->SetShowSpeed(true);
    job_->SetCancelGrace(options_.CancelGrace);

    common::TVynSimpleThread& job = *job_;
    RunHooks& hooks = run_.Hooks();
    hooks.SetCaption = [this, &job](const std::string& caption) {
        job.SetCaption(caption);
        if (handlers_.OnCaption) handlers_.OnCaption(caption);
    };
    hooks.SetProgress = [&job](int32_t position, int32_t max) {
        job.SetMax(max);
        job.SetPosition(position);
    };
    hooks.OnRecordProgress = handlers_.OnRecordProgress;
    hooks.Cancelled = [this, &job] { return stopRequested_ || job.Cancelled(); };
    hooks.OnRecordError = handlers_.OnRecordError;
    hooks.OnUserFieldError = handlers_.OnUserFieldError;

    const rpc::RpcClientSettings clientSettings = clients_.Settings();
    // The lambda captures a copy of the client settings, so sessions opened under an earlier run's
    // instance ID do not depend on this object.
    run_.SetSession(InstanceIdOfLogin(clientSettings.Username),
                    [clientSettings](const std::string& instanceId) -> std::unique_ptr<ContactServer> {
                        return std::make_unique<OwnedSession>(WithInstanceId(clientSettings, instanceId));
                    });
    job_->SetOnRpcExecute([this](rpc::TVynRpcSimpleThread&, rpc::TVynRpcClient& client) {
        // MoreClients lives only for this call, so the further clients return to the pool as soon
        // as Run ends, even by an exception.
        RpcContactServer server(client);
        const MoreClients more(*this);
        run_.Run(server, more.Servers());
    });
    // Runs on the polling thread while the job's thread waits for it, so the report is final;
    // after Cancel it runs at once and is no end of the run.
    job_->SetOnFinish([this](common::TVynSimpleThread&, bool) {
        if (cancelled_) return;
        // Makes Ended, and so Outcome, final before OnEnded's handler looks at them.
        endedByItself_ = true;
        if (handlers_.OnEnded) handlers_.OnEnded(*this);
    });
    job_->Start();
}

void SyncJob::Stop() { stopRequested_ = true; }

// CancelClients aborts the calls of every client the manager lent, the run's own included.
// stopRequested_ makes the Cancelled hook answer yes, so the run ends by itself and OnEnded still
// fires.
void SyncJob::Abort() {
    if (!job_ || Ended()) return;
    stopRequested_ = true;
    aborted_ = true;
    clients_.CancelClients();
}

void SyncJob::Cancel() {
    if (!job_ || Ended()) return;
    // Set before the job's Cancel, because the finish callback may then run at once and must skip
    // OnEnded.
    cancelled_ = true;
    CancelMore();
    job_->Cancel();
}

void SyncJob::CancelMore() {
    std::unique_lock guard(moreMutex_);
    if (moreCancelled_ || graceWatch_.joinable()) return;
    if (options_.CancelGrace.count() == 0) {
        moreCancelled_ = true;
        for (rpc::TVynRpcClient* client : more_) clients_.CancelClient(client);
        return;
    }
    // The records in flight may finish within the grace; calls still running then are aborted.
    graceWatch_ = std::thread([this] {
        std::unique_lock watch(moreMutex_);
        if (!runEndedChanged_.wait_for(watch, options_.CancelGrace, [this] { return runEnded_; }))
            for (rpc::TVynRpcClient* client : more_) clients_.CancelClient(client);
        moreCancelled_ = true;
    });
}

// Polls in steps of 100 ms until Ended, then releases and joins a grace watch still waiting, since
// that thread uses this object.
void SyncJob::Wait() {
    while (job_ && !Ended()) jobs_.PollFor(std::chrono::milliseconds(100));
    {
        std::lock_guard guard(moreMutex_);
        runEnded_ = true; // the job's thread has ended: nothing is left to abort
    }
    runEndedChanged_.notify_all();
    if (graceWatch_.joinable()) graceWatch_.join();
}

bool SyncJob::Ended() const { return job_ && (endedByItself_ || !jobs_.HasJobsOf(this)); }

bool SyncJob::Running() const { return job_ && !Ended(); }

common::TVynSimpleThreadProgress SyncJob::Progress() const {
    return job_ ? job_->Progress() : common::TVynSimpleThreadProgress{};
}

// Checked in this order: a cancel or abort wins over any error, a thrown error gives Failed, and a
// stop or an unsuccessful job gives Interrupted; otherwise the failure counts decide. Example: 2
// supplier records Failed and every other count 0 gives RecordsFailed, while all counts at 0 give
// Finished.
SyncOutcome SyncJob::Outcome() const {
    if (!Ended()) return SyncOutcome::Running;
    if (cancelled_ || aborted_) return SyncOutcome::Interrupted;
    if (job_->Error()) return SyncOutcome::Failed;
    const RunReport& report = run_.Report();
    if (stopRequested_ || report.Cancelled || !job_->Success()) return SyncOutcome::Interrupted;
    const int failed = report.Suppliers.Failed + report.Suppliers.StillFailing + report.Customers.Failed +
                       report.Customers.StillFailing + report.UserFieldErrors;
    return failed > 0 ? SyncOutcome::RecordsFailed : SyncOutcome::Finished;
}

std::string SyncJob::Error() const {
    return Outcome() == SyncOutcome::Failed ? common::ErrorMessage(job_->Error()) : std::string();
}

} // namespace adrelon::sync
