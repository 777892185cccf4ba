/*
 * Runs the dry run: it reads the same ERP blocks a real run would and reports each contact it
 * would send, without contacting the groupware server. RunDryRun copies each kind's sync log,
 * retry list and their journals into the scratch folder. It then runs the normal SyncContacts step
 * against PlanningServer instead of a real server, so any writes during the step land only in the
 * copies. PlanningServer flattens each item with FlattenFields into a PlannedContact and passes it
 * to the OnContact handler. Suppliers run before customers, and the counts and final watermarks go
 * into the summary.
 */
#include "cli/dry_run.h"

#include <sys/stat.h>

#include "common/files.h"
#include "common/format.h"
#include "sync/contact_server.h"
#include "sync/contact_sync.h"
#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_query.h"
#include "sync/retry_list.h"
#include "sync/vyn_sync.h"

namespace adrelon::cli {
namespace {

using api::itemslib::TRpcDetailedItem;

// A server that takes every contact down instead of sending it.
class PlanningServer : public sync::ContactServer {
public:
    // handlers is kept as a reference, so the DryRunHandlers passed in must outlive the server.
    // RunDryRun keeps it on the stack for one step only.
    PlanningServer(sync::ContactKind kind, const DryRunHandlers& handlers) : kind_(kind), handlers_(handlers) {}

    // Returns empty user info and an empty user field list. NewUserField answers 0, so the step
    // can continue with no server at all.
    std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() override {
        return std::make_unique<api::userslib::TRpcUserInfo>();
    }
    std::unique_ptr<api::userfieldslib::TRpcUserFieldList> GetUserFields() override {
        return std::make_unique<api::userfieldslib::TRpcUserFieldList>();
    }
    int32_t NewUserField(api::userfieldslib::TRpcUserField&) override { return 0; }
    // The counter gives new items the IDs 1, 2, 3 and so on. Each planned creation is then written
    // into the scratch log under its own ID.
    int32_t NewItem(TRpcDetailedItem& item, bool) override {
        Plan(item, false, 0);
        return ++lastId_; // stands in for the server's ID in the scratch copy of the log only
    }
    void LockItem(int32_t) override {}
    // An update reports the ID the item already carries, which the sync step took from the copied
    // log.
    void PutItem(TRpcDetailedItem& item) override { Plan(item, true, item.ID); }
    void UnlockItem(int32_t) override {}

private:
    void Plan(const TRpcDetailedItem& item, bool update, int32_t itemId) {
        PlannedContact contact;
        contact.Kind = kind_;
        contact.Update = update;
        contact.ItemId = itemId;
        // The fields are flattened from an empty prefix, so paths read "Subject" or
        // "UserFields[2].Name".
        FlattenFields(item, "", contact.Fields);
        for (size_t i = 0; i + 1 < contact.Fields.size(); ++i) {
            const auto& [path, value] = contact.Fields[i];
            // Finds the user field whose Name is the ERP key field. Cutting the 4 characters
            // "Name" and adding "Value" turns "UserFields[2].Name" into "UserFields[2].Value". The
            // value at that path gives the ERP key.
            if (path.starts_with("UserFields[") && path.ends_with("].Name") && value == "JTLContactKey") {
                const std::string valuePath = path.substr(0, path.size() - 4) + "Value";
                for (const auto& [otherPath, otherValue] : contact.Fields)
                    if (otherPath == valuePath)
                        contact.Key = static_cast<int32_t>(std::strtol(otherValue.c_str(), nullptr, 10));
            }
        }
        if (handlers_.OnContact) handlers_.OnContact(contact);
    }

    sync::ContactKind kind_;
    const DryRunHandlers& handlers_;
    int32_t lastId_ = 0;
};

// A missing source is skipped, not treated as an error. The step then finds no copy and starts
// with no log or retry list of that kind.
void CopyIfPresent(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) == 0) common::CopyFileContents(from, to);
}

std::string ScalarText(const rpc::TVynRpcItem& item, const rpc::RpcField& field) {
    switch (field.kind) {
    case rpc::RpcKind::Integer:
    case rpc::RpcKind::Int64:
    case rpc::RpcKind::Boolean:
    case rpc::RpcKind::Enumeration:
    // Integer-like kinds, including booleans, enumerations and sets, are shown as their ordinal
    // number.
    case rpc::RpcKind::Set: return std::to_string(item.GetOrdinal(field));
    case rpc::RpcKind::Double: return std::to_string(item.GetFloat(field));
    case rpc::RpcKind::DateTime: return common::FormatSqlDateTime(item.GetFloat(field));
    case rpc::RpcKind::String: return item.GetText(field);
    case rpc::RpcKind::Binary: return "(" + std::to_string(item.GetText(field).size()) + " bytes)";
    // Nested records and arrays have no text of their own and give an empty string. FlattenFields
    // recurses into object fields instead of calling this.
    case rpc::RpcKind::Record:
    case rpc::RpcKind::Array: break;
    }
    return {};
}

} // namespace

