/*
 * Keeps one kind's retry list in memory and moves it between its files and journal lines. Entries
 * live in a sorted head_ vector plus a tail_ map of keys added since, merged once either grows too
 * large, and their messages are pooled in one string so that equal texts are stored once. Load
 * must come before any change: it clears everything, then applies the list file, the list's own
 * journal and the kind's journal, in that order, so later lines win. Each change writes its
 * journal line through Append, and Save rewrites the file from ToText. After MappingSuffix, the
 * record still waits until Remove(key, true) drops it.
 */
#include "sync/retry_list.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/files.h"
#include "sync/settings.h"

namespace adrelon::sync {
namespace {

// The delay in seconds after the second failure, doubled for each failure after that.
constexpr int64_t kFirstBackOff = 60;
// Upper bound for the delay: one day in seconds.
constexpr int64_t kMaxBackOff = 24 * 60 * 60;

// stat failing for any reason, not only a missing file, counts as absent.
bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

// '%' is escaped as well, so a message that itself holds "%0A" is written as "%250A" and reads
// back unchanged.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// Only %25, %0D and %0A are decoded; any other '%' is copied as it stands.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            if (code == "25" || code == "0D" || code == "0A") {
                out += code == "25" ? '%' : code == "0D" ? '\r' : '\n';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The next blank-separated word of line from pos.
std::string_view Word(std::string_view line, size_t& pos) {
    // Words are split at single blanks, so two blanks in a row give an empty word, which
    // ParseNumber refuses. pos never passes line.size(): for "R 5 1" from 0 the word is "R" and
    // pos becomes 2.
    const size_t start = pos;
    const size_t end = line.find(' ', start);
    pos = end == std::string_view::npos ? line.size() : end + 1;
    return line.substr(start, (end == std::string_view::npos ? line.size() : end) - start);
}

// The whole text must be one base-10 number that fits T: "", "12x", "+1" and out-of-range values
// fail.
template <typename T> bool ParseNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The message comes last and is escaped, so it may hold blanks: Apply takes the rest of the line
// as the message.
std::string EntryLine(const RetryEntry& e) {
    return "R " + std::to_string(e.Key) + " " + std::to_string(e.Attempts) + " " + std::to_string(e.LastAttempt) + " " +
           std::to_string(e.Due) + " " + (e.PossibleDuplicate ? "1" : "0") + " " + Escape(e.Message) + "\r\n";
}

// The instance ID is written unescaped, and Apply reads it back as the rest of the line.
std::string LockLine(const LockNote& n) {
    return "L " + std::to_string(n.Key) + " " + std::to_string(n.ItemID) + " " + n.InstanceId + "\r\n";
}

std::string NewLine(const NewNote& n) { return "N " + std::to_string(n.Key) + " " + std::to_string(n.ItemID) + "\r\n"; }

// The list must be sorted by key; Put and Erase below keep it so.
template <typename T> typename std::vector<T>::iterator LowerBound(std::vector<T>& list, int32_t key) {
    return std::lower_bound(list.begin(), list.end(), key, [](const T& a, int32_t k) { return a.Key < k; });
}

// Keeps at most one element per key: an equal key is overwritten in place.
template <typename T> void Put(std::vector<T>& list, T value) {
    const auto it = LowerBound(list, value.Key);
    if (it != list.end() && it->Key == value.Key)
        *it = std::move(value);
    else
        list.insert(it, std::move(value));
}

template <typename T> bool Erase(std::vector<T>& list, int32_t key) {
    const auto it = LowerBound(list, key);
    if (it == list.end() || it->Key != key) return false;
    list.erase(it);
    return true;
}

// A sync log line: "KKKKKKKK:IIIIIIII:SSSSSSSSSSSSSSSS" (hexadecimal), perhaps followed by the
// retry list's changes that ride on it.
constexpr size_t kMappingLength = 34;

// Checks only the length and the colons at 8 and 17; LoadFile checks the key's hex digits, and
// what follows a blank at 34 is the suffix.
bool IsMappingLine(std::string_view line) {
    return line.size() >= kMappingLength && line[8] == ':' && line[17] == ':' &&
           (line.size() == kMappingLength || line[kMappingLength] == ' ');
}

} // namespace

// attempts 1 gives 0, 2 gives 60, 3 gives 120, so a gives 60 * 2^(a-2); at 13 that is 122880,
// capped to 86400. The loop stops at the cap, so a huge count cannot overflow delay.
int64_t RetryDelaySeconds(int32_t attempts) {
    if (attempts <= 1) return 0;
    int64_t delay = kFirstBackOff;
    for (int32_t i = 2; i < attempts && delay < kMaxBackOff; ++i) delay *= 2;
    return std::min(delay, kMaxBackOff);
}

std::string RetryListFileName(const std::string& dataFolder, ContactKind kind) {
    std::string base = dataFolder;
    // An empty folder yields the bare file name, with no slash added.
    if (!base.empty() && base.back() != '/') base.push_back('/');
    return base + std::string(kind == ContactKind::Customer ? kCustomerRetryName : kSupplierRetryName);
}

// ---- entries ----

const RetryList::Slot* RetryList::Locate(int32_t key) const {
    // A key is never in both head_ and tail_ (Put reuses a head slot even when it is erased), so
    // an erased head slot means the key is absent.
    const auto it =
        std::lower_bound(head_.begin(), head_.end(), key, [](const Slot& a, int32_t k) { return a.Key < k; });
    if (it != head_.end() && it->Key == key) return it->Erased ? nullptr : &*it;
    const auto t = tail_.find(key);
    return t == tail_.end() ? nullptr : &t->second;
}

RetryList::Slot* RetryList::Locate(int32_t key) {
    return const_cast<Slot*>(static_cast<const RetryList*>(this)->Locate(key));
}

// The key's slot, made when missing.
RetryList::Slot& RetryList::Put(int32_t key) {
    // A key still in head_, even an erased one, keeps its slot; a revived slot starts from default
    // values and no longer counts as erased.
    const auto it =
        std::lower_bound(head_.begin(), head_.end(), key, [](const Slot& a, int32_t k) { return a.Key < k; });
    if (it != head_.end() && it->Key == key) {
        if (it->Erased) {
            *it = Slot{};
            it->Key = key;
            --erased_;
        }
        return *it;
    }
    Slot& slot = tail_[key];
    slot.Key = key;
    // Merge moves every slot, so the reference into tail_ is no longer valid and the slot is
    // looked up again.
    if (tail_.size() > 64 && tail_.size() > head_.size()) {
        Merge();
        return *Locate(key);
    }
    return slot;
}

bool RetryList::Erase(int32_t key) {
    Slot* slot = Locate(key);
    if (!slot) return false;
    // Counted as dead even when other slots share the text, so the count can run high.
    deadMessages_ += slot->MessageSize;
    // Tail slots are really removed; head slots are only flagged and skipped by ForEach until the
    // next merge.
    if (tail_.erase(key) == 0) {
        slot->Erased = true;
        if (++erased_ > 64 && erased_ > head_.size() / 2) Merge();
    }
    return true;
}

// Sorted head and tail into one sorted head without erased slots; messages packed when more
// than half of their bytes are dead.
void RetryList::Merge() {
    // ForEach yields live slots in key order, so the new head_ is sorted and holds no erased
    // slots.
    std::vector<Slot> merged;
    merged.reserve(Size());
    ForEach([&](const Slot& slot) { merged.push_back(slot); });
    head_ = std::move(merged);
    tail_.clear();
    erased_ = 0;
    // Packing rebuilds messages_ from the old copy; texts_ is cleared because its offsets point
    // into the old string.
    if (deadMessages_ > 4096 && deadMessages_ * 2 > messages_.size()) {
        const std::string old = std::move(messages_);
        messages_.clear();
        texts_.clear();
        for (Slot& slot : head_) slot.MessageAt = Store(std::string_view(old).substr(slot.MessageAt, slot.MessageSize));
        deadMessages_ = 0;
    }
}

constexpr char kKeyMark = '\x01';
// texts_ is capped at this many texts; later texts are shared only when they equal the end of
// messages_.
constexpr size_t kKeptTexts = 256;

uint32_t RetryList::Store(std::string_view text) {
    // Reuses the end of messages_ when text matches it: with "abc" stored, "bc" returns 1. An
    // empty text returns the current size.
    const size_t last = messages_.size() >= text.size() ? messages_.size() - text.size() : 0;
    if (std::string_view(messages_).substr(last) == text) return static_cast<uint32_t>(last);
    const auto known = texts_.find(std::string(text));
    if (known != texts_.end()) return known->second;
    // Offsets and sizes are uint32_t, so the pooled text must stay within that range.
    if (messages_.size() + text.size() > std::numeric_limits<uint32_t>::max())
        throw common::AdrelonError("The retry list " + fileName_ + " holds too much text.");
    const auto at = static_cast<uint32_t>(messages_.size());
    messages_.append(text);
    if (texts_.size() < kKeptTexts) texts_.emplace(text, at);
    return at;
}

std::string RetryList::MessageOf(const Slot& slot) const {
    std::string message(StoredOf(slot));
    // Only one mark can be present: SetMessage marks the key only in messages that held no
    // kKeyMark before.
    if (slot.KeyMarked) message.replace(message.find(kKeyMark), 1, std::to_string(slot.Key));
    return message;
}

// The message is stored once; a slot whose message equals the one stored last shares it.
// The record's key in the message (a number of its own, the first) is kept as kKeyMark, unless
// the message holds that character itself.
void RetryList::SetMessage(Slot& slot, std::string_view message) {
    // The old text's bytes become dead before the new one is stored.
    deadMessages_ += slot.MessageSize;
    std::string text;
    slot.KeyMarked = false;
    if (message.find(kKeyMark) == std::string_view::npos) {
        const std::string key = std::to_string(slot.Key);
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        for (size_t at = message.find(key); at != std::string_view::npos; at = message.find(key, at + 1)) {
            const size_t end = at + key.size();
            // Skips matches inside a longer number, and after a '-' when the key is not negative.
            // For key 42 in "item 142, record 42", "142" is skipped and the second "42" becomes
            // kKeyMark, so records failing alike share one text.
            if ((at > 0 && (isDigit(message[at - 1]) || (key[0] != '-' && message[at - 1] == '-'))) ||
                (end < message.size() && isDigit(message[end])))
                continue;
            text.reserve(message.size());
            text.append(message.substr(0, at)).push_back(kKeyMark);
            text.append(message.substr(end));
            // message now views text, which lives until the function returns.
            message = text;
            slot.KeyMarked = true;
            break;
        }
    }
    slot.MessageAt = Store(message);
    slot.MessageSize = static_cast<uint32_t>(message.size());
}

RetryEntry RetryList::EntryOf(const Slot& slot) const {
    return RetryEntry{slot.Key, slot.Attempts,          slot.LastAttempt,
                      slot.Due, slot.PossibleDuplicate, std::string(MessageOf(slot))};
}

template <typename F> void RetryList::ForEach(F&& f) const {
    // Walks head_ and tail_ side by side, like a merge of two sorted lists; no key is in both, so
    // none is repeated.
    auto t = tail_.begin();
    for (const Slot& slot : head_) {
        for (; t != tail_.end() && t->first < slot.Key; ++t) f(t->second);
        if (!slot.Erased) f(slot);
    }
    for (; t != tail_.end(); ++t) f(t->second);
}

void RetryList::Clear() {
    // Journal handles (journal_, openShared_) are kept; only the contents are reset.
    stamp_.clear();
    head_.clear();
    tail_.clear();
    erased_ = 0;
    messages_.clear();
    texts_.clear();
    deadMessages_ = 0;
    locks_.clear();
    news_.clear();
}

std::vector<RetryEntry> RetryList::Entries() const {
    std::vector<RetryEntry> entries;
    entries.reserve(Size());
    ForEach([&](const Slot& slot) { entries.push_back(EntryOf(slot)); });
    return entries;
}

std::optional<RetryEntry> RetryList::Find(int32_t key) const {
    const Slot* slot = Locate(key);
    if (!slot) return std::nullopt;
    return EntryOf(*slot);
}

std::vector<int32_t> RetryList::DueKeys(int64_t now, bool all) const {
    std::vector<int32_t> keys;
    ForEach([&](const Slot& slot) {
        // A slot is due when Due is at most now.
        if (all || slot.Due <= now) keys.push_back(slot.Key);
    });
    return keys;
}

// ---- files ----

void RetryList::Apply(const std::string& fileName, std::string_view line, int lineNumber) {
    // Builds, but does not throw, the error naming the file and line; each caller throws it.
    const auto damaged = [&] {
        return common::AdrelonError("The retry list " + fileName + " is damaged in line " + std::to_string(lineNumber) +
                                    ". Repair or remove that line, or reset the synchronisation in the settings.");
    };
    size_t pos = 0;
    const std::string_view tag = Word(line, pos);
    if (tag == "S") {
        // The stamp is the rest of the line after "S ", taken as it stands.
        stamp_ = std::string(line.substr(pos));
        return;
    }
    int32_t key = 0;
    if (!ParseNumber(Word(line, pos), key)) throw damaged();
    if (tag == "R") {
        int32_t attempts = 0;
        int64_t last = 0;
        int64_t due = 0;
        int flags = 0;
        if (!ParseNumber(Word(line, pos), attempts) || !ParseNumber(Word(line, pos), last) ||
            !ParseNumber(Word(line, pos), due) || !ParseNumber(Word(line, pos), flags))
            throw damaged();
        Slot& slot = Put(key);
        slot.Attempts = attempts;
        slot.LastAttempt = last;
        slot.Due = due;
        // Only bit 1 of the flags is read.
        slot.PossibleDuplicate = (flags & 1) != 0;
        const std::string_view rest = line.substr(std::min(pos, line.size()));
        // Messages without '%' skip the Unescape copy.
        if (rest.find('%') == std::string_view::npos)
            SetMessage(slot, rest);
        else
            SetMessage(slot, Unescape(rest));
    } else if (tag == "L") {
        LockNote n;
        n.Key = key;
        if (!ParseNumber(Word(line, pos), n.ItemID)) throw damaged();
        n.InstanceId = std::string(line.substr(std::min(pos, line.size())));
        ::adrelon::sync::Put(locks_, std::move(n));
    } else if (tag == "N") {
        NewNote n;
        n.Key = key;
        if (!ParseNumber(Word(line, pos), n.ItemID)) throw damaged();
        ::adrelon::sync::Put(news_, n);
    } else if (tag == "D") {
        // Removals of keys that are not there (D, l, n) are ignored, so replaying a journal twice
        // does no harm.
        Erase(key);
    } else if (tag == "l") {
        ::adrelon::sync::Erase(locks_, key);
    } else if (tag == "n") {
        ::adrelon::sync::Erase(news_, key);
    } else {
        // Any other tag, including lines the kind's journal holds for other readers, makes the
        // list damaged.
        throw damaged();
    }
}

// The changes riding on a mapping line of the kind's journal: the mapping settles the
// record's creation note; " D" takes it off the list; " N <key> <item ID>" notes the next.
void RetryList::ApplySuffix(const std::string& fileName, std::string_view suffix, int32_t key, int lineNumber) {
    const auto damaged = [&] {
        return common::AdrelonError("The retry list " + fileName + " is damaged in line " + std::to_string(lineNumber) +
                                    ". Repair or remove that line, or reset the synchronisation in the settings.");
    };
    ::adrelon::sync::Erase(news_, key);
    size_t pos = 0;
    while (pos < suffix.size()) {
        const std::string_view tag = Word(suffix, pos);
        if (tag == "D") {
            Erase(key);
        } else if (tag == "N") {
            NewNote n;
            // " N" needs both numbers; "D N 7 0" removes the record from the list and notes key 7
            // with no item before.
            if (!ParseNumber(Word(suffix, pos), n.Key) || !ParseNumber(Word(suffix, pos), n.ItemID)) throw damaged();
            ::adrelon::sync::Put(news_, n);
        } else {
            throw damaged();
        }
    }
}

void RetryList::LoadFile(const std::string& name, bool isJournal, bool kindJournal) {
    const std::string text = common::LoadFileToString(name);
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        // A CR, a LF or a CR LF ends a line.
        size_t end = text.find_first_of("\r\n", pos);
        const bool complete = end != std::string::npos;
        if (!complete) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        ++lineNumber;
        if (line.empty()) continue;
        // Only journals drop an unterminated last line; the list file keeps it.
        if (isJournal && !complete) continue; // cut short by a crash: never confirmed
        if (kindJournal && IsMappingLine(line)) {
            uint32_t key = 0;
            const auto r = std::from_chars(line.data(), line.data() + 8, key, 16);
            // The key is the first eight hex digits; a line whose key does not parse is left for
            // the sync log to reject.
            if (r.ec != std::errc() || r.ptr != line.data() + 8) continue; // the sync log says it is damaged
            // Position 35 is past the blank after the mapping; a bare 34-character mapping gives
            // an empty suffix.
            ApplySuffix(name, line.substr(std::min(line.size(), kMappingLength + 1)), static_cast<int32_t>(key),
                        lineNumber);
            continue;
        }
        Apply(name, line, lineNumber);
    }
}

