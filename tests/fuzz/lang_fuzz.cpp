// libFuzzer target: a language file as the language menu loads it, and its texts and formats
// as the program uses them (placeholders filled, dates formatted). Besides crashes and
// sanitizer reports, a finding is a translation whose placeholders differ from the default's.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/format.h"
#include "tests/fuzz/fuzz_files.h"
#include "common/text_format.h"
#include "ui/vyn_lang.h"

using namespace adrelon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string file = fuzz::PutFile("Adrelon_fuzz.kdLang", text);
    ui::TVynLang lang;
    try {
        lang.LoadFromFile(file);
    } catch (const common::AdrelonError&) {
        return 0;
    }
    // Defaults as the program has them; a translation is used only with the same placeholders.
    const char* const defaults[] = {
        "Noch %d Minuten", "Nächster Abgleich: %s Uhr.", "%s von %s (%d%%)", "Fertig", "%-5.2f", "%"};
    for (const char* def : defaults) {
        for (const std::string_view key : {std::string_view("Key"), std::string_view(def), text.substr(0, 16)}) {
            const std::string translated = lang.Translate(key, def);
            FUZZ_CHECK(common::SamePlaceholders(translated, def));
            (void)common::FormatText(translated, {"1", "zwei", "3"});
        }
    }
    (void)lang.ClassProperty("TVynMain.Caption");
    (void)lang.HasPrefix("TVynMain");
    const ui::LocaleFormats f = lang.Formats();
    const common::TDateTime moment = 45000.5;
    for (const std::string* pattern : {&f.ShortDateFormat, &f.LongDateFormat, &f.ShortTimeFormat, &f.LongTimeFormat})
        (void)common::FormatDateTimePattern(*pattern, moment);
    (void)lang.IconPng();
    return 0;
}
