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

constexpr int64_t kFirstBackOff = 60;
constexpr int64_t kMaxBackOff = 24 * 60 * 60;

bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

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
    const size_t start = pos;
    const size_t end = line.find(' ', start);
    pos = end == std::string_view::npos ? line.size() : end + 1;
    return line.substr(start, (end == std::string_view::npos ? line.size() : end) - start);
}

template <typename T> bool ParseNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string EntryLine(const RetryEntry& e) {
    return "R " + std::to_string(e.Key) + " " + std::to_string(e.Attempts) + " " + std::to_string(e.LastAttempt) + " " +
           std::to_string(e.Due) + " " + (e.PossibleDuplicate ? "1" : "0") + " " + Escape(e.Message) + "\r\n";
}

std::string LockLine(const LockNote& n) {
    return "L " + std::to_string(n.Key) + " " + std::to_string(n.ItemID) + " " + n.InstanceId + "\r\n";
}

std::string NewLine(const NewNote& n) { return "N " + std::to_string(n.Key) + " " + std::to_string(n.ItemID) + "\r\n"; }

template <typename T> typename std::vector<T>::iterator LowerBound(std::vector<T>& list, int32_t key) {
    return std::lower_bound(list.begin(), list.end(), key, [](const T& a, int32_t k) { return a.Key < k; });
}

template <typename T> void Put(std::vector<T>& list, T value) {
    const auto it = LowerBound(list, value.Key);
    if (it != list.end() && it->Key == value.Key)
        *it = std::move(value);
    else
        list.insert(it, std::move(value));
}

template <typename T> void Erase(std::vector<T>& list, int32_t key) {
    const auto it = LowerBound(list, key);
    if (it != list.end() && it->Key == key) list.erase(it);
}

} // namespace

int64_t RetryDelaySeconds(int32_t attempts) {
    if (attempts <= 1) return 0;
    int64_t delay = kFirstBackOff;
    for (int32_t i = 2; i < attempts && delay < kMaxBackOff; ++i) delay *= 2;
    return std::min(delay, kMaxBackOff);
}

std::string RetryListFileName(const std::string& dataFolder, ContactKind kind) {
    std::string base = dataFolder;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    return base + std::string(kind == ContactKind::Customer ? kCustomerRetryName : kSupplierRetryName);
}

void RetryList::Apply(const std::string& fileName, std::string_view line, int lineNumber) {
    const auto damaged = [&] {
        return common::AdrelonError("The retry list " + fileName + " is damaged in line " + std::to_string(lineNumber) +
                                    ". Repair or remove that line, or reset the synchronisation in the settings.");
    };
    size_t pos = 0;
    const std::string_view tag = Word(line, pos);
    if (tag == "S") {
        stamp_ = std::string(line.substr(pos));
        return;
    }
    int32_t key = 0;
    if (!ParseNumber(Word(line, pos), key)) throw damaged();
    if (tag == "R") {
        RetryEntry e;
        e.Key = key;
        int flags = 0;
        if (!ParseNumber(Word(line, pos), e.Attempts) || !ParseNumber(Word(line, pos), e.LastAttempt) ||
            !ParseNumber(Word(line, pos), e.Due) || !ParseNumber(Word(line, pos), flags))
            throw damaged();
        e.PossibleDuplicate = (flags & 1) != 0;
        e.Message = Unescape(line.substr(std::min(pos, line.size())));
        Put(entries_, std::move(e));
    } else if (tag == "L") {
        LockNote n;
        n.Key = key;
        if (!ParseNumber(Word(line, pos), n.ItemID)) throw damaged();
        n.InstanceId = std::string(line.substr(std::min(pos, line.size())));
        Put(locks_, std::move(n));
    } else if (tag == "N") {
        NewNote n;
        n.Key = key;
        if (!ParseNumber(Word(line, pos), n.ItemID)) throw damaged();
        Put(news_, n);
    } else if (tag == "D") {
        Erase(entries_, key);
    } else if (tag == "l") {
        Erase(locks_, key);
    } else if (tag == "n") {
        Erase(news_, key);
    } else {
        throw damaged();
    }
}

void RetryList::Load(bool repair) {
    stamp_.clear();
    entries_.clear();
    locks_.clear();
    news_.clear();
    const std::string journal = JournalName(fileName_);
    if (repair) CutTornJournalLine(journal);
    for (const std::string& name : {fileName_, journal}) {
        if (!FileExists(name)) continue;
        const std::string text = common::LoadFileToString(name);
        const bool isJournal = name == journal;
        size_t pos = 0;
        int lineNumber = 0;
        while (pos < text.size()) {
            size_t end = text.find_first_of("\r\n", pos);
            const bool complete = end != std::string::npos;
            if (!complete) end = text.size();
            const std::string_view line(text.data() + pos, end - pos);
            pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
            ++lineNumber;
            if (line.empty()) continue;
            if (isJournal && !complete) continue; // cut short by a crash: never confirmed
            Apply(name, line, lineNumber);
        }
    }
}

