#pragma once
// The retry list of one kind: records that failed and are tried again by the following runs,
// and the notes a run leaves before a call whose end must be known (an item about to be
// locked, a record about to be created). One file per kind beside the sync log
// ("CustomerSync.retry", "SupplierSync.retry"), one line per entry, CR LF:
//   S <settings stamp>                                 the settings of the last run
//   R <key> <attempts> <last> <due> <flags> <message>  a record waiting for a retry
//   L <key> <item ID> <instance ID>                    an item about to be locked
//   N <key> <item ID before>                           a record about to be created
// and in the journal ("<file>.journal") also the removals "D <key>", "l <key>", "n <key>".
// Keys and item IDs are decimal, times seconds since 1970 (UTC); the message is the rest of
// the line with "%", CR and LF written as %25, %0D and %0A.
//
// Like the sync log, every change is appended to the journal at once (and flushed where it
// must survive a crash); loading applies the journal over the file, and SaveToFile rewrites
// the file atomically and drops the journal.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/contact_kind.h"
#include "sync/journal_file.h"
#include "sync/vyn_sync.h"

namespace adrelon::sync {

// A record waiting for a retry.
struct RetryEntry {
    int32_t Key = 0;
    int32_t Attempts = 0;           // failed attempts so far
    int64_t LastAttempt = 0;        // time of the last failure
    int64_t Due = 0;                // not tried before this time (unless all are due)
    bool PossibleDuplicate = false; // an answer to its creation was lost: the item may exist twice
    std::string Message;            // the last failure's message
};

// An item a run was about to lock under its session.
struct LockNote {
    int32_t Key = 0;
    int32_t ItemID = 0;
    std::string InstanceId;
};

// A record a run was about to create; ItemID is its log's item ID before (0: none).
struct NewNote {
    int32_t Key = 0;
    int32_t ItemID = 0;
};

// Seconds until the next try after attempts failures: the next run after the first failure,
// then one minute, doubling with every further failure, at most one day.
int64_t RetryDelaySeconds(int32_t attempts);

// File name of a kind's retry list in a data folder.
std::string RetryListFileName(const std::string& dataFolder, ContactKind kind);

class RetryList {
public:
    // The list in fileName; nothing is read before Load.
    explicit RetryList(std::string fileName) : fileName_(std::move(fileName)) {}

    // Reads the file and its journal. A journal line cut short by a crash is dropped and, when
    // repair is set, the journal is cut back to its last complete line before anything is
    // appended. Throws AdrelonError naming the file and line for any other line that does not
    // parse; EFileError when a file cannot be read or cut back.
    void Load(bool repair = true);
    // Writes the whole list atomically, then removes the journal (closing it first when it is
    // held open). Throws EFileError.
    void Save();
    // Holds the journal open for the following changes (until Save), so that no change needs
    // to open it; each is still written (and flushed where said) before it returns. Throws
    // EFileError when the journal cannot be opened.
    void KeepJournalOpen();

    // A record failed at time now: attempts counted, due after RetryDelaySeconds.
    // Flushed to disk before it returns.
    const RetryEntry& Fail(int32_t key, int64_t now, const std::string& message, bool possibleDuplicate = false);
    // The record was stored or is gone: it leaves the list (not flushed: a lost removal only
    // costs one more try).
    void Remove(int32_t key);

    // Before Lock: flushed. After Unlock (or when the item is gone): not flushed.
    void NoteLock(int32_t key, int32_t itemId, const std::string& instanceId);
    void ClearLock(int32_t key);
    // Before New: written, not flushed (it survives a killed process; a power loss in that
    // instant may lose it, which costs only the naming of a possible duplicate). After the
    // mapping is recorded in the sync log: not flushed, since the mapping settles the note.
    void NoteNew(int32_t key, int32_t itemIdBefore);
    void ClearNew(int32_t key);

    // The settings stamp of the run that wrote the list last.
    const std::string& SettingsStamp() const { return stamp_; }
    void SetSettingsStamp(const std::string& stamp);

    const std::vector<RetryEntry>& Entries() const { return entries_; }
    const RetryEntry* Find(int32_t key) const;
    // Keys due at time now (all of them when all is set), in key order.
    std::vector<int32_t> DueKeys(int64_t now, bool all) const;
    const std::vector<LockNote>& Locks() const { return locks_; }
    const std::vector<NewNote>& News() const { return news_; }
    bool Empty() const { return entries_.empty() && locks_.empty() && news_.empty(); }

    const std::string& FileName() const { return fileName_; }
    static std::string JournalName(const std::string& fileName) { return fileName + ".journal"; }
    // The file text of the list.
    std::string ToText() const;

private:
    void Append(const std::string& line, bool flush);
    void Apply(const std::string& fileName, std::string_view line, int lineNumber);

    std::string fileName_;
    std::string stamp_;
    std::vector<RetryEntry> entries_;      // by key
    std::vector<LockNote> locks_;          // by key
    std::vector<NewNote> news_;            // by key
    std::unique_ptr<JournalFile> journal_; // held open by KeepJournalOpen
};

// The records of a kind waiting for a retry, as a front end shows them without running:
// reads the list and its journal, changes nothing. Throws AdrelonError when the list is
// damaged, EFileError when it cannot be read.
std::vector<RetryEntry> ReadRetryList(const std::string& dataFolder, ContactKind kind);

// Both kinds' retry lists of a data folder, read as ReadRetryList reads them.
struct RetryStatus {
    std::vector<RetryEntry> Customers;
    std::vector<RetryEntry> Suppliers;
};
RetryStatus ReadRetryStatus(const std::string& dataFolder);

} // namespace adrelon::sync
