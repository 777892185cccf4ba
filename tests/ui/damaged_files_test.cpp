// Language and skin files written by hand or damaged: odd line ends and a byte-order mark read
// like the shipped file; an empty, cut or garbage file gives a clear outcome and leaves what was
// in use before as it was.

#include <gtest/gtest.h>

#include <QColor>

#include <string>

#include "common/error.h"
#include "common/files.h"
#include "tests/support/temp_folder.h"
#include "ui/skin.h"
#include "ui/vyn_lang.h"

using namespace adrelon;

namespace {

// Builds damaged variants of the shipped English language file and of the shipped skin file in a
// temp folder, loads each one and checks the result. Replace and Garbage make the variants:
// swapped line ends, a leading byte-order mark, cuts at chosen offsets, or 2048 bytes cycling
// through every byte value. Each language case loads German first, so a refused load can be seen
// to keep the German locale. The skin cases share one SkinController, so each failed apply must
// also replace the skin the previous case applied with the native look.
const std::string kSource = ADRELON_SOURCE_DIR;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern, such
    // as "\n" to "\r\n", is not matched again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Garbage() {
    std::string bytes;
    // Eight rounds of 0 to 255 give 2048 bytes, NUL and bytes invalid as UTF-8 among them.
    for (int round = 0; round < 8; ++round)
        for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

} // namespace

TEST(DamagedFiles, LanguageFiles) {
    const std::string shipped = common::LoadFileToString(kSource + "/app/languages/Adrelon_en_GB.kdLang");
    // Every variant is derived from this LF-only copy, so each line-end case starts from one known
    // form.
    const std::string lf = Replace(shipped, "\r\n", "\n");
    const size_t strings = lf.find("[Strings]");
    ASSERT_NE(strings, std::string::npos);
    // cut is the offset just past the newline that ends the TVynMain.Inactive line. Cutting at cut
    // + 7 keeps that line whole and stops seven characters into the next one, so the loader must
    // accept a broken last line.
    const size_t cut = lf.find('\n', lf.find("TVynMain.Inactive=", strings)) + 1; // the Inactive line kept
    struct Case {
        const char* name;
        std::string text;
        bool loads; // else: refused, the language before stays
    };
    const Case cases[] = {
        {"byte-order mark and LF", "\xEF\xBB\xBF" + lf, true},
        {"CR only", Replace(lf, "\n", "\r"), true},
        {"cut in the strings", lf.substr(0, cut + 7), true},
        {"empty", "", false},
        {"cut before the version", lf.substr(0, lf.find("Version=")), false},
        {"binary garbage", Garbage(), false},
    };
    adrelon::testing::TempFolder folder("adrelon-lang-damaged-");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::TVynLang lang;
        // German is loaded at the start of every case, so the refused branch can check that the
        // previous language survived.
        lang.LoadFromFile(kSource + "/app/languages/Adrelon_de_DE.kdLang");
        const std::string file = folder.Path() + "Adrelon_xx.kdLang";
        common::SaveStringToFile(file, c.text);
        if (c.loads) {
            lang.LoadFromFile(file);
            EXPECT_EQ(lang.Global().Locale, "en_GB");
            EXPECT_EQ(lang.Translate("TVynMain.Inactive", "x"), "Adrelon is inactive.");
            EXPECT_EQ(lang.Formats().ShortDateFormat, "dd/mm/yyyy");
        } else {
            try {
                lang.LoadFromFile(file);
                ADD_FAILURE() << "loaded";
            } catch (const ui::EVynLangException& e) {
                // An empty file, a file cut before Version= and pure garbage all report the same
                // version error.
                EXPECT_STREQ(e.what(), "Unknown file version.");
            }
            EXPECT_EQ(lang.Global().Locale, "de_DE") << "the language in use stays";
        }
    }
}

TEST(DamagedFiles, SkinFiles) {
    const std::string shipped =
        Replace(common::LoadFileToString(kSource + "/app/skins/KALMIRODE.skinres"), "\r\n", "\n");
    struct Case {
        const char* name;
        std::string text;
        bool applied;           // else: the native look
        const char* panelColor; // PanelColor when applied; empty: the default
    };
    // The cut case stops before PanelColor, so its expected PanelColor is the fallback, while
    // Window, which precedes the cut, still reads #f0f0f0.
    const Case cases[] = {
        {"byte-order mark and LF", "\xEF\xBB\xBF" + shipped, true, "#ffffff"},
        {"CR LF", Replace(shipped, "\n", "\r\n"), true, "#ffffff"},
        {"CR only", Replace(shipped, "\n", "\r"), true, "#ffffff"},
        {"cut before the named colours", shipped.substr(0, shipped.find("PanelColor")), true, ""},
        {"empty", "", false, ""},
        {"binary garbage", Garbage(), false, ""},
    };
    adrelon::testing::TempFolder folder("adrelon-skin-damaged-");
    ui::SkinController skins;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::SaveStringToFile(folder.Path() + "Hand.skinres", c.text);
        skins.ApplySkin(folder.Path(), "Hand.skinres", "KALMIRODE");
        // An unusual fallback colour makes it visible whether SkinColor read the file or fell
        // back.
        const QColor fallback(1, 2, 3);
        if (c.applied) {
            EXPECT_EQ(skins.SkinFileName(), "Hand.skinres");
            EXPECT_EQ(skins.SkinColor("Window", fallback).name().toStdString(), "#f0f0f0");
            EXPECT_EQ(skins.SkinColor("PanelColor", fallback).name().toStdString(),
                      *c.panelColor ? c.panelColor : fallback.name().toStdString());
        } else {
            EXPECT_EQ(skins.SkinFileName(), "") << "the native look";
            EXPECT_EQ(skins.SkinColor("Window", fallback), fallback);
        }
    }
}
