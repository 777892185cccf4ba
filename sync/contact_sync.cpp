#include "sync/contact_sync.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "api/rpc_usererror.h"
#include "common/error.h"
#include "common/text_format.h"
#include "rpc/binary_encoding.h"
#include "rpc/vyn_rpcerror.h"
#include "sync/erp/erp_block_reader.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "sync/record_lanes.h"
#include "sync/record_store.h"
#include "sync/retry_list.h"
#include "sync/vyn_sync.h"

namespace adrelon::sync {

using namespace api::itemslib;

namespace {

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

// "%s" := the kind's name, "%d" := number, in whichever order the text holds them (never a
// format string: the text may come from a language file).
std::string NoteText(const std::string& text, const std::string& name, int64_t number) {
    const std::string value = std::to_string(number);
    const std::string order = common::Placeholders(text);
    if (order == "d") return common::FormatText(text, {value});
    if (order.rfind("ds", 0) == 0) return common::FormatText(text, {value, name});
    return common::FormatText(text, {name, value});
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

// The step's server first, then the further sessions.
std::vector<ContactServer*> SessionsOf(ContactServer& server, const StepOptions& options) {
    std::vector<ContactServer*> sessions{&server};
    for (ContactServer* more : options.MoreServers)
        if (more) sessions.push_back(more);
    return sessions;
}

// One step's work on its log and retry list. The step's thread reads the ERP, builds the
// contacts and keeps the books (results, reports, retry entries, watermark); the server calls
// of a record run on that thread too, or, with further sessions, on a lane of their own per
// session. Lanes touch the log and the retry list only under filesMutex_.
class Step {
public:
    Step(const StepOptions& options, ContactServer& server, erp::ErpQuery& keyQuery, erp::ErpQuery& detailQuery,
         StepResult& result)
        : options_(options), server_(server), servers_(SessionsOf(server, options)), keyQuery_(keyQuery),
          blocks_(detailQuery,
                  options.Kind == ContactKind::Customer ? erp::ErpRecordKind::Customer : erp::ErpRecordKind::Supplier),
          result_(result), retry_(options.RetryFileName.empty()
                                      ? options.LogFileName.substr(0, options.LogFileName.rfind('.')) + ".retry"
                                      : options.RetryFileName) {
        if (servers_.size() > 1)
            lanes_ = std::make_unique<RecordLanes>(
                servers_,
                [this](ContactServer& session, int lane, RecordJob& job, const RecordLanes::TakeNextFn& takeNext) {
                    Store(session, lane, job, takeNext);
                },
                [](std::exception_ptr error) { return !IsRecordFailure(error); }, options.Cancelled);
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    void Load() {
        log_.LoadFromFile(options_.LogFileName);
        retry_.Load(true, TVynSyncLog::JournalName(options_.LogFileName));
        retry_.ShareJournal([this] { return store_.OpenJournals(); });
        allDue_ = retry_.SettingsStamp() != options_.SettingsStamp;
    }

    // Saves what changed: every change since the last save is in the kind's journal (or the
    // retry list's own, from an earlier version). The log first, so that a saved retry list
    // never names a record whose mapping is not on disk; the journal goes once both are saved.
    void Save() {
        const std::string& logFile = options_.LogFileName;
        const bool journal = log_.JournalOpen() || PathExists(TVynSyncLog::JournalName(logFile));
        const bool oldJournal = PathExists(RetryList::JournalName(retry_.FileName()));
        if (journal || !PathExists(logFile)) log_.SaveToFile(logFile, true);
        if (journal || oldJournal || (!retry_.Empty() && !PathExists(retry_.FileName()))) retry_.Save();
        if (journal) TVynSyncLog::DropJournal(logFile);
    }

    // Handles the records; the records sent are finished whatever ends the step. Raises the
    // error that ended it.
    void Run(int64_t& watermark) {
        watermark_ = &watermark;
        try {
            Work();
        } catch (...) {
            Stop(std::current_exception()); // the ERP or a file failed: no queued record starts
            Drain();
            lanes_.reset();
            throw;
        }
        Drain();
        lanes_.reset();
        if (error_) std::rethrow_exception(error_);
    }

    void Finish() { result_.Waiting = retry_.Entries(); }

private:
    static constexpr size_t kNoIndex = RecordJob::kNoIndex;
    using Job = RecordJob;

    bool Stopping() const { return error_ || (lanes_ && lanes_->Stopping()); }

    void Work() {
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
        retried_ = due;
        for (size_t first = 0; first < due.size(); first += erp::ErpBlockReader::kBlockKeys) {
            const size_t count = std::min(erp::ErpBlockReader::kBlockKeys, due.size() - first);
            readAlone_ = !ReadsWhole([&] { blocks_.Read(std::span<const int32_t>(due).subspan(first, count)); });
            for (size_t i = first; i < first + count; ++i) {
                if (error_ || Cancelled()) return;
                ++result_.Retried;
                Handle(due[i], kNoIndex);
            }
        }
        // Every retried record is done before the block: one of them may be in the block too.
        Drain();
        if (error_ || Stopping()) return;

        const bool blocked = options_.BlockSize > 0;
        keyQuery_.SetSQL(KeyQuerySql(options_.Kind, blocked));
        keyQuery_.SetParamInt64("LastRowversion", *watermark_);
        if (blocked) keyQuery_.SetParamInt32("RowCount", options_.BlockSize);
        keys_ = erp::ReadKeys(keyQuery_, KeyColumnOf(options_.Kind));
        done_.assign(keys_.size(), false);
        result_.Keys = static_cast<int>(keys_.size());
        doneCount_ = 0;
        if (options_.OnProgress) options_.OnProgress(0, result_.Keys);

        size_t aloneUntil = 0; // records read one at a time up to this index
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (error_ || Cancelled()) return;
            const KeyEntry& k = keys_[i];
            // Handled above (stored, or failed and on the list), or left for the locking run.
            if (!std::binary_search(retried_.begin(), retried_.end(), k.Key) && !skip_.count(k.Key)) {
                readAlone_ = i < aloneUntil;
                if (!readAlone_ && !ReadsWhole([&] { blocks_.Fetch(keys_, i); })) {
                    readAlone_ = true;
                    aloneUntil = i + erp::ErpBlockReader::kBlockKeys;
                }
                Handle(k.Key, i);
            } else {
                MarkDone(i);
            }
        }
    }

    // The watermark passes a record once it and every record before it in the block are done.
    void MarkDone(size_t index) {
        if (index == kNoIndex || done_[index]) return;
        done_[index] = true;
        ++doneCount_;
        if (options_.OnProgress) options_.OnProgress(doneCount_, result_.Keys);
        while (passed_ < keys_.size() && done_[passed_]) {
            if (*watermark_ < keys_[passed_].RowVersion) *watermark_ = keys_[passed_].RowVersion;
            ++passed_;
        }
    }

    // A failure of the server, the network, the database or the files: nothing new starts.
    void Stop(std::exception_ptr error) {
        if (!error_) error_ = error;
        if (lanes_) lanes_->Stop();
    }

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

    void Report(int32_t key, std::string message, RecordProblem problem, bool repeated = false) {
        if (problem == RecordProblem::PossibleDuplicate && !namedDuplicates_.insert(key).second) return; // once a run
        RecordFailure failure{options_.Kind, key, std::move(message), problem, repeated};
        if (problem == RecordProblem::PossibleDuplicate) result_.PossibleDuplicates.push_back(failure);
        if (problem == RecordProblem::NoLongerInErp) result_.Gone.push_back(failure);
        if (problem == RecordProblem::TextLost) result_.TextLost.push_back(failure);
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
                if (!retry_.Contains(note.Key)) listedNow_.insert(note.Key);
                retry_.Fail(note.Key, now_, message, true);
                Report(note.Key, message, RecordProblem::PossibleDuplicate);
                extra_.push_back(note.Key);
            }
            retry_.ClearNew(note.Key);
        }
    }

