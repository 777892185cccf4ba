/*
 * Reads and writes INI settings files. TVynIniFile keeps sections in first-seen order, found
 * case-insensitively through sectionIndex_, and each holds a TVynIniItemList sorted by
 * CompareNames, so key lookups are binary searches. Every Write* call is checked, recorded in
 * journal_ and applied in memory at once, so reads see it before anything is saved. UpdateFile
 * then reloads the file under a FileUpdateLock, replays the journal in call order and saves; until
 * it runs, nothing reaches the disk.
 */
#include "common/vyn_inifile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <sys/stat.h>

#include "common/charset.h"
#include "common/error.h"
#include "common/file_lock.h"
#include "common/files.h"
#include "common/text.h"

namespace adrelon::common {
namespace {

// ASCII case-insensitive order, the same for lookup and sorting.
int CompareNames(std::string_view a, std::string_view b) {
    // Compares the common prefix with A-Z folded, then the shorter name sorts first: "Key" equals
    // "key", and "ke" sorts before "KEY".
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Folds like CompareNames, so section names that CompareNames calls equal share one sectionIndex_
// entry.
std::string LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
    // Each test stops a line that would read back differently: a line break splits the line, '='
    // in a key moves the split point, and a key starting with '[' or '#' can be read as a header
    // or a comment. An empty section gives the header "[]", whose lines the loader skips.
    if (HasLineBreak(section) || section.empty())
        throw AdrelonError("Invalid section name \"" + std::string(section) + "\" in a settings file.");
    if (HasLineBreak(key) || key.find('=') != std::string_view::npos || key.empty() || key[0] == '[' || key[0] == '#')
        throw AdrelonError("Invalid key \"" + std::string(key) + "\" in a settings file.");
    if (HasLineBreak(value))
        throw AdrelonError("The value of \"" + std::string(key) +
                           "\" contains a line break, which a settings file "
                           "cannot hold.");
    // A file that is not UTF-8 as a whole is read as Windows-1252: one such name or value
    // would change every other non-ASCII text of the file at the next load.
    if (!IsValidUtf8(section) || !IsValidUtf8(key) || !IsValidUtf8(value))
        throw AdrelonError("The setting \"" + TextFromPeer(key) + "\" of section \"" + TextFromPeer(section) +
                           "\" is not UTF-8 text, which a settings file cannot hold.");
}

template <typename T> T ParseInteger(std::string_view text, T def) {
    using Unsigned = std::make_unsigned_t<T>;
    // Reads the digits as unsigned and keeps the bits, so "$FFFFFFFF" gives -1 for int32_t; a
    // minus then negates in two's complement, "-$10" giving -16. Empty, non-hex or over-long
    // digits give def.
    const auto parseHex = [&](std::string_view digits, bool negative) -> T {
        Unsigned value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return def;
        const auto result = static_cast<T>(value); // as the hexadecimal form is read: bits, not magnitude
        return negative ? static_cast<T>(Unsigned(0) - Unsigned(result)) : result;
    };
    // "0x" counts only at the very start, with no blanks or sign before it, while "$" may follow
    // blanks and a sign.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseHex(text.substr(2), false);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < text.size() && text[i] == '$') return parseHex(text.substr(i + 1), negative);
    const std::string_view digits = text.substr(i);
    // A decimal needs a digit right after the sign; empty text, trailing characters or a value
    // beyond T's range give def.
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return def;
    std::string number = negative ? "-" : "";
    number.append(digits);
    T value = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), value, 10);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size()) return def;
    return value;
}

} // namespace

// ---------------------------------------------------------------- TVynIniItemList

std::vector<TVynIniItem>::iterator TVynIniItemList::LowerBound(std::string_view key) {
    // Relies on items_ staying sorted by CompareNames, which Put, PutKey and Assign each keep.
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const TVynIniItem& item, std::string_view k) { return CompareNames(item.Name, k) < 0; });
}

const TVynIniItem* TVynIniItemList::Find(std::string_view key) const {
    const auto it =
        std::lower_bound(items_.begin(), items_.end(), key,
                         [](const TVynIniItem& item, std::string_view k) { return CompareNames(item.Name, k) < 0; });
    // Returns a pointer into items_, which a later insertion by Put or PutKey can invalidate.
    return it != items_.end() && CompareNames(it->Name, key) == 0 ? &*it : nullptr;
}