void RetryList::Load(bool repair, const std::string& kindJournal) {
    Clear();
    const std::string journal = JournalName(fileName_);
    // Only the list's own journal is cut back, and only when repair is set; reading the kind's
    // journal never changes it.
    if (repair) CutTornJournalLine(journal);
    if (FileExists(fileName_)) LoadFile(fileName_, false, false);
    if (FileExists(journal)) LoadFile(journal, true, false);
    if (!kindJournal.empty() && FileExists(kindJournal)) LoadFile(kindJournal, true, true);
    // Leaves one sorted head_ with no erased slots, and packs the pooled messages when enough of
    // them are dead.
    Merge();
}

std::string RetryList::ToText() const {
    std::string text;
    // Sized before it is written: "R", five numbers, the flag, blanks, CR LF and the message
    // (with its key and escapes).
    const auto digits = [](int64_t n) { return std::to_string(n).size(); };
    // The 4 covers "S " and CR LF. Per entry, 10 counts "R", six blanks, the flag and CR LF; the
    // key is counted twice since it may stand in the message for its mark.
    size_t size = stamp_.size() + 4;
    for (const LockNote& n : locks_) size += LockLine(n).size();
    for (const NewNote& n : news_) size += NewLine(n).size();
    ForEach([&](const Slot& slot) {
        size += 10 + 2 * digits(slot.Key) + digits(slot.Attempts) + digits(slot.LastAttempt) + digits(slot.Due) +
                slot.MessageSize;
        for (const char c : StoredOf(slot)) size += c == '%' || c == '\r' || c == '\n' ? 2 : 0;
    });
    text.reserve(size);
    // Order on output: the stamp, the entries by key, then the lock and creation notes by key.
    if (!stamp_.empty()) text += "S " + stamp_ + "\r\n";
    ForEach([&](const Slot& slot) { text += EntryLine(EntryOf(slot)); });
    for (const LockNote& n : locks_) text += LockLine(n);
    for (const NewNote& n : news_) text += NewLine(n);
    return text;
}