    // Lock notes an ended run left: its items are unlocked as its session, then retried. The
    // server keeps locks per login, and every connection of a run logs in alike.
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
            CountFailure(note.Key, retry_.Fail(note.Key, now_, message), message);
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
            return blocks_.Exists(key) ? std::exception_ptr() : std::make_exception_ptr(RecordGone("gone"));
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

    // Reads the record and sends it on its way.
    void Handle(int32_t key, size_t index) {
        Job job;
        job.Index = index;
        job.Key = key;
        try {
            job.Item = Read(key);
        } catch (const RecordGone&) {
            Complete([&] {
                bool waited = false;
                {
                    std::lock_guard guard(filesMutex_);
                    waited = retry_.Contains(key);
                    if (waited) retry_.Remove(key);
                }
                if (waited)
                    Report(key, NoteText(options_.Texts.NoLongerInErp, KindName(), key), RecordProblem::NoLongerInErp);
                MarkDone(index);
            });
            return;
        } catch (...) {
            job.Error = std::current_exception();
            Complete(job);
            return;
        }
        if (options_.Win1252Text) job.TextLost = rpc::TextLostInBinary(*job.Item);
        Send(std::move(job));
    }

    // The books of a record whose calls have ended; on the step's thread.
    void Complete(Job& job) {
        Complete([&] {
            if (job.Error)
                Failed(job);
            else
                Stored(job);
        });
    }
    template <typename Books> void Complete(const Books& books) {
        try {
            books();
        } catch (...) {
            Stop(std::current_exception()); // a file could not be written
        }
    }

