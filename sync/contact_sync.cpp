#include "sync/contact_sync.h"

#include <sys/stat.h>
#include <utility>
#include <vector>

#include "api/rpc_usererror.h"
#include "rpc/vyn_rpcerror.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "sync/vyn_sync.h"

namespace adrelon::sync {

using namespace api::itemslib;

namespace {

enum class StoreOutcome { Created, Updated, Recreated };

using KeyEntry = erp::ErpKey;

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

const char* TableOf(ContactKind kind) { return kind == ContactKind::Customer ? "tKunde" : "tlieferant"; }
const char* KeyColumnOf(ContactKind kind) { return kind == ContactKind::Customer ? "kKunde" : "kLieferant"; }

// The record's rows come from the block read that holds it.
std::unique_ptr<TRpcDetailedItem> ReadCustomer(int32_t key, const ContactContext& context,
                                               const erp::ErpBlockReader& blocks) {
    const CustomerRows* rows = blocks.Customer(key);
    if (!rows) throw RecordError("Cannot read customer id \"" + std::to_string(key) + "\" from database.");
    return MapCustomer(*rows, context);
}

std::unique_ptr<TRpcDetailedItem> ReadSupplier(int32_t key, const ContactContext& context,
                                               const erp::ErpBlockReader& blocks) {
    const SupplierRows* rows = blocks.Supplier(key);
    if (!rows) throw RecordError("Cannot read supplier id \"" + std::to_string(key) + "\" from database.");
    return MapSupplier(*rows, context);
}

// Creates the contact, or replaces the item the log names.
StoreOutcome Store(ContactServer& server, sync::TVynSyncLog& log, const std::string& logFile, int32_t key,
                   TRpcDetailedItem& item) {
    const sync::TVynSyncItem* entry = log.Find(key);
    if (!entry) {
        const int32_t id = server.NewItem(item, false);
        log.Record(logFile, key, id);
        return StoreOutcome::Created;
    }
    const int32_t itemId = entry->ItemID;
    item.ID = itemId;
    try {
        server.LockItem(itemId);
    } catch (const rpc::EVynRpcUserError& e) {
        if (e.Code() != api::kUserErrorItemNotFound) throw;
        log.Delete(key);
        const int32_t id = server.NewItem(item, false);
        log.Record(logFile, key, id);
        return StoreOutcome::Recreated;
    }
    std::exception_ptr putError;
    try {
        server.PutItem(item);
    } catch (...) {
        putError = std::current_exception();
    }
    // Unlock after every successful Lock; an error of Put is the one that counts.
    if (putError) {
        try {
            server.UnlockItem(itemId);
        } catch (...) {
        }
        std::rethrow_exception(putError);
    }
    server.UnlockItem(itemId);
    return StoreOutcome::Updated;
}

} // namespace

std::string_view ContactKindName(ContactKind kind) { return kind == ContactKind::Customer ? "Kunde" : "Lieferant"; }

std::string KeyQuerySql(ContactKind kind, bool blocked) {
    std::string sql = std::string("SELECT ") + KeyColumnOf(kind) + ", bRowversion FROM \"dbo\".\"" + TableOf(kind) +
                      "\" WHERE bRowversion > :LastRowversion AND bRowversion < MIN_ACTIVE_ROWVERSION() "
                      "ORDER BY bRowversion";
    if (blocked) sql += " OFFSET 0 ROWS FETCH NEXT :RowCount ROWS ONLY";
    return sql + ";";
}

bool IsRecordFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecordError&) {
        return true;
    } catch (const erp::ErpError& e) {
        return e.Kind() == erp::ErpErrorKind::Conversion;
    } catch (const rpc::EVynRpcUserError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void SyncContacts(const StepOptions& options, ContactServer& server, erp::ErpQuery& keyQuery,
                  erp::ErpQuery& detailQuery, int64_t& watermark, StepResult& result) {
    sync::TVynSyncLog log;
    log.LoadFromFile(options.LogFileName);
    const std::string loaded = log.ToText();
    const auto saveLog = [&] {
        // Rewritten only when something changed, so a run with nothing to do leaves it alone.
        if (log.ToText() != loaded || !PathExists(options.LogFileName) ||
            PathExists(sync::TVynSyncLog::JournalName(options.LogFileName)))
            log.SaveToFile(options.LogFileName);
    };
    result = StepResult{};
    try {
        const bool blocked = options.BlockSize > 0;
        keyQuery.SetSQL(KeyQuerySql(options.Kind, blocked));
        keyQuery.SetParamInt64("LastRowversion", watermark);
        if (blocked) keyQuery.SetParamInt32("RowCount", options.BlockSize);
        const std::vector<KeyEntry> keys = erp::ReadKeys(keyQuery, KeyColumnOf(options.Kind));
        erp::ErpBlockReader blocks(detailQuery, options.Kind == ContactKind::Customer ? erp::ErpRecordKind::Customer
                                                                                      : erp::ErpRecordKind::Supplier);
        result.Keys = static_cast<int>(keys.size());

        for (size_t i = 0; i < keys.size(); ++i) {
            if (options.Cancelled && options.Cancelled()) {
                result.Cancelled = true;
                break;
            }
            if (options.OnProgress) options.OnProgress(static_cast<int>(i), result.Keys);
            const KeyEntry& k = keys[i];
            try {
                blocks.Fetch(keys, i);
                auto item = options.Kind == ContactKind::Customer ? ReadCustomer(k.Key, options.Context, blocks)
                                                                  : ReadSupplier(k.Key, options.Context, blocks);
                switch (Store(server, log, options.LogFileName, k.Key, *item)) {
                case StoreOutcome::Created: ++result.Created; break;
                case StoreOutcome::Updated: ++result.Updated; break;
                case StoreOutcome::Recreated: ++result.Recreated; break;
                }
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                if (!IsRecordFailure(error)) throw;
                ++result.Failed;
                if (options.OnRecordError) {
                    RecordFailure failure{options.Kind, k.Key, {}};
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        failure.Message = e.what();
                    }
                    options.OnRecordError(failure);
                }
            }
            if (watermark < k.RowVersion) watermark = k.RowVersion;
        }
    } catch (...) {
        try {
            saveLog();
        } catch (...) {
            // the journal still holds every mapping received; the first error is the one to show
        }
        throw;
    }
    saveLog();
}

} // namespace adrelon::sync
