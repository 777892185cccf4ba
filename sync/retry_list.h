#pragma once
// The retry list of one kind: records that failed and are tried again by the following runs,
// and the notes a run leaves before a call whose end must be known (an item about to be
// locked, a record about to be created). One file per kind beside the sync log
// ("CustomerSync.retry", "SupplierSync.retry"), one line per entry, CR LF:
//   S <settings stamp>                                 the settings of the last run
//   R <key> <attempts> <last> <due> <flags> <message>  a record waiting for a retry
//   L <key> <item ID> <instance ID>                    an item about to be locked
//   N <key> <item ID before>                           a record about to be created
// and in a journal also the removals "D <key>", "l <key>", "n <key>". The journal is the sync
// log's ("<log>.journal"), which carries the changes of both; a mapping line there may end in
// the list's changes that ride on it (see MappingSuffix). Lists of earlier versions kept a
// journal of their own ("<file>.journal"), still read before the log's.
// Keys and item IDs are decimal, times seconds since 1970 (UTC); the message is the rest of
// the line with "%", CR and LF written as %25, %0D and %0A.
//
// Like the sync log, every change is appended to the journal at once (and flushed where it
// must survive a crash); loading applies the journals over the file, and Save rewrites the
// file atomically and drops the list's own journal.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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

    // Reads the file, its own journal (written by earlier versions) and then the retry-list
    // lines of kindJournal (the sync log's journal, which carries both since). A journal line
    // cut short by a crash is dropped and, when repair is set, the list's own journal is cut
    // back to its last complete line before anything is appended. Throws AdrelonError naming
    // the file and line for any other line that does not parse; EFileError when a file cannot
    // be read or cut back.
    void Load(bool repair = true, const std::string& kindJournal = {});
    // Writes the whole list atomically, then removes its own journal (closing it first when it
    // is held open); a shared journal is left to its owner. Throws EFileError.
    void Save();
    // Holds the list's own journal open for the following changes (until Save), so that no
    // change needs to open it. Throws EFileError when the journal cannot be opened.
    void KeepJournalOpen();
    // Writes the following changes to the kind's journal (owned by the sync log) instead of the
    // list's own; open gives that journal, opening it on the first change.
    void ShareJournal(std::function<JournalFile*()> open) { openShared_ = std::move(open); }

    // A record failed at time now: attempts counted, due after RetryDelaySeconds. Written
    // before it returns, not flushed: the watermark that passes the record is saved only after
    // the list, and a run flushes its journal before it saves anything.
    RetryEntry Fail(int32_t key, int64_t now, const std::string& message, bool possibleDuplicate = false);
    // The record was stored or is gone: it leaves the list (not flushed: a lost removal only
    // costs one more try). journaled: the removal is already in the kind's journal (it rode
    // on the record's mapping line), so nothing is written.
    void Remove(int32_t key, bool journaled = false);

    // Before Lock: flushed. After Unlock (or when the item is gone): not flushed.
    void NoteLock(int32_t key, int32_t itemId, const std::string& instanceId);
    void ClearLock(int32_t key);
    // Before New: written, not flushed (it survives a killed process; a power loss in that
    // instant may lose it, which costs only the naming of a possible duplicate). After the
    // mapping is recorded in the sync log: not flushed, since the mapping settles the note.
    // journaled: the change is already in the kind's journal, so nothing is written.
    void NoteNew(int32_t key, int32_t itemIdBefore, bool journaled = false);
    void ClearNew(int32_t key, bool journaled = false);

    // The settings stamp of the run that wrote the list last.
    const std::string& SettingsStamp() const { return stamp_; }
    void SetSettingsStamp(const std::string& stamp);

    // The entries, in key order.
    std::vector<RetryEntry> Entries() const;
    size_t Size() const { return head_.size() - erased_ + tail_.size(); }
    std::optional<RetryEntry> Find(int32_t key) const;
    bool Contains(int32_t key) const { return Locate(key) != nullptr; }
    // Keys due at time now (all of them when all is set), in key order.
    std::vector<int32_t> DueKeys(int64_t now, bool all) const;
    const std::vector<LockNote>& Locks() const { return locks_; }
    const std::vector<NewNote>& News() const { return news_; }
    bool Empty() const { return Size() == 0 && locks_.empty() && news_.empty(); }

    const std::string& FileName() const { return fileName_; }
    static std::string JournalName(const std::string& fileName) { return fileName + ".journal"; }
    // The file text of the list.
    std::string ToText() const;

    // The text a mapping line carries for the list: the record leaves it (" D") when it waits
    // on it, and next (when set) is noted as about to be created (" N <key> <item ID before>").
    // Applies the same changes in memory, except the removal, which Remove(key, true) does.
    std::string MappingSuffix(int32_t key, const NewNote* next);

private:
    // An entry in a few dozen bytes; its message lives in messages_, the record's key in it
    // written as kKeyMark, so that the records failing alike share one text.
    struct Slot {
        int64_t LastAttempt = 0;
        int64_t Due = 0;
        int32_t Key = 0;
        int32_t Attempts = 0;
        uint32_t MessageAt = 0;
        uint32_t MessageSize = 0;
        bool PossibleDuplicate = false;
        bool Erased = false;
        bool KeyMarked = false; // the message holds the key as kKeyMark
    };

    void Append(const std::string& line, bool flush);
    void Apply(const std::string& fileName, std::string_view line, int lineNumber);
    void ApplySuffix(const std::string& fileName, std::string_view suffix, int32_t key, int lineNumber);
    void LoadFile(const std::string& name, bool isJournal, bool kindJournal);
    const Slot* Locate(int32_t key) const;
    Slot* Locate(int32_t key);
    Slot& Put(int32_t key);
    bool Erase(int32_t key);
    void SetMessage(Slot& slot, std::string_view message);
    std::string_view StoredOf(const Slot& slot) const { return {messages_.data() + slot.MessageAt, slot.MessageSize}; }
    std::string MessageOf(const Slot& slot) const;
    // Where text is in messages_, stored once.
    uint32_t Store(std::string_view text);
    RetryEntry EntryOf(const Slot& slot) const;
    // Calls f for every live slot in key order.
    template <typename F> void ForEach(F&& f) const;
    void Merge();
    void Clear();

    std::string fileName_;
    std::string stamp_;
    // Entries: head_ sorted by key (erased ones flagged until the next merge), tail_ the ones
    // added since; merged once tail_ outgrows head_, so n entries cost n log n.
    std::vector<Slot> head_;
    std::map<int32_t, Slot> tail_;
    size_t erased_ = 0;
    std::string messages_;                            // every slot's message, one after another
    size_t deadMessages_ = 0;                         // bytes of messages_ no slot uses (about)
    std::unordered_map<std::string, uint32_t> texts_; // some texts of messages_ and where they are
    std::vector<LockNote> locks_;                     // by key
    std::vector<NewNote> news_;                       // by key
    std::unique_ptr<JournalFile> journal_;            // held open by KeepJournalOpen
    std::function<JournalFile*()> openShared_;        // the kind's journal, when set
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