TVynIniItem& TVynIniItemList::Put(std::string_view key, std::string_view value, bool hasValue) {
    auto it = LowerBound(key);
    // A new key goes in at its sorted place; an existing key keeps its first spelling and only
    // gets the new value and flag.
    if (it == items_.end() || CompareNames(it->Name, key) != 0)
        it = items_.insert(it, TVynIniItem{std::string(key), {}, true});
    it->Value = std::string(value);
    it->HasValue = hasValue;
    return *it;
}

// A bare key never replaces an existing entry, so WriteKey on a key that has a value leaves the
// value in place.
void TVynIniItemList::PutKey(std::string_view key) {
    const auto it = LowerBound(key);
    if (it == items_.end() || CompareNames(it->Name, key) != 0)
        items_.insert(it, TVynIniItem{std::string(key), {}, false});
}

void TVynIniItemList::Assign(std::vector<TVynIniItem> lines) {
    // Equal keys end up adjacent in file order: the first spelling stays, the last line with
    // "=" gives the value, a bare key alone gives a bare entry.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TVynIniItem& a, const TVynIniItem& b) { return CompareNames(a.Name, b.Name) < 0; });
    items_.clear();
    for (TVynIniItem& line : lines) {
        // Example: the lines "A=1", "a" and "a=2" give one entry named "A" with value "2".
        if (!items_.empty() && CompareNames(items_.back().Name, line.Name) == 0) {
            if (line.HasValue) {
                items_.back().Value = std::move(line.Value);
                items_.back().HasValue = true;
            }
            continue;
        }
        items_.push_back(std::move(line));
    }
}

// ---------------------------------------------------------------- TVynIniFile

TVynIniFile::TVynIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    struct stat st {};
    // Only a missing file means an empty start; any other stat failure still goes on to
    // LoadFileToString.
    if (::stat(fileName_.c_str(), &st) != 0 && errno == ENOENT) return;
    LoadFromText(LoadFileToString(fileName_, kMaxIniFileSize));
}

void TVynIniFile::LoadFromText(std::string_view raw) {
    sections_.clear();
    sectionIndex_.clear();
    if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3); // UTF-8 byte-order mark
    // Decoded once for the whole text, before it is split into lines.
    const std::string text = TextFromPeer(raw);
    // The lines of each section in file order, sorted once at the end.
    std::vector<std::vector<TVynIniItem>> lines;
    std::string_view currentName; // empty: no section yet, or "[]"
    // current stays SIZE_MAX until a section's first entry, so a header without entries creates no
    // section.
    size_t current = SIZE_MAX;    // position of currentName, made with its first entry
    size_t pos = 0;
    while (pos < text.size()) {
        // CR LF, a lone CR and a lone LF all end a line.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        // Example: in "a\r\nb" the line "a" ends at the CR and pos skips 2 bytes to "b"; a lone CR
        // or LF skips 1, so "\n\r" ends two lines and leaves an empty one, which is skipped.
        pos = end + (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        if (line.empty()) continue;
        std::string_view header = line;
        while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
        // Only trailing blanks and tabs are removed for the header test; a leading blank makes the
        // line an entry, and blanks inside the brackets stay in the name.
        if (header.size() >= 2 && header.front() == '[' && header.back() == ']') {
            currentName = header.substr(1, header.size() - 2);
            current = SIZE_MAX;
            continue;
        }
        // Lines before the first header and under "[]" are dropped, because currentName is empty
        // there.
        if (currentName.empty()) continue;
        // A '#' line is a comment only without '='; "#x=1" is read as the key "#x".
        if (line.find('=') == std::string_view::npos && line.front() == '#') continue;
        if (current == SIZE_MAX) {
            // FindOrAdd returns a reference into sections_, so its offset from data() is the
            // section's index, taken at once before a later push_back can move the vector.
            // Repeated headers with the same name in any case get the same index and merge.
            current = static_cast<size_t>(&FindOrAdd(currentName) - sections_.data());
            // lines grows with sections_ so that lines[i] belongs to sections_[i].
            if (current >= lines.size()) lines.resize(current + 1);
        }
        // Split at the first '='; neither side is trimmed, so "a = 1" gives the name "a " and the
        // value " 1", and a value may hold further '=' signs.
        if (const auto eq = line.find('='); eq != std::string_view::npos) {
            lines[current].push_back(
                TVynIniItem{std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)), true});
        } else {
            lines[current].push_back(TVynIniItem{std::string(line), {}, false});
        }
    }
    // Each section's lines are sorted and merged once, after the whole text is read.
    for (size_t i = 0; i < lines.size(); ++i) sections_[i].items.Assign(std::move(lines[i]));
}

