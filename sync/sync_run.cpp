/*
 * Carries out one synchronisation. Run reads the user, connects to the ERP database and creates
 * user fields, then calls Step for suppliers and then customers. Each Step hands SyncContacts its
 * options, the report's slot and a watermark to advance. Once the user has been read, Run stores
 * the watermarks reached whatever happens, then rethrows the first error. SettingsStamp hashes the
 * settings that records depend on.
 */
#include "sync/sync_run.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_query.h"
#include "sync/retry_list.h"
#include "sync/userfield_provisioning.h"

namespace adrelon::sync {

SyncRun::SyncRun(AdrelonSettings settings, SettingsFile settingsFile, std::string dataFolder, RunTexts texts)
    : settings_(std::move(settings)), settingsFile_(std::move(settingsFile)), dataFolder_(std::move(dataFolder)),
      texts_(std::move(texts)) {
    // A trailing slash lets file names be appended directly, so "/data" becomes "/data/". An empty
    // folder stays empty, which leaves the names relative to the working directory.
    if (!dataFolder_.empty() && dataFolder_.back() != '/') dataFolder_.push_back('/');
}

std::string SettingsStamp(const AdrelonSettings& settings) {
    // Fields are joined with newlines, so moving text from one field into the next changes the
    // stamp. Passwords are left out, so changing one does not make a retry list due.
    const std::string text = settings.Database.Host + "\n" + std::to_string(settings.Database.Port) + "\n" +
                             settings.Database.Database + "\n" + settings.Database.Username + "\n" +
                             settings.Connection.Host + "\n" + std::to_string(settings.Connection.Port) + "\n" +
                             std::to_string(static_cast<int>(settings.Connection.Protocol)) + "\n" +
                             settings.Connection.Username + "\n" + std::to_string(settings.Global.SelectedGroup) +
                             "\n" + std::to_string(settings.Global.BlockSize);
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char out[17];
    // Sixteen upper-case hex digits cover the whole 64-bit hash; out holds them plus the NUL.
    std::snprintf(out, sizeof out, "%016llX", static_cast<unsigned long long>(hash));
    return out;
}

void SyncRun::SetSession(std::string instanceId, OpenSessionFn openSession) {
    instanceId_ = std::move(instanceId);
    openSession_ = std::move(openSession);
}

void SyncRun::Progress(int32_t position, int32_t max) const {
    if (hooks_.SetProgress) hooks_.SetProgress(position, max);
}

void SyncRun::Caption(const std::string& text) const {
    if (hooks_.SetCaption) hooks_.SetCaption(text);
}

StepResult SyncRun::Step(ContactKind kind, ContactServer& server, const std::vector<ContactServer*>& moreServers,
                         erp::ErpQuery& keyQuery, erp::ErpQuery& detailQuery, int32_t userId, int64_t& watermark) {
    StepOptions options;
    options.Kind = kind;
    options.BlockSize = settings_.Global.BlockSize;
    options.LogFileName =
        dataFolder_ + std::string(kind == ContactKind::Customer ? kCustomerLogName : kSupplierLogName);
    options.Context.SelectedGroup = settings_.Global.SelectedGroup;
    options.Context.UserId = userId;
    options.Context.Texts = texts_.Contact;
    options.Cancelled = hooks_.Cancelled;
    // Each record count goes both to the job's progress and to the per-record handler.
    options.OnProgress = [this](int position, int max) {
        Progress(position, max);
        if (hooks_.OnRecordProgress) hooks_.OnRecordProgress(position, max);
    };
    options.OnRecordError = hooks_.OnRecordError;
    options.RetryFileName = RetryListFileName(dataFolder_, kind);
    options.Texts = texts_.Step;
    options.Win1252Text = settings_.Connection.Protocol == rpc::TVynRpcFormat::rfBinary;
    options.InstanceId = instanceId_;
    options.OpenSession = openSession_;
    options.MoreServers = moreServers;
    options.SettingsStamp = SettingsStamp(settings_);
    // SyncContacts writes straight into the report's slot for this kind, so its counts stay in the
    // report even when it throws.
    StepResult& result = kind == ContactKind::Customer ? report_.Customers : report_.Suppliers;
    SyncContacts(options, server, keyQuery, detailQuery, watermark, result);
    return result;
}

const RunReport& SyncRun::Run(ContactServer& server, const std::vector<ContactServer*>& moreServers) {
    // The report starts from the stored watermarks, so a run that fails before any step still
    // reports the values it began with.
    report_ = RunReport{};
    int64_t customerWatermark = settings_.Global.LastCustomerRowVersion;
    int64_t supplierWatermark = settings_.Global.LastSupplierRowVersion;
    report_.CustomerRowVersion = customerWatermark;
    report_.SupplierRowVersion = supplierWatermark;

    Progress(50, 100);
    Caption(texts_.UpdateUserInfo);
    const std::unique_ptr<api::userslib::TRpcUserInfo> user = server.GetUserInfo();
    const int32_t userId = user->ID;

    std::exception_ptr failure;
    // The connection and queries are destroyed when the try block ends, before the save. A failure
    // is held rather than skipping the save.
    try {
        erp::ErpConnection connection(settings_.Database);
        connection.Connect();
        erp::ErpQuery keyQuery(connection);
        erp::ErpQuery detailQuery(connection);

        Progress(50, 100);
        Caption(texts_.CreateUserFields);
        CreateUserFields(server, [this](const std::string& name, const std::string& message) {
            ++report_.UserFieldErrors;
            if (hooks_.OnUserFieldError) hooks_.OnUserFieldError(name, message);
        });

        // Checked before each step and once after, so a cancel during the suppliers skips the
        // customers.
        const auto cancelled = [this] { return hooks_.Cancelled && hooks_.Cancelled(); };
        if (!cancelled()) {
            Progress(50, 100);
            Caption(texts_.SyncSuppliers);
            Step(ContactKind::Supplier, server, moreServers, keyQuery, detailQuery, userId, supplierWatermark);
        }
        if (!cancelled()) {
            Progress(50, 100);
            Caption(texts_.SyncCustomers);
            Step(ContactKind::Customer, server, moreServers, keyQuery, detailQuery, userId, customerWatermark);
        }
        report_.Cancelled = cancelled();
    } catch (...) {
        failure = std::current_exception();
    }

    report_.CustomerRowVersion = customerWatermark;
    report_.SupplierRowVersion = supplierWatermark;
    // The watermarks reached are stored at the end of every run.
    try {
        settingsFile_.SaveRowVersions(customerWatermark, supplierWatermark);
        // settings_ is updated only after the save succeeds, so a later Run of this object starts
        // from what the file holds.
        settings_.Global.LastCustomerRowVersion = customerWatermark;
        settings_.Global.LastSupplierRowVersion = supplierWatermark;
    } catch (...) {
        // An earlier failure is kept; a save error is raised only when the run itself went
        // through.
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    return report_;
}

} // namespace adrelon::sync
