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

// The journals stay open for the rest of the step, from before its first call: a mapping
// then needs no file to be opened once its item exists, and the background flush of the
// log's journal lets at most one mapping per connection wait for the disk.
void RecordStore::OpenJournals() {
    if (log_.JournalOpen()) return;
    retry_.KeepJournalOpen();
    log_.OpenJournal(logFileName_, connections_);
}

int32_t RecordStore::Create(ContactServer& server, int32_t key, TRpcDetailedItem& item, int32_t itemIdBefore,
                            bool& possibleDuplicate) {
    {
        std::lock_guard guard(mutex_);
        OpenJournals();
        retry_.NoteNew(key, itemIdBefore);
    }
    int32_t id = 0;
    try {
        id = server.NewItem(item, false);
    } catch (const rpc::EVynRpcUserError&) {
        std::lock_guard guard(mutex_);
        retry_.ClearNew(key); // refused: nothing was made
        throw;
    } catch (...) {
        // The server may have made the item before the answer was lost.
        possibleDuplicate = true;
        std::lock_guard guard(mutex_);
        retry_.ClearNew(key);
        throw;
    }
    std::lock_guard guard(mutex_);
    log_.Record(logFileName_, key, id);
    retry_.ClearNew(key);
    return id;
}

// Creates the contact, or replaces the item the log names. Every Lock is noted before it is
// sent and cleared once the item is known to be unlocked.
StoreOutcome RecordStore::Store(ContactServer& server, int32_t key, TRpcDetailedItem& item, bool& possibleDuplicate) {
    int32_t itemId = 0;
    bool mapped = false;
    {
        std::lock_guard guard(mutex_);
        if (const TVynSyncItem* entry = log_.Find(key)) {
            mapped = true;
            itemId = entry->ItemID;
            OpenJournals();
            retry_.NoteLock(key, itemId, instanceId_);
        }
    }
    if (!mapped) {
        Create(server, key, item, 0, possibleDuplicate);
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
        Create(server, key, item, itemId, possibleDuplicate);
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