void FlattenFields(const rpc::TVynRpcItem& item, const std::string& prefix,
                   std::vector<std::pair<std::string, std::string>>& out) {
    // Arrays are handled before fields. Each element gets "[i]" added to the prefix. Struct
    // elements recurse with a trailing dot, and other elements are written as text.
    if (const auto* array = dynamic_cast<const rpc::TVynRpcArray*>(&item)) {
        const auto* structs = dynamic_cast<const rpc::TVynRpcStructArray*>(array);
        for (int i = 0; i < array->Count(); ++i) {
            const std::string path = prefix + "[" + std::to_string(i) + "]";
            if (structs)
                FlattenFields(structs->Items(i), path + ".", out);
            else
                out.emplace_back(path, array->GetAsString(i));
        }
        return;
    }
    std::vector<const rpc::RpcClassInfo*> classes;
    // Walking the parent chain and inserting at the front orders the classes base first. Inherited
    // fields therefore come before the fields of the derived class.
    for (const rpc::RpcClassInfo* c = &item.RpcClass(); c; c = c->parent) classes.insert(classes.begin(), c);
    for (const rpc::RpcClassInfo* c : classes) {
        for (const rpc::RpcField& field : c->fields) {
            // Fields still at their initial value are skipped, so only fields that are set appear.
            if (item.IsInitial(field)) continue;
            const std::string path = prefix + field.name;
            if (field.IsObject()) {
                if (const rpc::TVynRpcItem* child = item.GetObject(field)) {
                    const bool isArray = field.kind == rpc::RpcKind::Array;
                    // Array children take the path without a dot because the array adds "[i]"
                    // itself. That gives "UserFields[2]." instead of "UserFields.[2].".
                    FlattenFields(*child, isArray ? path : path + ".", out);
                }
            } else {
                out.emplace_back(path, ScalarText(item, field));
            }
        }
    }
}

void RunDryRun(const sync::AdrelonSettings& settings, const std::string& dataFolder, const std::string& scratchFolder,
               const DryRunHandlers& handlers, sync::RunSummary& summary) {
    summary.DryRun = true;
    // Both queries share the one connection opened here. A connection failure escapes to the
    // caller.
    erp::ErpConnection connection(settings.Database);
    connection.Connect();
    erp::ErpQuery keyQuery(connection);
    erp::ErpQuery detailQuery(connection);

    std::string folder = dataFolder;
    // Adds a trailing slash so the file names below can simply be appended. scratchFolder gets no
    // such fix and must already end with '/'.
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    for (sync::ContactKind kind : {sync::ContactKind::Supplier, sync::ContactKind::Customer}) {
        // Cancellation is checked before each kind, so stopping after suppliers leaves the
        // customer counts untouched.
        if (handlers.Cancelled && handlers.Cancelled()) break;
        const std::string name(kind == sync::ContactKind::Customer ? sync::kCustomerLogName : sync::kSupplierLogName);
        const std::string copy = scratchFolder + name;
        CopyIfPresent(folder + name, copy);
        CopyIfPresent(sync::TVynSyncLog::JournalName(folder + name), sync::TVynSyncLog::JournalName(copy));
        // The retry list too: its due records are planned like the new block's.
        const std::string retry = sync::RetryListFileName(folder, kind);
        const std::string retryCopy = sync::RetryListFileName(scratchFolder, kind);
        CopyIfPresent(retry, retryCopy);
        CopyIfPresent(sync::RetryList::JournalName(retry), sync::RetryList::JournalName(retryCopy));

        sync::StepOptions options;
        options.Kind = kind;
        options.BlockSize = settings.Global.BlockSize;
        options.LogFileName = copy;
        options.RetryFileName = retryCopy;
        options.Context.SelectedGroup = settings.Global.SelectedGroup;
        options.Cancelled = handlers.Cancelled;
        options.OnRecordError = handlers.OnRecordError;
        // settings is const, so the watermark is a local copy. The step works on the copy, and the
        // stored settings never move.
        int64_t watermark = kind == sync::ContactKind::Customer ? settings.Global.LastCustomerRowVersion
                                                                : settings.Global.LastSupplierRowVersion;
        sync::StepResult result;
        PlanningServer server(kind, handlers);
        sync::SyncContacts(options, server, keyQuery, detailQuery, watermark, result);
        sync::KindSummary& k = kind == sync::ContactKind::Customer ? summary.Customers : summary.Suppliers;
        k.Keys = result.Keys;
        k.Created = result.Created;
        k.Updated = result.Updated;
        k.Failed = result.Failed;
        k.StillFailing = result.StillFailing;
        (kind == sync::ContactKind::Customer ? summary.CustomerRowVersion : summary.SupplierRowVersion) = watermark;
    }
}

} // namespace adrelon::cli
