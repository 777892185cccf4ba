#pragma once
// The program's INI files (settings, window placement, language files): read whole into
// memory at creation, written back whole, atomically, by UpdateFile. Changes that are not
// saved with UpdateFile are dropped with the object.
//
// Text is UTF-8; a file that is not valid UTF-8 is read as Windows-1252. Section and key
// names compare without regard to ASCII case, independent of the locale. Write-back is
// serialised per file across threads and processes (FileUpdateLock) and re-reads the file
// first, so it applies only this instance's own writes on top of what other writers saved
// meanwhile.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace adrelon::common {

// Largest INI file read; a settings or language file is a few kilobytes.
inline constexpr size_t kMaxIniFileSize = 4 * 1024 * 1024;

struct TVynIniItem {
    std::string Name;
    std::string Value;
    bool HasValue = true; // false for a bare key line without "="
};

// The entries of one section, sorted by key.
class TVynIniItemList {
public:
    const std::vector<TVynIniItem>& Items() const { return items_; }
    const TVynIniItem* Find(std::string_view key) const;
    // Sets the entry; returns it.
    TVynIniItem& Put(std::string_view key, std::string_view value, bool hasValue);
    // Adds a bare key unless the key exists.
    void PutKey(std::string_view key);
    // Replaces the entries with lines in file order, as Put and PutKey one by one would, in
    // n log n time.
    void Assign(std::vector<TVynIniItem> lines);

private:
    std::vector<TVynIniItem>::iterator LowerBound(std::string_view key);
    std::vector<TVynIniItem> items_;
};

class TVynIniFile {
public:
    // Loads the file; a missing file gives an empty store. Throws EFileError when the file
    // exists but cannot be read, is not a regular file or is larger than kMaxIniFileSize.
    explicit TVynIniFile(std::string fileName);
    TVynIniFile(const TVynIniFile&) = delete;
    TVynIniFile& operator=(const TVynIniFile&) = delete;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Decimal, "0x"/"$" hexadecimal; anything that is not a complete number gives def.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    int64_t ReadInt64(std::string_view section, std::string_view key, int64_t def) const;
    // ReadInteger != 0.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Throws AdrelonError for names or values that would not read back as written (line
    // breaks; a key with "=" or that starts with "[" or "#"; a section with "]"; text that is
    // not UTF-8).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteInt64(std::string_view section, std::string_view key, int64_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteKey(std::string_view section, std::string_view key);

    // Writes the file if modified. Throws EFileError naming the path and the reason when the
    // file cannot be read back or written; the old file then stays, and so does Modified.
    void UpdateFile();

    const TVynIniItemList* FindSection(std::string_view name) const;
    // Section names in file order.
    std::vector<std::string> SectionNames() const;
    bool Modified() const { return !journal_.empty(); }
    const std::string& FileName() const { return fileName_; }

    // The text of the whole store as it is written to the file.
    std::string ToText() const;
    // Replaces the store with the entries parsed from text (UTF-8 or Windows-1252).
    void LoadFromText(std::string_view text);

private:
    struct Section {
        std::string name;
        TVynIniItemList items;
    };
    struct Change {
        std::string section, key, value;
        bool hasValue;
    };

    Section* FindOrNull(std::string_view name);
    const Section* FindOrNull(std::string_view name) const;
    Section& FindOrAdd(std::string_view name);
    void Apply(const Change& change);

    std::string fileName_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_; // ASCII lower-case name -> position
    std::vector<Change> journal_;                          // this instance's writes since the last write-back
};

} // namespace adrelon::common
