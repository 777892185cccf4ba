#pragma once
// The sync log: which server item holds the contact of which ERP record. One file per kind
// ("CustomerSync.log", "SupplierSync.log"), one line per entry:
//   KKKKKKKK:IIIIIIII:SSSSSSSSSSSSSSSS  (key, item ID, stamp; upper-case hexadecimal) CR LF
//
// A mapping received from the server is kept at once by Record, which appends it to a journal
// beside the log ("<log>.journal"): the line is written before Record returns, and on disk
// before it returns too unless the journal is held open with a background flush (OpenJournal);
// loading applies the journal over the log, and SaveToFile rewrites the log atomically and
// drops the journal.
//
// The journal is the kind's: it carries the retry list's changes too (lines that begin with
// a letter and a blank, see retry_list.h), and a mapping line may end in the retry list's
// changes that ride on it (" D", " N <key> <item ID>"). The log skips both.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/journal_file.h"

namespace adrelon::sync {

struct TVynSyncItem {
    int32_t Key = 0;
    int32_t ItemID = 0;
    int64_t Stamp = 0; // counter when the entry was made or last found by a search
};

class TVynSyncLog {
public:
    // Replaces the content with the file's entries (and its journal's, which win). A missing
    // file gives an empty log. A journal line cut short by a crash is dropped, and the journal
    // cut back to its last complete line so that later appends start on a line of their own. Throws AdrelonError naming
    // the file and line when a line is not an entry: such a file must be repaired or the synchronisation reset, since
    // dropping a mapping would create the contact twice.
    void LoadFromFile(const std::string& fileName);
    // Writes all entries atomically, then removes the journal (closing it first when it is
    // held open) unless keepJournal is set (it holds other changes still to be saved; the
    // caller removes it with DropJournal). Throws EFileError on failure.
    void SaveToFile(const std::string& fileName, bool keepJournal = false);
    // Removes the journal of fileName. Throws EFileError.
    static void DropJournal(const std::string& fileName);

    // The entry with this key, or nullptr.
    TVynSyncItem* Find(int32_t key);
    // Sets the item ID of the key's entry, inserting it if needed; returns its index.
    int Add(int32_t key, int32_t itemId);
    // Add, then appends the entry to the journal of fileName: written before it returns, and
    // flushed to disk before it returns unless that journal is held open by OpenJournal.
    // Throws EFileError when the journal cannot be written.
    // suffix: the retry list's changes riding on the line; lane: the writer's lane of the held
    // journal (see JournalFile).
    int Record(const std::string& fileName, int32_t key, int32_t itemId, std::string_view suffix = {},
               int lane = JournalFile::kNoLane);
    // Holds the journal of fileName open for the following Records, which then leave the flush
    // to disk to a background flusher that lets at most maxBehind lines wait for it (the
    // records in flight). Throws EFileError when the journal cannot be opened.
    void OpenJournal(const std::string& fileName, int maxBehind);
    bool JournalOpen() const { return journal_ != nullptr; }
    // The journal held open, or nullptr; the retry list writes its changes to it too.
    JournalFile* Journal() const { return journal_.get(); }
    // Waits until every line recorded is on disk, then closes the journal. Throws EFileError
    // when a flush failed.
    void CloseJournal();
    // Removes the key's entry if any; returns the index searched.
    int Delete(int32_t key);
    void Clear();

    int Count() const { return static_cast<int>(items_.size()); }
    const TVynSyncItem& Item(int index) const { return items_.at(static_cast<size_t>(index)); }

    // The file text of the entries.
    std::string ToText() const;
    static std::string JournalName(const std::string& fileName) { return fileName + ".journal"; }

private:
    // Index of key, or -(insertion index) - 1 when absent.
    int Lookup(int32_t key);
    void LoadLines(const std::string& fileName, const std::string& text, bool laterWins);

    std::vector<TVynSyncItem> items_;
    std::unique_ptr<JournalFile> journal_; // held open by OpenJournal
    bool cacheValid_ = false;
    int32_t cacheKey_ = 0;
    int cacheIndex_ = 0;
};

// Cuts a journal back to its last complete line: a line cut short by a crash is dropped before
// anything is appended after it. A missing file is fine. Throws EFileError when the file
// cannot be cut.
void CutTornJournalLine(const std::string& journalName);

} // namespace adrelon::sync
