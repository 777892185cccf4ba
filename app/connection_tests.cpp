/*
 * Runs the settings window's ERP test, server test and group-list fetch as background jobs, each
 * registered with the context's job manager under the window as owner. Every job gets a fresh
 * panel lock from NewLock, and that lock is the one Overlay reports. Jobs capture copies of the
 * settings and of the translated texts, so the job thread reads nothing of the window's. Success
 * messages come from each job's finish handler and failures from its error handler through
 * ShowError. RefreshGroups keeps a weak handle to its job and refuses a second refresh while the
 * first is still registered.
 */
#include "app/connection_tests.h"

#include "api/rpc_groupslib_intf.h"
#include "app/settings_texts.h"
#include "common/text_format.h"
#include "rpc/vyn_rpcsimplethread.h"
#include "sync/connection_tests.h"
#include "sync/server_connection.h"

namespace adrelon::app {
namespace {

// The progress bar stands half full while a test runs.
constexpr int32_t kHalf = 50;

} // namespace

// The pointers in context (Jobs, Clients, LockControl) are dereferenced later without checks, so
// they must be set before any test runs.
ConnectionTests::ConnectionTests(ConnectionTestContext context) : context_(std::move(context)) {}

// lock_ is weak and holds only the latest lock, so it does not keep that lock alive; once every
// other owner drops it, Overlay returns null.
std::shared_ptr<ui::PanelLock> ConnectionTests::NewLock() {
    auto lock = std::make_shared<ui::PanelLock>(*context_.LockControl, context_.OverlayDelay);
    lock_ = lock;
    return lock;
}

ui::WaitOverlay* ConnectionTests::Overlay() const {
    const auto lock = lock_.lock();
    return lock ? lock->Overlay() : nullptr;
}

void ConnectionTests::ShowError(const std::string& title, const std::string& line1, const std::string& line2,
                                std::exception_ptr error) const {
    // With no handler set, an error is dropped without any message.
    if (!context_.ShowMessage) return;
    // The error's text fills the placeholder; it is never read as a format itself.
    const std::string text = line1 + "\n" + common::FormatText(line2, {common::ErrorMessage(error)});
    context_.ShowMessage(title, text, ui::MessageKind::Error);
}

// database is captured by value in the execute handler, so the job thread never reads the caller's
// object.
void ConnectionTests::TestDatabase(const erp::ErpConnectionSettings& database) {
    auto job = common::TVynSimpleThread::Create(*context_.Jobs, context_.Owner, NewLock());
    job->ShowCancel = true;
    job->ShowProgress = true;
    // A maximum of 100 at position 50 keeps the bar half full for the whole test, since the test
    // reports no steps of its own.
    job->SetMax(100);
    job->SetPosition(kHalf);
    job->SetCaption(Tr(kCheckDatabaseCaption));
    job->SetStatus(Tr(kCheckDatabaseStatus));
    job->SetOnExecute([database](common::TVynSimpleThread&) { sync::TestErpConnection(database); });
    // Only success is reported here; a failed run shows just the error handler's message, not two.
    // The handler captures this, so this object must outlive the job.
    job->SetOnFinish([this](common::TVynSimpleThread&, bool success) {
        if (success && context_.ShowMessage)
            context_.ShowMessage(Tr(kCheckDatabaseCaption), Tr(kCheckDatabaseOk), ui::MessageKind::Information);
    });
    job->SetOnError([this](common::TVynSimpleThread&, const common::TVynSimpleThreadProgress&, std::exception_ptr e) {
        ShowError(Tr(kCheckDatabaseCaption), Tr(kCheckDatabaseError1), Tr(kCheckDatabaseError2), e);
    });
    job->Start();
}

// Cancelling comes first because resetting the connections raises while clients are still lent;
// the new settings are applied only after both.
void ConnectionTests::ConfigureClientManager(const sync::ServerSettings& server) {
    rpc::TVynRpcClientManager& clients = *context_.Clients;
    clients.CancelClients();
    clients.ResetConnections();
    clients.ApplySettings(sync::ClientSettingsFor(server, context_.InstanceId, context_.TransferFolder));
}

// The client manager is reconfigured before the job is created, so the client lent to the job
// already uses server.
void ConnectionTests::TestServer(const sync::ServerSettings& server) {
    ConfigureClientManager(server);
    auto job = common::TVynSimpleThread::Create<rpc::TVynRpcSimpleThread>(*context_.Jobs, context_.Owner, NewLock(),
                                                                          *context_.Clients);
    job->ShowCancel = true;
    job->ShowProgress = true;
    job->SetMax(100);
    job->SetPosition(kHalf);
    job->SetCaption(Tr(kCheckConnectionCaption));
    job->SetStatus(Tr(kCheckConnectionStatus));
    // Texts are translated on the user interface thread and captured by value; the job thread only
    // passes them on to SetCaption and SetStatus.
    job->SetOnRpcExecute([action = Tr(kCheckConnectionAction), checking = Tr(kCheckConnectionChecking)](
                             rpc::TVynRpcSimpleThread& self, rpc::TVynRpcClient& client) {
        self.SetCaption(action);
        self.SetStatus(checking);
        sync::TestServerConnection(client);
    });
    job->SetOnFinish([this](common::TVynSimpleThread&, bool success) {
        if (success && context_.ShowMessage)
            context_.ShowMessage(Tr(kCheckConnectionCaption), Tr(kCheckConnectionOk), ui::MessageKind::Information);
    });
    job->SetOnError([this](common::TVynSimpleThread&, const common::TVynSimpleThreadProgress&, std::exception_ptr e) {
        ShowError(Tr(kCheckConnectionCaption), Tr(kCheckConnectionError1), Tr(kCheckConnectionError2), e);
    });
    job->Start();
}

// HasJobsOf counts every job of the owner, not only the refresh, so both the live handle and the
// manager's registration must agree.
bool ConnectionTests::RefreshRunning() const {
    // A job that has ended may outlive its registration for a moment.
    return !refresh_.expired() && context_.Jobs->HasJobsOf(context_.Owner);
}

bool ConnectionTests::RefreshGroups(std::function<void(bool, const std::vector<GroupEntry>&)> done) {
    // A refused refresh starts nothing, and done is never called for it.
    if (RefreshRunning()) return false;
    auto job = common::TVynSimpleThread::Create<rpc::TVynRpcSimpleThread>(*context_.Jobs, context_.Owner, NewLock(),
                                                                          *context_.Clients);
    // refresh_ is weak: it does not keep the job alive, and it expires once the job is released.
    refresh_ = job;
    job->SetMax(100);
    job->SetPosition(kHalf);
    // Written by the job thread, read on this thread only after a successful end.
    auto groups = std::make_shared<std::vector<GroupEntry>>();
    job->SetOnRpcExecute([groups, action = Tr(kUpdateGroupsAction), status = Tr(kUpdateGroupsStatus)](
                             rpc::TVynRpcSimpleThread& self, rpc::TVynRpcClient& client) {
        self.SetCaption(action);
        self.SetStatus(status);
        // Count() is read once for reserve and again in every loop test; WorkSpace is narrowed to
        // int32_t for GroupEntry.
        const auto list = api::groupslib::TRpcGroups(client).GetList(false);
        std::vector<GroupEntry> result;
        result.reserve(static_cast<size_t>(list->Count()));
        for (int i = 0; i < list->Count(); ++i) {
            const api::groupslib::TRpcGroup& group = list->Items(i);
            result.push_back({group.ID, group.ParentRef, group.Name, static_cast<int32_t>(group.WorkSpace)});
        }
        *groups = std::move(result);
    });
    job->SetOnFinish([groups, done](common::TVynSimpleThread&, bool success) {
        static const std::vector<GroupEntry> kNone;
        // On failure done gets the static empty list, never a partly filled one.
        done(success, success ? *groups : kNone);
    });
    job->SetOnError([this](common::TVynSimpleThread&, const common::TVynSimpleThreadProgress&, std::exception_ptr e) {
        ShowError(Tr(kUpdateGroupsCaption), Tr(kUpdateGroupsError1), Tr(kUpdateGroupsError2), e);
    });
    job->Start();
    // True means started only; the groups arrive later through done.
    return true;
}

} // namespace adrelon::app