    void Stored(const Job& job) {
        switch (job.Outcome) {
        case StoreOutcome::Created: ++result_.Created; break;
        case StoreOutcome::Updated: ++result_.Updated; break;
        case StoreOutcome::Recreated: ++result_.Recreated; break;
        }
        // A record flagged when its creation's answer was lost is named again by the run
        // that stores it, so that its report says which contact to check.
        std::optional<std::string> duplicate;
        {
            std::lock_guard guard(filesMutex_);
            if (const std::optional<RetryEntry> entry = retry_.Find(job.Key); entry && entry->PossibleDuplicate) {
                const std::string interrupted = NoteText(options_.Texts.InterruptedNew, KindName(), job.Key);
                duplicate = entry->Message == interrupted ? interrupted
                                                          : NoteText(options_.Texts.LostNewAnswer, KindName(), job.Key);
            }
        }
        if (duplicate) Report(job.Key, *duplicate, RecordProblem::PossibleDuplicate);
        if (!job.TextLost.empty()) Report(job.Key, TextLostNote(job), RecordProblem::TextLost);
        {
            std::lock_guard guard(filesMutex_);
            // A created record's removal rode on its mapping line.
            retry_.Remove(job.Key, job.Outcome != StoreOutcome::Updated);
        }
        MarkDone(job.Index);
    }

    // A failed record, now on the retry list as entry: a new failure, or one that still fails
    // (it waited on the list before this failure, and not only since this run's settling).
    void CountFailure(int32_t key, const RetryEntry& entry, const std::string& message) {
        const bool repeated = entry.Attempts > 1 && !listedNow_.count(key);
        ++(repeated ? result_.StillFailing : result_.Failed);
        Report(key, message, RecordProblem::Failed, repeated);
    }

    // "%s %d ... %s": the kind's name, the key and the fields, in the text's order.
    std::string TextLostNote(const Job& job) const {
        std::string fields;
        for (const std::string& path : job.TextLost) fields += (fields.empty() ? "" : ", ") + path;
        std::array<std::string, 3> values;
        const std::string order = common::Placeholders(options_.Texts.TextLost);
        bool named = false;
        for (size_t i = 0; i < std::min(order.size(), values.size()); ++i) {
            if (order[i] == 'd') {
                values[i] = std::to_string(job.Key);
            } else {
                values[i] = named ? fields : KindName();
                named = true;
            }
        }
        return common::FormatText(options_.Texts.TextLost, {values[0], values[1], values[2]});
    }

