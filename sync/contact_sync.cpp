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

struct KeyEntry {
    int32_t key;
    int64_t rowversion;
};

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

const char* TableOf(ContactKind kind) { return kind == ContactKind::Customer ? "tKunde" : "tlieferant"; }
const char* KeyColumnOf(ContactKind kind) { return kind == ContactKind::Customer ? "kKunde" : "kLieferant"; }

std::vector<ErpRow> DetailRows(erp::ErpQuery& query, const std::string& sql, int32_t key) {
    query.SetSQL(sql);
    query.SetParamInt32("ID", key);
    query.Execute();
    return ErpRow::AllRows(query);
}

std::unique_ptr<TRpcDetailedItem> ReadCustomer(int32_t key, const ContactContext& context, erp::ErpQuery& keyQuery,
                                               erp::ErpQuery& detailQuery) {
    keyQuery.SetSQL("SELECT * FROM \"dbo\".\"tKunde\" JOIN \"dbo\".\"tKundenGruppe\" ON "
                    "\"dbo\".\"tKunde\".\"kKundenGruppe\" = \"dbo\".\"tKundenGruppe\".\"kKundenGruppe\" "
                    "WHERE kKunde=:ID;");
    keyQuery.SetParamInt32("ID", key);
    keyQuery.Execute();
    if (keyQuery.RecordCount() != 1)
        throw RecordError("Cannot read customer id \"" + std::to_string(key) + "\" from database.");
    CustomerRows rows;
    rows.Customer = ErpRow::FromQuery(keyQuery);
    rows.Addresses =
        DetailRows(detailQuery, "SELECT * FROM \"dbo\".\"tAdresse\" WHERE kKunde=:ID ORDER BY kAdresse;", key);
    if (rows.Addresses.empty())
        throw RecordError("Cannot read address data for customer id \"" + std::to_string(key) + "\" from database.");
    rows.ContactPersons = DetailRows(
        detailQuery, "SELECT * FROM \"dbo\".\"tansprechpartner\" WHERE kKunde=:ID ORDER BY kAnsprechpartner;", key);
    rows.BankAccounts =
        DetailRows(detailQuery, "SELECT * FROM \"dbo\".\"tkontodaten\" WHERE kKunde=:ID ORDER BY kKontoDaten;", key);
    return MapCustomer(rows, context);
}

std::unique_ptr<TRpcDetailedItem> ReadSupplier(int32_t key, const ContactContext& context, erp::ErpQuery& keyQuery,
                                               erp::ErpQuery& detailQuery) {
    keyQuery.SetSQL("SELECT * FROM \"dbo\".\"tlieferant\" WHERE kLieferant=:ID;");
    keyQuery.SetParamInt32("ID", key);
    keyQuery.Execute();
    if (keyQuery.RecordCount() != 1)
        throw RecordError("Cannot read supplier id \"" + std::to_string(key) + "\" from database.");
    SupplierRows rows;
    rows.Supplier = ErpRow::FromQuery(keyQuery);
    rows.ContactPersons = DetailRows(
        detailQuery, "SELECT * FROM \"dbo\".\"tansprechpartner\" WHERE kLieferant=:ID ORDER BY kAnsprechpartner;", key);
    rows.BankAccounts = DetailRows(
        detailQuery, "SELECT * FROM \"dbo\".\"tkontodaten\" WHERE kLieferant=:ID ORDER BY kKontoDaten;", key);
    return MapSupplier(rows, context);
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
        keyQuery.Execute();
        std::vector<KeyEntry> keys;
        keys.reserve(static_cast<size_t>(keyQuery.RecordCount()));
        for (const ErpRow& row : ErpRow::AllRows(keyQuery))
            keys.push_back(
                {row.AsInteger(KeyColumnOf(options.Kind)), erp::RowversionToInt64(row.Field("bRowversion").AsBytes())});
        result.Keys = static_cast<int>(keys.size());

        for (size_t i = 0; i < keys.size(); ++i) {
            if (options.Cancelled && options.Cancelled()) {
                result.Cancelled = true;
                break;
            }
            if (options.OnProgress) options.OnProgress(static_cast<int>(i), result.Keys);
            const KeyEntry& k = keys[i];
            try {
                auto item = options.Kind == ContactKind::Customer
                                ? ReadCustomer(k.key, options.Context, keyQuery, detailQuery)
                                : ReadSupplier(k.key, options.Context, keyQuery, detailQuery);
                switch (Store(server, log, options.LogFileName, k.key, *item)) {
                case StoreOutcome::Created: ++result.Created; break;
                case StoreOutcome::Updated: ++result.Updated; break;
                case StoreOutcome::Recreated: ++result.Recreated; break;
                }
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                if (!IsRecordFailure(error)) throw;
                ++result.Failed;
                if (options.OnRecordError) {
                    RecordFailure failure{options.Kind, k.key, {}};
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        failure.Message = e.what();
                    }
                    options.OnRecordError(failure);
                }
            }
            if (watermark < k.rowversion) watermark = k.rowversion;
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
