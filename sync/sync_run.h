#pragma once
// One synchronisation run, as the background job performs it: the signed-in user's
// information, the ERP connection, the user field definitions, then the suppliers and the
// customers (one block of each), and at the end the watermarks stored in the settings file.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sync/contact_server.h"
#include "sync/contact_sync.h"
#include "sync/settings.h"

namespace adrelon::sync {

// Step captions shown while the run works; the desktop program passes its translations.
struct RunTexts {
    std::string UpdateUserInfo = "Benutzerinformationen aktualisieren...";
    std::string CreateUserFields = "Benutzerdefinierte Felder aktualisieren...";
    std::string SyncSuppliers = "Lieferanten synchronisieren...";
    std::string SyncCustomers = "Kunden synchronisieren...";
    ContactTexts Contact;
    StepTexts Step;
};

// How the run reports and is stopped; every member may be empty. Called on the run's thread.
struct RunHooks {
    std::function<void(const std::string&)> SetCaption;
    std::function<void(int32_t position, int32_t max)> SetProgress;
    // Records of the step's block done and the block's size.
    std::function<void(int32_t done, int32_t max)> OnRecordProgress;
    // Asked before each record is started; with further sessions also on the threads that
    // send the records, so it must be safe to call from any thread.
    std::function<bool()> Cancelled;
    std::function<void(const RecordFailure&)> OnRecordError;
    // A user field definition that could not be created (tried again next run).
    std::function<void(const std::string& name, const std::string& message)> OnUserFieldError;
};

// What a run did; filled as it goes, so it is valid after a failed run too.
struct RunReport {
    StepResult Suppliers;
    StepResult Customers;
    int UserFieldErrors = 0;
    int64_t CustomerRowVersion = 0; // the watermarks reached
    int64_t SupplierRowVersion = 0;
    bool Cancelled = false;
};

// The settings a run's records depend on, in short (passwords left out); a retry list written
// under other settings is due at once.
std::string SettingsStamp(const AdrelonSettings& settings);

class SyncRun {
public:
    // settings: the snapshot the run works with; settingsFile: where the watermarks go;
    // dataFolder: where the sync logs live. The caller holds the settings file's SyncLock
    // while the run is under way, so that no second run shares its files.
    SyncRun(AdrelonSettings settings, SettingsFile settingsFile, std::string dataFolder, RunTexts texts = {});

    RunHooks& Hooks() { return hooks_; }
    // The instance ID the run's server session logs in with, and how to open a session under
    // an earlier run's ID (to release the items it left locked).
    void SetSession(std::string instanceId, OpenSessionFn openSession);

    // Runs once with the server. moreServers: further sessions of the same login (not owned);
    // the records' calls then go over server and these at once. Raises the error that ended
    // the run; the watermarks reached are stored in every case once the user information was
    // read. Only one run at a time works in a data folder: a second one fails at once with a
    // message saying so.
    const RunReport& Run(ContactServer& server, const std::vector<ContactServer*>& moreServers = {});

    const RunReport& Report() const { return report_; }
    const AdrelonSettings& Settings() const { return settings_; }

private:
    StepResult Step(ContactKind kind, ContactServer& server, const std::vector<ContactServer*>& moreServers,
                    erp::ErpQuery& keyQuery, erp::ErpQuery& detailQuery, int32_t userId, int64_t& watermark);
    void Progress(int32_t position, int32_t max) const;
    void Caption(const std::string& text) const;

    AdrelonSettings settings_;
    SettingsFile settingsFile_;
    std::string dataFolder_;
    RunTexts texts_;
    RunHooks hooks_;
    RunReport report_;
    std::string instanceId_;
    OpenSessionFn openSession_;
};

} // namespace adrelon::sync
