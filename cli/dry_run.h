#pragma once
// The dry run: reads the ERP as a run would (one block of each kind above the watermarks) and
// tells which contacts a run would create or update, with their fields, without calling the
// server and without changing a file: the sync logs are read from copies in a scratch folder.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sync/run_summary.h"
#include "sync/settings.h"

namespace adrelon::cli {

// One contact a run would send.
struct PlannedContact {
    sync::ContactKind Kind = sync::ContactKind::Customer;
    bool Update = false; // replaces the item ItemId (false: a new item)
    int32_t ItemId = 0;
    int32_t Key = 0; // the ERP key (the item's user field "JTLContactKey"), 0 if absent
    // Every field that is set, as "path" and value ("Subject", "UserFields[2].Value").
    std::vector<std::pair<std::string, std::string>> Fields;
};

struct DryRunHandlers {
    std::function<void(const PlannedContact&)> OnContact;
    std::function<void(const sync::RecordFailure&)> OnRecordError;
    std::function<bool()> Cancelled;
};

// Runs the dry run with settings; dataFolder holds the sync logs, scratchFolder (private,
// removed by the caller) takes their copies. Fills summary's counts (Created and Updated are
// what a run would do). Throws what stops a run (database, unreadable sync log).
void RunDryRun(const sync::AdrelonSettings& settings, const std::string& dataFolder, const std::string& scratchFolder,
               const DryRunHandlers& handlers, sync::RunSummary& summary);

// The set fields of a record, depth first, as "path" and value.
void FlattenFields(const rpc::TVynRpcItem& item, const std::string& prefix,
                   std::vector<std::pair<std::string, std::string>>& out);

} // namespace adrelon::cli