std::string RetryList::ToText() const {
    std::string text;
    if (!stamp_.empty()) text += "S " + stamp_ + "\r\n";
    for (const RetryEntry& e : entries_) text += EntryLine(e);
    for (const LockNote& n : locks_) text += LockLine(n);
    for (const NewNote& n : news_) text += NewLine(n);
    return text;
}

void RetryList::Save() {
    journal_.reset();
    try {
        common::SaveStringToFile(fileName_, ToText(), 0600);
    } catch (const common::EFileError& e) {
        if (e.Reason().empty()) throw;
        throw common::EFileError("Cannot write the retry list " + fileName_ + ": " + e.Reason() + ".", fileName_,
                                 e.Reason());
    }
    const std::string journal = JournalName(fileName_);
    if (FileExists(journal) && ::unlink(journal.c_str()) != 0)
        throw common::EFileError("Cannot remove the journal " + journal + ": " + std::strerror(errno) + ".");
}

void RetryList::KeepJournalOpen() {
    if (!journal_) journal_ = std::make_unique<JournalFile>(JournalName(fileName_), "journal");
}

void RetryList::Append(const std::string& line, bool flush) {
    if (journal_) {
        if (flush)
            journal_->AppendFlushed(line);
        else
            journal_->Append(line);
        return;
    }
    const std::string journal = JournalName(fileName_);
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw common::EFileError("Cannot write the journal " + journal + ": " + std::strerror(errno) + ".");
    const bool ok =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && (!flush || ::fdatasync(fd) == 0);
    const int error = errno;
    ::close(fd);
    if (!ok) throw common::EFileError("Cannot write the journal " + journal + ": " + std::strerror(error) + ".");
}

const RetryEntry& RetryList::Fail(int32_t key, int64_t now, const std::string& message, bool possibleDuplicate) {
    auto it = LowerBound(entries_, key);
    if (it == entries_.end() || it->Key != key) it = entries_.insert(it, RetryEntry{key, 0, 0, 0, false, {}});
    // A count read from a hand-edited list may already be at the top: it stays there.
    if (it->Attempts < std::numeric_limits<int32_t>::max()) it->Attempts += 1;
    it->LastAttempt = now;
    it->Due = now + RetryDelaySeconds(it->Attempts);
    it->PossibleDuplicate = it->PossibleDuplicate || possibleDuplicate;
    it->Message = message;
    Append(EntryLine(*it), true);
    return *it;
}

void RetryList::Remove(int32_t key) {
    const auto it = LowerBound(entries_, key);
    if (it == entries_.end() || it->Key != key) return;
    entries_.erase(it);
    Append("D " + std::to_string(key) + "\r\n", false);
}

void RetryList::NoteLock(int32_t key, int32_t itemId, const std::string& instanceId) {
    LockNote note{key, itemId, instanceId};
    Append(LockLine(note), true);
    Put(locks_, std::move(note));
}

void RetryList::ClearLock(int32_t key) {
    const auto it = LowerBound(locks_, key);
    if (it == locks_.end() || it->Key != key) return;
    locks_.erase(it);
    Append("l " + std::to_string(key) + "\r\n", false);
}

void RetryList::NoteNew(int32_t key, int32_t itemIdBefore) {
    NewNote note{key, itemIdBefore};
    Append(NewLine(note), false);
    Put(news_, note);
}

void RetryList::ClearNew(int32_t key) {
    const auto it = LowerBound(news_, key);
    if (it == news_.end() || it->Key != key) return;
    news_.erase(it);
    Append("n " + std::to_string(key) + "\r\n", false);
}

void RetryList::SetSettingsStamp(const std::string& stamp) {
    if (stamp == stamp_) return;
    stamp_ = stamp;
    Append("S " + stamp + "\r\n", false);
}

const RetryEntry* RetryList::Find(int32_t key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const RetryEntry& a, int32_t k) { return a.Key < k; });
    return it != entries_.end() && it->Key == key ? &*it : nullptr;
}

std::vector<int32_t> RetryList::DueKeys(int64_t now, bool all) const {
    std::vector<int32_t> keys;
    for (const RetryEntry& e : entries_)
        if (all || e.Due <= now) keys.push_back(e.Key);
    return keys;
}

std::vector<RetryEntry> ReadRetryList(const std::string& dataFolder, ContactKind kind) {
    RetryList list(RetryListFileName(dataFolder, kind));
    list.Load(false);
    return list.Entries();
}

RetryStatus ReadRetryStatus(const std::string& dataFolder) {
    return {ReadRetryList(dataFolder, ContactKind::Customer), ReadRetryList(dataFolder, ContactKind::Supplier)};
}

} // namespace adrelon::sync
