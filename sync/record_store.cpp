#include "sync/record_store.h"

#include <utility>

#include "api/rpc_usererror.h"
#include "rpc/vyn_rpcerror.h"

namespace adrelon::sync {

using api::itemslib::TRpcDetailedItem;

RecordStore::RecordStore(TVynSyncLog& log, RetryList& retry, std::mutex& mutex, std::string logFileName,
                         std::string instanceId, int connections)
    : log_(log), retry_(retry), mutex_(mutex), logFileName_(std::move(logFileName)), instanceId_(std::move(instanceId)),
      connections_(connections) {}

// The journal stays open for the rest of the step, from before its first call: a mapping
// then needs no file to be opened once its item exists, and the background flush lets at most
// one mapping per connection wait for the disk.
JournalFile* RecordStore::OpenJournals() {
    if (!log_.JournalOpen()) log_.OpenJournal(logFileName_, connections_);
    return log_.Journal();
}

int32_t RecordStore::Create(ContactServer& server, int lane, int32_t key, TRpcDetailedItem& item, int32_t itemIdBefore,
                            bool& possibleDuplicate, bool creationNoted, const TakeNextFn& takeNext) {
    JournalFile* journal = nullptr;
    {
        std::lock_guard guard(mutex_);
        journal = OpenJournals();
        if (!creationNoted) retry_.NoteNew(key, itemIdBefore);
    }
    journal->Expect(lane); // a commit waits a little for this answer's line
    int32_t id = 0;
    try {
        id = server.NewItem(item, false);
    } catch (const rpc::EVynRpcUserError&) {
        journal->Unexpect(lane);
        std::lock_guard guard(mutex_);
        retry_.ClearNew(key); // refused: nothing was made
        throw;
    } catch (...) {
        journal->Unexpect(lane);
        // The server may have made the item before the answer was lost.
        possibleDuplicate = true;
        std::lock_guard guard(mutex_);
        retry_.ClearNew(key);
        throw;
    }
    // The lane's next record, when at hand, is started now: its creation note rides on this line.
    const std::optional<NextRecord> next = takeNext ? takeNext() : std::nullopt;
    std::lock_guard guard(mutex_);
    std::optional<NewNote> note;
    if (next && next->CreationNoted && !log_.Find(next->Key)) {
        note = NewNote{next->Key, 0};
        *next->CreationNoted = true;
    }
    log_.Record(logFileName_, key, id, retry_.MappingSuffix(key, note ? &*note : nullptr), lane);
    return id;
}

// Creates the contact, or replaces the item the log names. Every Lock is noted before it is
// sent and cleared once the item is known to be unlocked.
StoreOutcome RecordStore::Store(ContactServer& server, int lane, int32_t key, TRpcDetailedItem& item,
                                bool& possibleDuplicate, bool creationNoted, const TakeNextFn& takeNext) {
    int32_t itemId = 0;
    bool mapped = false;
    {
        std::lock_guard guard(mutex_);
        if (const TVynSyncItem* entry = log_.Find(key)) {
            mapped = true;
            itemId = entry->ItemID;
            OpenJournals();
            if (creationNoted) retry_.ClearNew(key); // noted in vain: it is an update
            retry_.NoteLock(key, itemId, instanceId_);
        }
    }
    if (!mapped) {
        Create(server, lane, key, item, 0, possibleDuplicate, creationNoted, takeNext);
        return StoreOutcome::Created;
    }
    item.ID = itemId;
    try {
        server.LockItem(itemId);
    } catch (const rpc::EVynRpcUserError& e) {
        {
            std::lock_guard guard(mutex_);
            retry_.ClearLock(key); // the server answered: not locked
        }
        if (e.Code() != api::kUserErrorItemNotFound) throw;
        // The item is gone: made anew; the old mapping stays until the new one replaces it.
        Create(server, lane, key, item, itemId, possibleDuplicate, false, takeNext);
        return StoreOutcome::Recreated;
    }
    std::exception_ptr putError;
    try {
        server.PutItem(item);
    } catch (...) {
        putError = std::current_exception();
    }
    // Unlock after every successful Lock, on the same connection; an error of Put is the one
    // that counts.
    try {
        server.UnlockItem(itemId);
        std::lock_guard guard(mutex_);
        retry_.ClearLock(key);
    } catch (const rpc::EVynRpcUserError&) {
        std::lock_guard guard(mutex_);
        retry_.ClearLock(key);
        if (!putError) throw;
    } catch (...) {
        if (!putError) throw; // the note stays: the next run unlocks it
    }
    if (putError) std::rethrow_exception(putError);
    return StoreOutcome::Updated;
}

} // namespace adrelon::sync