// The held journal is closed before the file is written.
void RetryList::Save() {
    journal_.reset();
    try {
        common::SaveStringToFile(fileName_, ToText(), 0600);
    } catch (const common::EFileError& e) {
        // An error that gives a reason is thrown again naming the retry list; one without a reason
        // passes unchanged.
        if (e.Reason().empty()) throw;
        throw common::EFileError("Cannot write the retry list " + fileName_ + ": " + e.Reason() + ".", fileName_,
                                 e.Reason());
    }
    const std::string journal = JournalName(fileName_);
    // The journal is removed only after the file was written, so a failed write leaves it for the
    // next Load.
    if (FileExists(journal) && ::unlink(journal.c_str()) != 0)
        throw common::EFileError("Cannot remove the journal " + journal + ": " + std::strerror(errno) + ".");
}

void RetryList::KeepJournalOpen() {
    if (!journal_) journal_ = std::make_unique<JournalFile>(JournalName(fileName_), "journal");
}

void RetryList::Append(const std::string& line, bool flush) {
    // The shared journal takes precedence over the held one; without either, each line opens,
    // appends to and closes the list's own journal.
    if (JournalFile* journal = openShared_ ? openShared_() : journal_.get()) {
        if (flush)
            journal->AppendFlushed(line);
        else
            journal->Append(line);
        return;
    }
    const std::string journal = JournalName(fileName_);
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw common::EFileError("Cannot write the journal " + journal + ": " + std::strerror(errno) + ".");
    const bool ok =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && (!flush || ::fdatasync(fd) == 0);
    // errno is saved before close, which may change it; a short write counts as a failure.
    const int error = errno;
    ::close(fd);
    if (!ok) throw common::EFileError("Cannot write the journal " + journal + ": " + std::strerror(error) + ".");
}

