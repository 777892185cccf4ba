#pragma once
// A record's calls on the server, with the notes that make them safe to interrupt: a creation
// note in the retry list before New and the mapping in the sync log once the item exists; a
// lock note before Lock, cleared once the item is known to be unlocked. An ended run leaves
// its notes for the next run to settle.
//
// Thread-safe for calls on different sessions: the log and the retry list are used only
// under the mutex given, which their other users hold too.

#include <cstdint>
#include <mutex>
#include <string>

#include "api/rpc_itemslib_types.h"
#include "sync/contact_server.h"
#include "sync/retry_list.h"
#include "sync/vyn_sync.h"

namespace adrelon::sync {

enum class StoreOutcome { Created, Updated, Recreated };

class RecordStore {
public:
    // logFileName: the sync log's file (its journal beside it); instanceId: the server
    // session's, noted with each Lock; connections: the sessions the step uses at once (as many
    // mappings may wait for the disk).
    RecordStore(TVynSyncLog& log, RetryList& retry, std::mutex& mutex, std::string logFileName, std::string instanceId,
                int connections);

    // Creates the contact, or replaces the item the log names. possibleDuplicate is set when
    // the answer to New was lost, so that the server may have made the item. Raises what the
    // server or the files raised.
    StoreOutcome Store(ContactServer& server, int32_t key, api::itemslib::TRpcDetailedItem& item,
                       bool& possibleDuplicate);

private:
    void OpenJournals();
    int32_t Create(ContactServer& server, int32_t key, api::itemslib::TRpcDetailedItem& item, int32_t itemIdBefore,
                   bool& possibleDuplicate);

    TVynSyncLog& log_;
    RetryList& retry_;
    std::mutex& mutex_;
    const std::string logFileName_;
    const std::string instanceId_;
    const int connections_;
};

} // namespace adrelon::sync
