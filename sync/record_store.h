#pragma once
// A record's calls on the server, with the notes that make them safe to interrupt: a creation
// note in the retry list before New and the mapping in the sync log once the item exists; a
// lock note before Lock, cleared once the item is known to be unlocked. An ended run leaves
// its notes for the next run to settle.
//
// The notes and mappings go to the kind's journal (the sync log's, shared by the retry list).
// A created record costs one line: its mapping, the removal from the retry list when it
// waited there, and the creation note of the lane's next record when that is a creation too.
//
// Thread-safe for calls on different sessions: the log and the retry list are used only
// under the mutex given, which their other users hold too.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "api/rpc_itemslib_types.h"
#include "sync/contact_server.h"
#include "sync/retry_list.h"
#include "sync/vyn_sync.h"

namespace adrelon::sync {

enum class StoreOutcome { Created, Updated, Recreated };

// The record a lane starts next, known once the line of its last created contact is due.
struct NextRecord {
    int32_t Key = 0;
    bool* CreationNoted = nullptr; // set when its creation note rode on that line
};

class RecordStore {
public:
    // Takes the lane's next record from its queue (it is then started for sure); nullopt when
    // none is at hand.
    using TakeNextFn = std::function<std::optional<NextRecord>()>;

    // logFileName: the sync log's file (its journal beside it); instanceId: the server
    // session's, noted with each Lock; connections: the sessions the step uses at once (as many
    // mappings may wait for the disk).
    RecordStore(TVynSyncLog& log, RetryList& retry, std::mutex& mutex, std::string logFileName, std::string instanceId,
                int connections);

    // Creates the contact, or replaces the item the log names, on the session of lane.
    // possibleDuplicate is set when the answer to New was lost, so that the server may have
    // made the item. creationNoted: its creation note is already written. Raises what the
    // server or the files raised.
    StoreOutcome Store(ContactServer& server, int lane, int32_t key, api::itemslib::TRpcDetailedItem& item,
                       bool& possibleDuplicate, bool creationNoted = false, const TakeNextFn& takeNext = {});

    // Opens the kind's journal (held until the log is saved) and lets the retry list write to
    // it. mutex held.
    JournalFile* OpenJournals();

private:
    int32_t Create(ContactServer& server, int lane, int32_t key, api::itemslib::TRpcDetailedItem& item,
                   int32_t itemIdBefore, bool& possibleDuplicate, bool creationNoted, const TakeNextFn& takeNext);

    TVynSyncLog& log_;
    RetryList& retry_;
    std::mutex& mutex_;
    const std::string logFileName_;
    const std::string instanceId_;
    const int connections_;
};

} // namespace adrelon::sync
