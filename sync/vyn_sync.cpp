/*
 * Keeps the sync log as a vector of entries sorted by key, searched by binary search with a
 * one-entry cache, and writes each entry as one fixed-length hexadecimal line. Record appends each
 * change to the journal: through the held JournalFile when that file is open, otherwise through a
 * one-off flushed append. LoadFromFile cuts a torn journal tail, reads the log, then merges the
 * journal over it. SaveToFile closes the held journal, rewrites the log and drops the journal, so
 * the journal only ever holds changes that came after the last save.
 */
#include "sync/vyn_sync.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/files.h"
#include "common/format.h"

namespace adrelon::sync {
namespace {

// 8 key digits + ':' + 8 item ID digits + ':' + 16 stamp digits = 34 characters, without the line
// break.
constexpr size_t kLineLength = 34;

bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

std::string FormatLine(const TVynSyncItem& item) {
    // Room for the 34 characters, CR LF and the terminating NUL; snprintf writes no more than
    // sizeof line.
    char line[kLineLength + 3];
    // Key and ItemID are printed as their 32-bit unsigned patterns, so a key of -1 is written
    // FFFFFFFF; ParseHex turns it back into -1.
    std::snprintf(line, sizeof line, "%08X:%08X:%016llX\r\n", static_cast<uint32_t>(item.Key),
                  static_cast<uint32_t>(item.ItemID), static_cast<unsigned long long>(item.Stamp));
    return line;
}

// Parses into the unsigned type and then casts, so FFFFFFFF comes back as -1 instead of
// overflowing. Empty input, a sign and trailing characters are all rejected; from_chars accepts
// lower-case digits as well.
template <typename T> bool ParseHex(std::string_view digits, T& out) {
    std::make_unsigned_t<T> value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    out = static_cast<T>(value);
    return true;
}

} // namespace

void CutTornJournalLine(const std::string& journalName) {
    if (!FileExists(journalName)) return;
    const std::string text = common::LoadFileToString(journalName);
    // An empty journal, or one that ends with a line break, has no torn line.
    if (text.empty() || text.back() == '\n' || text.back() == '\r') return;
    const size_t last = text.find_last_of("\r\n");
    // Example: "A\r\nBC" has its last break at index 2, so 3 bytes are kept and "BC" is dropped. A
    // file without any break is one torn line and is cut to 0 bytes.
    const off_t keep = last == std::string::npos ? 0 : static_cast<off_t>(last + 1);
    const int fd = ::open(journalName.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::ftruncate(fd, keep) == 0 && ::fdatasync(fd) == 0;
    // errno is saved before close, so close cannot overwrite the error of open, ftruncate or
    // fdatasync.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!ok)
        throw common::EFileError("Cannot cut back the journal " + journalName + ": " + std::strerror(error) + ".",
                                 journalName, std::strerror(error));
}

int TVynSyncLog::Lookup(int32_t key) {
    // The cache is set only after a successful search, and every insert or erase clears it,
    // because those calls shift the indexes.
    if (cacheValid_ && cacheKey_ == key) return cacheIndex_;
    const auto it = std::lower_bound(items_.begin(), items_.end(), key,
                                     [](const TVynSyncItem& item, int32_t k) { return item.Key < k; });
    const int index = static_cast<int>(it - items_.begin());
    // Example: with keys 3 and 7, searching for 5 gives insertion index 1 and returns -2;
    // searching for 9 returns -3. Callers recover the insertion index as -index - 1.
    if (it == items_.end() || it->Key != key) return -index - 1;
    it->Stamp = common::GetPerformanceCounter();
    cacheValid_ = true;
    cacheKey_ = key;
    cacheIndex_ = index;
    return index;
}

TVynSyncItem* TVynSyncLog::Find(int32_t key) {
    const int index = Lookup(key);
    return index >= 0 ? &items_[static_cast<size_t>(index)] : nullptr;
}

int TVynSyncLog::Add(int32_t key, int32_t itemId) {
    const int index = Lookup(key);
    if (index >= 0) {
        items_[static_cast<size_t>(index)].ItemID = itemId;
        return index;
    }
    // Turns the negative result back into the insertion index, which keeps items_ sorted by key.
    const int at = -index - 1;
    items_.insert(items_.begin() + at, TVynSyncItem{key, itemId, common::GetPerformanceCounter()});
    cacheValid_ = false;
    return at;
}

int TVynSyncLog::Record(const std::string& fileName, int32_t key, int32_t itemId, std::string_view suffix, int lane) {
    const int index = Add(key, itemId);
    const std::string journal = JournalName(fileName);
    std::string line = FormatLine(items_[static_cast<size_t>(index)]);
    // The suffix goes in at position 34, in front of CR LF, so the line stays a single line;
    // LoadLines cuts it off at the blank.
    if (!suffix.empty()) line.insert(kLineLength, suffix);
    // The held journal is used only when it belongs to this same file, so a line is never written
    // to another log's journal.
    if (journal_ && journal_->FileName() == journal)
        journal_->Append(line, lane);
    else
        JournalFile(journal, "sync journal").AppendFlushed(line);
    return index;
}

void TVynSyncLog::OpenJournal(const std::string& fileName, int maxBehind) {
    const std::string journal = JournalName(fileName);
    // When this journal is already held, it is kept with its running flusher, and the new
    // maxBehind is not applied.
    if (journal_ && journal_->FileName() == journal) return;
    CloseJournal();
    journal_ = std::make_unique<JournalFile>(journal, "sync journal");
    journal_->StartFlusher(maxBehind);
}

void TVynSyncLog::CloseJournal() {
    if (!journal_) return;
    // journal_ is emptied before Flush, so a throwing flush still leaves no journal held, and the
    // file is closed when the local pointer goes out of scope.
    const std::unique_ptr<JournalFile> journal = std::move(journal_);
    journal->Flush();
}

int TVynSyncLog::Delete(int32_t key) {
    const int index = Lookup(key);
    // An absent key returns its insertion index, which is not negative, so the result does not
    // tell whether anything was removed.
    if (index < 0) return -index - 1;
    items_.erase(items_.begin() + index);
    cacheValid_ = false;
    return index;
}

void TVynSyncLog::Clear() {
    items_.clear();
    cacheValid_ = false;
}

std::string TVynSyncLog::ToText() const {
    std::string text;
    text.reserve(items_.size() * (kLineLength + 2));
    for (const TVynSyncItem& item : items_) text += FormatLine(item);
    return text;
}

void TVynSyncLog::LoadLines(const std::string& fileName, const std::string& text, bool laterWins) {
    // Parsed in file order, then sorted once and merged: a log of any order loads in n log n.
    std::vector<TVynSyncItem> read;
    // Sizes the buffer for 36-byte lines (34 characters plus CR LF).
    read.reserve(text.size() / (kLineLength + 2) + 1);
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        // CR LF counts as one break, and a lone CR or LF counts as one as well. The empty lines
        // that follow are skipped, but they still count toward lineNumber.
        pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        ++lineNumber;
        if (line.empty()) continue;
        // Only in the journal is a last line without a break skipped; in the log such a line
        // loads.
        if (laterWins && end == text.size()) continue; // a journal line cut short by a crash was never confirmed
        // In the journal: a retry list's line, or the retry list's changes after a mapping.
        if (laterWins && line.size() >= 2 && line[1] == ' ') continue;
        // A mapping line that carries retry-list changes is cut back to its 34 characters.
        if (laterWins && line.size() > kLineLength && line[kLineLength] == ' ') line = line.substr(0, kLineLength);
        TVynSyncItem item;
        // Wrong length, wrong separators or bad digits all throw with the 1-based line number.
        if (line.size() != kLineLength || line[8] != ':' || line[17] != ':' || !ParseHex(line.substr(0, 8), item.Key) ||
            !ParseHex(line.substr(9, 8), item.ItemID) || !ParseHex(line.substr(18, 16), item.Stamp)) {
            throw common::AdrelonError(
                "The sync log " + fileName + " is damaged in line " + std::to_string(lineNumber) +
                ". Repair or remove that line, or reset the synchronisation in the settings (which "
                "imports all contacts again).");
        }
        read.push_back(item);
    }
    // stable_sort keeps the file order among equal keys, so the first line of a key is merged
    // first, and its later lines reach the update branch below.
    std::stable_sort(read.begin(), read.end(),
                     [](const TVynSyncItem& a, const TVynSyncItem& b) { return a.Key < b.Key; });

    // A key seen again keeps its first entry; in the journal its latest item ID wins, in the
    // log itself the first line does. A key found again counts as found by a search.
    std::vector<TVynSyncItem> merged;
    merged.reserve(items_.size() + read.size());
    auto held = items_.begin();
    for (const TVynSyncItem& item : read) {
        while (held != items_.end() && held->Key < item.Key) merged.push_back(*held++);
        // An entry already held with the same key is copied first, so a journal line updates it
        // instead of adding a second entry.
        if (held != items_.end() && held->Key == item.Key) merged.push_back(*held++);
        // Example: a log with 5:100 then 5:200 keeps 100; a journal with 5:200 then 5:300 loaded
        // over it leaves 300.
        if (!merged.empty() && merged.back().Key == item.Key) {
            if (laterWins) merged.back().ItemID = item.ItemID;
            merged.back().Stamp = common::GetPerformanceCounter();
            continue;
        }
        merged.push_back(item);
    }
    // Held entries with keys above the last key read follow unchanged.
    merged.insert(merged.end(), held, items_.end());
    items_ = std::move(merged);
    cacheValid_ = false;
}

void TVynSyncLog::LoadFromFile(const std::string& fileName) {
    // Cleared first, so a missing log and a missing journal give an empty log.
    Clear();
    // The journal is cut back even when the log file is missing.
    CutTornJournalLine(JournalName(fileName));
    // The log is read with laterWins false and the journal second with true, which is how the
    // journal's item IDs win.
    if (FileExists(fileName)) LoadLines(fileName, common::LoadFileToString(fileName), false);
    const std::string journal = JournalName(fileName);
    if (FileExists(journal)) LoadLines(journal, common::LoadFileToString(journal), true);
}

void TVynSyncLog::SaveToFile(const std::string& fileName, bool keepJournal) {
    try {
        CloseJournal();
    } catch (const common::EFileError&) {
        // its lines were written; the log written below holds them all and is flushed itself
    }
    try {
        // The log is written with mode 0600.
        common::SaveStringToFile(fileName, ToText(), 0600);
    } catch (const common::EFileError& e) {
        // An EFileError without a reason is rethrown as it is; one with a reason is raised again
        // naming the sync log.
        if (e.Reason().empty()) throw;
        throw common::EFileError("Cannot write the sync log " + fileName + ": " + e.Reason() + ".", fileName,
                                 e.Reason());
    }
    // The journal is dropped only after the log has been written; when the save throws, the
    // journal stays and the next load applies it again.
    if (!keepJournal) DropJournal(fileName);
}

void TVynSyncLog::DropJournal(const std::string& fileName) {
    const std::string journal = JournalName(fileName);
    // A missing journal is not an error.
    if (FileExists(journal) && ::unlink(journal.c_str()) != 0)
        throw common::EFileError("Cannot remove the sync journal " + journal + ": " + std::strerror(errno) + ".");
}

} // namespace adrelon::sync