std::string TVynIniFile::ToText() const {
    std::string text;
    for (const Section& section : sections_) {
        // A section with no items writes nothing, not even its header; every line ends with CR LF,
        // and a blank line follows each section.
        if (section.items.Items().empty()) continue;
        text += "[" + section.name + "]\r\n";
        for (const TVynIniItem& item : section.items.Items()) {
            text += item.Name;
            if (item.HasValue) text += "=" + item.Value;
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

TVynIniFile::Section* TVynIniFile::FindOrNull(std::string_view name) {
    const auto it = sectionIndex_.find(LowerName(name));
    // An index into sections_, so the pointer holds only until FindOrAdd adds a section.
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const TVynIniFile::Section* TVynIniFile::FindOrNull(std::string_view name) const {
    const auto it = sectionIndex_.find(LowerName(name));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TVynIniFile::Section& TVynIniFile::FindOrAdd(std::string_view name) {
    if (Section* s = FindOrNull(name)) return *s;
    // The first spelling seen becomes the section's name; later spellings only find it.
    sectionIndex_.emplace(LowerName(name), sections_.size());
    sections_.push_back(Section{std::string(name), {}});
    return sections_.back();
}

const TVynIniItemList* TVynIniFile::FindSection(std::string_view name) const {
    const Section* s = FindOrNull(name);
    return s ? &s->items : nullptr;
}

std::vector<std::string> TVynIniFile::SectionNames() const {
    std::vector<std::string> names;
    for (const Section& s : sections_)
        if (!s.items.Items().empty()) names.push_back(s.name);
    return names;
}

std::string TVynIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const TVynIniItemList* list = FindSection(section);
    const TVynIniItem* item = list ? list->Find(key) : nullptr;
    // A missing section or key gives def; a bare key exists without a value, so it gives empty
    // text, not def.
    if (!item) return std::string(def);
    return item->HasValue ? item->Value : std::string();
}

bool TVynIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const TVynIniItemList* list = FindSection(section);
    return list && list->Find(key);
}

int32_t TVynIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    // A missing key reads as "", which ParseInteger turns into def, as it does a bare key and text
    // it cannot parse.
    return ParseInteger<int32_t>(ReadString(section, key, ""), def);
}

int64_t TVynIniFile::ReadInt64(std::string_view section, std::string_view key, int64_t def) const {
    return ParseInteger<int64_t>(ReadString(section, key, ""), def);
}

bool TVynIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Any non-zero number is true; a missing or unparsable value falls back to def through
    // ReadInteger.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TVynIniFile::Apply(const Change& change) {
    Section& s = FindOrAdd(change.section);
    if (change.hasValue)
        s.items.Put(change.key, change.value, true);
    else
        s.items.PutKey(change.key);
}

void TVynIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // The check runs before the journal entry is made, so a rejected write changes neither the
    // journal nor the data in memory.
    CheckWritable(section, key, value);
    journal_.push_back(Change{std::string(section), std::string(key), std::string(value), true});
    // Applied at once, so ReadString sees the value before UpdateFile runs.
    Apply(journal_.back());
}

void TVynIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TVynIniFile::WriteInt64(std::string_view section, std::string_view key, int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void TVynIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TVynIniFile::WriteKey(std::string_view section, std::string_view key) {
    // The empty value passes the line-break and UTF-8 tests, so in effect only section and key are
    // tested.
    CheckWritable(section, key, {});
    journal_.push_back(Change{std::string(section), std::string(key), {}, false});
    Apply(journal_.back());
}

void TVynIniFile::UpdateFile() {
    if (journal_.empty()) return;
    // The lock object lives to the end of the function, so it spans the reload, the replay and the
    // save.
    const FileUpdateLock lock(fileName_);
    // Start from the file as it is now, so that other writers' changes survive, then apply ours.
    struct stat st {};
    // A file that is gone by now starts from empty text, and the journal then rebuilds only the
    // keys this object wrote.
    if (::stat(fileName_.c_str(), &st) == 0)
        LoadFromText(LoadFileToString(fileName_, kMaxIniFileSize));
    else
        LoadFromText({});
    // Replayed in call order, so the last write to a key wins over earlier ones and over the
    // file's value.
    for (const Change& change : journal_) Apply(change);
    // The whole text is written anew with 0600: comments, blank lines, lines before the first
    // header and the original line order are not kept.
    SaveStringToFile(fileName_, ToText(), 0600);
    // Cleared only after the save returns; if loading or saving throws, the journal stays for a
    // later UpdateFile.
    journal_.clear();
}

} // namespace adrelon::common