// ---- changes ----

RetryEntry RetryList::Fail(int32_t key, int64_t now, const std::string& message, bool possibleDuplicate) {
    Slot& slot = Put(key);
    // A count read from a hand-edited list may already be at the top: it stays there.
    if (slot.Attempts < std::numeric_limits<int32_t>::max()) slot.Attempts += 1;
    slot.LastAttempt = now;
    // A second failure at now 1000 gives attempts 2 and Due 1060.
    slot.Due = now + RetryDelaySeconds(slot.Attempts);
    // Once set, PossibleDuplicate stays set until the record leaves the list.
    slot.PossibleDuplicate = slot.PossibleDuplicate || possibleDuplicate;
    SetMessage(slot, message);
    RetryEntry entry = EntryOf(slot);
    Append(EntryLine(entry), false);
    return entry;
}

void RetryList::Remove(int32_t key, bool journaled) {
    // Nothing is written when the key was not on the list.
    if (!Erase(key) || journaled) return;
    Append("D " + std::to_string(key) + "\r\n", false);
}

void RetryList::NoteLock(int32_t key, int32_t itemId, const std::string& instanceId) {
    LockNote note{key, itemId, instanceId};
    // The line is flushed before the note enters memory, so a failed write leaves memory
    // unchanged.
    Append(LockLine(note), true);
    ::adrelon::sync::Put(locks_, std::move(note));
}