    void Failed(const Job& job) {
        const std::string message = MessageOf(job.Error);
        RetryEntry entry;
        {
            std::lock_guard guard(filesMutex_);
            entry = retry_.Fail(job.Key, now_, message, job.PossibleDuplicate);
        }
        CountFailure(job.Key, entry, message);
        if (job.PossibleDuplicate)
            Report(job.Key, NoteText(options_.Texts.LostNewAnswer, KindName(), job.Key),
                   RecordProblem::PossibleDuplicate);
        if (IsRecordFailure(job.Error))
            MarkDone(job.Index);
        else
            Stop(job.Error); // the server, network or database: the step ends
    }

    // Stores the record on the step's server at once, or queues it for the lanes.
    void Send(Job job) {
        if (!lanes_) {
            Store(server_, 0, job, {});
            Complete(job);
            return;
        }
        // Nothing new starts once the step ends; the record read stays before the watermark.
        if (!lanes_->WaitForRoom(books_)) return;
        if (Cancelled()) {
            lanes_->Stop();
            return;
        }
        lanes_->Queue(std::move(job));
    }

    // Waits for every record sent and keeps its books; records still queued when the step
    // ends stay before the watermark.
    void Drain() {
        if (lanes_ && lanes_->Drain(books_) > 0 && !error_) result_.Cancelled = true;
    }

    // The record's calls; what came of them goes into job.
    void Store(ContactServer& server, int lane, Job& job, const RecordLanes::TakeNextFn& takeNext) {
        const RecordStore::TakeNextFn next = [&]() -> std::optional<NextRecord> {
            RecordJob* taken = takeNext ? takeNext() : nullptr;
            if (!taken) return std::nullopt;
            return NextRecord{taken->Key, &taken->CreationNoted};
        };
        try {
            job.Outcome = store_.Store(server, lane, job.Key, *job.Item, job.PossibleDuplicate, job.CreationNoted,
                                       takeNext ? next : RecordStore::TakeNextFn());
        } catch (...) {
            job.Error = std::current_exception();
        }
    }

    const StepOptions& options_;
    ContactServer& server_;
    std::vector<ContactServer*> servers_; // server_ first
    erp::ErpQuery& keyQuery_;
    erp::ErpBlockReader blocks_;
    StepResult& result_;
    TVynSyncLog log_;
    RetryList retry_;
    std::mutex filesMutex_; // log_ and retry_ while lanes run
    RecordStore store_{
        log_, retry_, filesMutex_, options_.LogFileName, options_.InstanceId, static_cast<int>(servers_.size())};
    bool allDue_ = false;
    bool readAlone_ = false; // the record in hand is read on its own
    int64_t now_ = 0;
    int64_t* watermark_ = nullptr;
    std::vector<KeyEntry> keys_;        // the block, by row version
    int doneCount_ = 0;                 // records of the block done
    std::vector<bool> done_;            // per key: stored, failed for its own reason or left alone
    size_t passed_ = 0;                 // keys the watermark has passed
    std::exception_ptr error_;          // what ended the step
    std::vector<int32_t> extra_;        // records to retry now whatever their due time
    std::set<int32_t> skip_;            // records left alone in this run
    std::vector<int32_t> retried_;      // records retried in this run, by key (the block's are each once)
    std::set<int32_t> namedDuplicates_; // possible duplicates named in this run
    std::set<int32_t> listedNow_;       // records this run's settling put on the retry list

    std::unique_ptr<RecordLanes> lanes_; // with further sessions
    const RecordLanes::BooksFn books_ = [this](Job& job) { Complete(job); };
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
    // The files are saved before the waiting records are copied out, so that the file text
    // and the copy are not held at once.
    try {
        step.Run(watermark);
    } catch (...) {
        try {
            step.Save();
        } catch (...) {
            // the journals still hold every change; the first error is the one to show
        }
        step.Finish();
        throw;
    }
    try {
        step.Save();
    } catch (...) {
        step.Finish();
        throw;
    }
    step.Finish();
}

} // namespace adrelon::sync
