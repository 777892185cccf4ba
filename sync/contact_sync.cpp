#include "sync/contact_sync.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <span>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "api/rpc_usererror.h"
#include "common/error.h"
#include "rpc/vyn_rpcerror.h"
#include "sync/erp/erp_block_reader.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "sync/retry_list.h"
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

// A value of the record's rows that cannot be read: one we cannot convert, or one the server
// could not (SQLSTATE class 22, a data exception, such as text in a number column).
bool IsDataError(const erp::ErpError& error) {
    return error.Kind() == erp::ErpErrorKind::Conversion || error.SqlState().rfind("22", 0) == 0;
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

// A record whose row is gone from the ERP.
class RecordGone : public RecordError {
public:
    using RecordError::RecordError;
};

bool RecordExists(ContactKind kind, int32_t key, erp::ErpQuery& query) {
    query.SetSQL(std::string("SELECT ") + KeyColumnOf(kind) + " FROM \"dbo\".\"" + TableOf(kind) + "\" WHERE " +
                 KeyColumnOf(kind) + "=:ID;");
    query.SetParamInt32("ID", key);
    query.Execute();
    return query.RecordCount() > 0;
}

// "%s" := the kind's name, "%d" := number, each once, in the text as given (never a format
// string: the text may come from a language file).
std::string NoteText(std::string text, const std::string& name, int64_t number) {
    const size_t s = text.find("%s");
    if (s != std::string::npos) text.replace(s, 2, name);
    const size_t d = text.find("%d");
    if (d != std::string::npos) text.replace(d, 2, std::to_string(number));
    return text;
}

std::string MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

int64_t SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One step's work on its log and retry list.
class Step {
public:
    Step(const StepOptions& options, ContactServer& server, erp::ErpQuery& keyQuery, erp::ErpQuery& detailQuery,
         StepResult& result)
        : options_(options), server_(server), keyQuery_(keyQuery),
          blocks_(detailQuery,
                  options.Kind == ContactKind::Customer ? erp::ErpRecordKind::Customer : erp::ErpRecordKind::Supplier),
          result_(result), retry_(options.RetryFileName.empty()
                                      ? options.LogFileName.substr(0, options.LogFileName.rfind('.')) + ".retry"
                                      : options.RetryFileName) {}

    void Load() {
        log_.LoadFromFile(options_.LogFileName);
        loadedLog_ = log_.ToText();
        retry_.Load(true);
        loadedRetry_ = retry_.ToText();
        allDue_ = retry_.SettingsStamp() != options_.SettingsStamp;
    }

    // Saves what changed; the log first, so that a saved retry list never names a record
    // whose mapping is not on disk.
    void Save() {
        if (log_.ToText() != loadedLog_ || !PathExists(options_.LogFileName) ||
            PathExists(TVynSyncLog::JournalName(options_.LogFileName)))
            log_.SaveToFile(options_.LogFileName);
        if (retry_.ToText() != loadedRetry_ || PathExists(RetryList::JournalName(retry_.FileName())) ||
            (!retry_.Empty() && !PathExists(retry_.FileName())))
            retry_.Save();
    }

    void Run(int64_t& watermark) {
        retry_.SetSettingsStamp(options_.SettingsStamp);
        now_ = Now();
        SettleNewNotes();
        ReleaseLeftLocks();

        // The due entries of the retry list first, then the new block.
        std::vector<int32_t> due = retry_.DueKeys(now_, allDue_);
        for (const int32_t key : extra_)
            if (!std::binary_search(due.begin(), due.end(), key))
                due.insert(std::upper_bound(due.begin(), due.end(), key), key);
        std::erase_if(due, [&](int32_t key) { return skip_.count(key) > 0; });
        for (size_t first = 0; first < due.size(); first += erp::ErpBlockReader::kBlockKeys) {
            const size_t count = std::min(erp::ErpBlockReader::kBlockKeys, due.size() - first);
            readAlone_ = !ReadsWhole([&] { blocks_.Read(std::span<const int32_t>(due).subspan(first, count)); });
            for (size_t i = first; i < first + count; ++i) {
                if (Cancelled()) return;
                ++result_.Retried;
                handled_.insert(due[i]);
                Handle(due[i]);
            }
        }

        const bool blocked = options_.BlockSize > 0;
        keyQuery_.SetSQL(KeyQuerySql(options_.Kind, blocked));
        keyQuery_.SetParamInt64("LastRowversion", watermark);
        if (blocked) keyQuery_.SetParamInt32("RowCount", options_.BlockSize);
        const std::vector<KeyEntry> keys = erp::ReadKeys(keyQuery_, KeyColumnOf(options_.Kind));
        result_.Keys = static_cast<int>(keys.size());

        size_t aloneUntil = 0; // records read one at a time up to this index
        for (size_t i = 0; i < keys.size(); ++i) {
            if (Cancelled()) return;
            if (options_.OnProgress) options_.OnProgress(static_cast<int>(i), result_.Keys);
            const KeyEntry& k = keys[i];
            // Handled above (stored, or failed and on the list), or left for the locking run.
            if (!handled_.count(k.Key) && !skip_.count(k.Key)) {
                handled_.insert(k.Key);
                readAlone_ = i < aloneUntil;
                if (!readAlone_ && !ReadsWhole([&] { blocks_.Fetch(keys, i); })) {
                    readAlone_ = true;
                    aloneUntil = i + erp::ErpBlockReader::kBlockKeys;
                }
                Handle(k.Key);
            }
            if (watermark < k.RowVersion) watermark = k.RowVersion;
        }
    }

    void Finish() { result_.Waiting = retry_.Entries(); }

private:
    int64_t Now() const { return options_.Now ? options_.Now() : SystemNow(); }
    bool Cancelled() {
        if (options_.Cancelled && options_.Cancelled()) {
            result_.Cancelled = true;
            return true;
        }
        return false;
    }
    const std::string& KindName() const {
        return options_.Kind == ContactKind::Customer ? options_.Texts.CustomerName : options_.Texts.SupplierName;
    }

    void Report(int32_t key, std::string message, RecordProblem problem) {
        if (problem == RecordProblem::PossibleDuplicate && !namedDuplicates_.insert(key).second) return; // once a run
        RecordFailure failure{options_.Kind, key, std::move(message), problem};
        if (problem == RecordProblem::PossibleDuplicate) result_.PossibleDuplicates.push_back(failure);
        if (problem == RecordProblem::NoLongerInErp) result_.Gone.push_back(failure);
        if (options_.OnRecordError) options_.OnRecordError(failure);
    }

    // Creation notes an ended run left: a note whose mapping did not follow names a record
    // the server may hold twice. It goes on the retry list and is created again.
    void SettleNewNotes() {
        const std::vector<NewNote> notes = retry_.News();
        for (const NewNote& note : notes) {
            const TVynSyncItem* entry = log_.Find(note.Key);
            if (!(entry && entry->ItemID != note.ItemID)) {
                const std::string message = NoteText(options_.Texts.InterruptedNew, KindName(), note.Key);
                retry_.Fail(note.Key, now_, message, true);
                Report(note.Key, message, RecordProblem::PossibleDuplicate);
                extra_.push_back(note.Key);
            }
            retry_.ClearNew(note.Key);
        }
    }

    // Lock notes an ended run left: its items are unlocked as its session, then retried.
    void ReleaseLeftLocks() {
        const std::vector<LockNote> notes = retry_.Locks();
        for (const LockNote& note : notes) {
            bool released = false;
            {
                try {
                    // An earlier run of this program instance locked it under this very session.
                    std::unique_ptr<ContactServer> opened;
                    if (note.InstanceId != options_.InstanceId && options_.OpenSession && !note.InstanceId.empty())
                        opened = options_.OpenSession(note.InstanceId);
                    ContactServer* session = note.InstanceId == options_.InstanceId ? &server_ : opened.get();
                    if (!session) throw common::AdrelonError("no session");
                    session->UnlockItem(note.ItemID);
                    released = true;
                    ++result_.Unlocked;
                } catch (const rpc::EVynRpcUserError& e) {
                    released = e.Code() == api::kUserErrorItemNotFound; // nothing left to unlock
                } catch (const std::exception&) {
                    // that session could not be used (login refused, connection): tried again next run
                }
            }
            if (released) {
                retry_.ClearLock(note.Key);
                extra_.push_back(note.Key);
                continue;
            }
            // The note stays for the next run; the record waits with a message that says why.
            const std::string message = NoteText(options_.Texts.StillLocked, KindName(), note.ItemID);
            retry_.Fail(note.Key, now_, message);
            ++result_.Failed;
            Report(note.Key, message, RecordProblem::Failed);
            skip_.insert(note.Key);
        }
    }

    // Runs a block read; false when a value of the block did not convert. Such a value spoils
    // the whole statement, so the block's records are then read one at a time and only the
    // record that holds it fails.
    static bool ReadsWhole(const std::function<void()>& read) {
        try {
            read();
            return true;
        } catch (const erp::ErpError& e) {
            if (!IsDataError(e)) throw;
            return false;
        }
    }

    std::unique_ptr<TRpcDetailedItem> Read(int32_t key) {
        if (readAlone_) blocks_.Read(std::span<const int32_t>(&key, 1));
        const auto gone = [&] {
            return RecordExists(options_.Kind, key, keyQuery_) ? std::exception_ptr()
                                                               : std::make_exception_ptr(RecordGone("gone"));
        };
        try {
            return options_.Kind == ContactKind::Customer ? ReadCustomer(key, options_.Context, blocks_)
                                                          : ReadSupplier(key, options_.Context, blocks_);
        } catch (const RecordError&) {
            // "Cannot read ... id" also when a customer's group row is missing: gone only when
            // the record's own row is.
            if (const std::exception_ptr e = gone()) std::rethrow_exception(e);
            throw;
        }
    }

    void Handle(int32_t key) {
        bool possibleDuplicate = false;
        try {
            auto item = Read(key);
            switch (Store(key, *item, possibleDuplicate)) {
            case StoreOutcome::Created: ++result_.Created; break;
            case StoreOutcome::Updated: ++result_.Updated; break;
            case StoreOutcome::Recreated: ++result_.Recreated; break;
            }
            // A record flagged when its creation's answer was lost is named again by the run
            // that stores it, so that its report says which contact to check.
            if (const RetryEntry* entry = retry_.Find(key); entry && entry->PossibleDuplicate) {
                const std::string interrupted = NoteText(options_.Texts.InterruptedNew, KindName(), key);
                Report(key,
                       entry->Message == interrupted ? interrupted
                                                     : NoteText(options_.Texts.LostNewAnswer, KindName(), key),
                       RecordProblem::PossibleDuplicate);
            }
            retry_.Remove(key);
        } catch (const RecordGone&) {
            if (retry_.Find(key)) {
                retry_.Remove(key);
                Report(key, NoteText(options_.Texts.NoLongerInErp, KindName(), key), RecordProblem::NoLongerInErp);
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            const std::string message = MessageOf(error);
            retry_.Fail(key, now_, message, possibleDuplicate);
            ++result_.Failed;
            Report(key, message, RecordProblem::Failed);
            if (possibleDuplicate)
                Report(key, NoteText(options_.Texts.LostNewAnswer, KindName(), key), RecordProblem::PossibleDuplicate);
            if (!IsRecordFailure(error)) throw; // the server, network or database: the step ends
        }
    }

    int32_t Create(int32_t key, TRpcDetailedItem& item, int32_t itemIdBefore, bool& possibleDuplicate) {
        retry_.NoteNew(key, itemIdBefore);
        int32_t id = 0;
        try {
            id = server_.NewItem(item, false);
        } catch (const rpc::EVynRpcUserError&) {
            retry_.ClearNew(key); // refused: nothing was made
            throw;
        } catch (...) {
            // The server may have made the item before the answer was lost.
            possibleDuplicate = true;
            retry_.ClearNew(key);
            throw;
        }
        log_.Record(options_.LogFileName, key, id);
        retry_.ClearNew(key);
        return id;
    }

    // Creates the contact, or replaces the item the log names. Every Lock is noted before it is
    // sent and cleared once the item is known to be unlocked.
    StoreOutcome Store(int32_t key, TRpcDetailedItem& item, bool& possibleDuplicate) {
        const TVynSyncItem* entry = log_.Find(key);
        if (!entry) {
            Create(key, item, 0, possibleDuplicate);
            return StoreOutcome::Created;
        }
        const int32_t itemId = entry->ItemID;
        item.ID = itemId;
        retry_.NoteLock(key, itemId, options_.InstanceId);
        try {
            server_.LockItem(itemId);
        } catch (const rpc::EVynRpcUserError& e) {
            retry_.ClearLock(key); // the server answered: not locked
            if (e.Code() != api::kUserErrorItemNotFound) throw;
            // The item is gone: made anew; the old mapping stays until the new one replaces it.
            Create(key, item, itemId, possibleDuplicate);
            return StoreOutcome::Recreated;
        }
        std::exception_ptr putError;
        try {
            server_.PutItem(item);
        } catch (...) {
            putError = std::current_exception();
        }
        // Unlock after every successful Lock; an error of Put is the one that counts.
        try {
            server_.UnlockItem(itemId);
            retry_.ClearLock(key);
        } catch (const rpc::EVynRpcUserError&) {
            retry_.ClearLock(key);
            if (!putError) throw;
        } catch (...) {
            if (!putError) throw; // the note stays: the next run unlocks it
        }
        if (putError) std::rethrow_exception(putError);
        return StoreOutcome::Updated;
    }

    const StepOptions& options_;
    ContactServer& server_;
    erp::ErpQuery& keyQuery_;
    erp::ErpBlockReader blocks_;
    StepResult& result_;
    TVynSyncLog log_;
    RetryList retry_;
    std::string loadedLog_;
    std::string loadedRetry_;
    bool allDue_ = false;
    bool readAlone_ = false; // the record in hand is read on its own
    int64_t now_ = 0;
    std::vector<int32_t> extra_;        // records to retry now whatever their due time
    std::set<int32_t> skip_;            // records left alone in this run
    std::set<int32_t> handled_;         // records done in this run
    std::set<int32_t> namedDuplicates_; // possible duplicates named in this run
};

} // namespace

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
        return IsDataError(e);
    } catch (const rpc::EVynRpcUserError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void SyncContacts(const StepOptions& options, ContactServer& server, erp::ErpQuery& keyQuery,
                  erp::ErpQuery& detailQuery, int64_t& watermark, StepResult& result) {
    result = StepResult{};
    Step step(options, server, keyQuery, detailQuery, result);
    step.Load();
    try {
        step.Run(watermark);
    } catch (...) {
        step.Finish();
        try {
            step.Save();
        } catch (...) {
            // the journals still hold every change; the first error is the one to show
        }
        throw;
    }
    step.Finish();
    step.Save();
}

} // namespace adrelon::sync
