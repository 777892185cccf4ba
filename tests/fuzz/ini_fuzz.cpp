// libFuzzer target: the INI store on arbitrary text. Besides crashes and sanitizer reports,
// a finding is a write-back that does not read back as the same store, or a read that
// disagrees with the entries.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/vyn_inifile.h"
#include "tests/fuzz/fuzz_files.h"

using adrelon::common::TVynIniFile;
using adrelon::common::TVynIniItem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string missing = adrelon::fuzz::Folder() + "missing.ini";
    TVynIniFile ini(missing);
    ini.LoadFromText(text);
    const std::string written = ini.ToText();

    // What is written reads back as the same store.
    TVynIniFile again(missing);
    again.LoadFromText(written);
    FUZZ_CHECK(again.ToText() == written);
    FUZZ_CHECK(again.SectionNames() == ini.SectionNames());

    // Every entry is found by its name, in any case, with its value.
    for (const std::string& name : ini.SectionNames()) {
        const auto* items = ini.FindSection(name);
        FUZZ_CHECK(items != nullptr);
        const TVynIniItem* previous = nullptr;
        for (const TVynIniItem& item : items->Items()) {
            FUZZ_CHECK(ini.ValueExists(name, item.Name));
            FUZZ_CHECK(ini.ReadString(name, item.Name, "\x01") == (item.HasValue ? item.Value : std::string()));
            const int32_t number = ini.ReadInteger(name, item.Name, 7);
            FUZZ_CHECK(ini.ReadBool(name, item.Name, true) == (number != 0));
            (void)ini.ReadInt64(name, item.Name, 7);
            previous = &item;
        }
        (void)previous;
    }

    // Writes of names and values taken from the input: refused with the program's error, or
    // read back as written.
    const size_t cut = size / 3;
    const std::string section(text.substr(0, cut)), key(text.substr(cut, cut)), value(text.substr(2 * cut));
    try {
        ini.WriteString(section, key, value);
        FUZZ_CHECK(ini.ReadString(section, key, "\x01") == value);
        TVynIniFile reread(missing);
        reread.LoadFromText(ini.ToText());
        FUZZ_CHECK(reread.ReadString(section, key, "\x01") == value);
    } catch (const adrelon::common::AdrelonError&) {
    }

    // The same text as a file.
    if (size % 16 == 0) {
        try {
            const TVynIniFile file(adrelon::fuzz::PutFile("fuzz.ini", text));
            FUZZ_CHECK(file.ToText() == written);
        } catch (const adrelon::common::EFileError&) {
        }
    }
    return 0;
}