void RetryList::ClearLock(int32_t key) {
    // Nothing is written when no lock was noted for the key.
    if (!::adrelon::sync::Erase(locks_, key)) return;
    Append("l " + std::to_string(key) + "\r\n", false);
}

void RetryList::NoteNew(int32_t key, int32_t itemIdBefore, bool journaled) {
    NewNote note{key, itemIdBefore};
    if (!journaled) Append(NewLine(note), false);
    ::adrelon::sync::Put(news_, note);
}

void RetryList::ClearNew(int32_t key, bool journaled) {
    if (!::adrelon::sync::Erase(news_, key) || journaled) return;
    Append("n " + std::to_string(key) + "\r\n", false);
}

// The key's creation note leaves memory without an "n" line, since ApplySuffix drops it when the
// mapping line is read back.
std::string RetryList::MappingSuffix(int32_t key, const NewNote* next) {
    std::string suffix;
    if (Contains(key)) suffix += " D";
    ::adrelon::sync::Erase(news_, key);
    if (next) {
        suffix += " N " + std::to_string(next->Key) + " " + std::to_string(next->ItemID);
        ::adrelon::sync::Put(news_, *next);
    }
    return suffix;
}

void RetryList::SetSettingsStamp(const std::string& stamp) {
    // An unchanged stamp writes no line.
    if (stamp == stamp_) return;
    stamp_ = stamp;
    Append("S " + stamp + "\r\n", false);
}

std::vector<RetryEntry> ReadRetryList(const std::string& dataFolder, ContactKind kind) {
    RetryList list(RetryListFileName(dataFolder, kind));
    std::string log = dataFolder;
    if (!log.empty() && log.back() != '/') log.push_back('/');
    log += kind == ContactKind::Customer ? kCustomerLogName : kSupplierLogName;
    // repair false, so reading cuts no journal; the kind's journal name follows from the sync
    // log's file name.
    list.Load(false, TVynSyncLog::JournalName(log));
    return list.Entries();
}

RetryStatus ReadRetryStatus(const std::string& dataFolder) {
    return {ReadRetryList(dataFolder, ContactKind::Customer), ReadRetryList(dataFolder, ContactKind::Supplier)};
}

} // namespace adrelon::sync
