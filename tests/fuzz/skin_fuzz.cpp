// libFuzzer target: a skin file as the "Design" menu lists it and ApplySkin applies it, in an
// offscreen application. Besides crashes and sanitizer reports, a finding is a skin that is
// listed but not applied, or a colour the program asks for that is not valid.

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "tests/fuzz/fuzz_files.h"
#include "ui/skin.h"

using namespace adrelon;

namespace {

ui::SkinController& Controller() {
    static int argc = 1;
    static char name[] = "skin_fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    static ui::SkinController* controller = new ui::SkinController;
    (void)app;
    return *controller;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ui::SkinController& skins = Controller();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string file = fuzz::PutFile("fuzz.skinres", text);
    std::vector<std::string> names;
    try {
        names = ui::SkinNames(file);
    } catch (const common::AdrelonError&) {
        return 0;
    }
    for (size_t i = 0; i < names.size() && i < 3; ++i) {
        skins.ApplySkin(fuzz::Folder(), "fuzz.skinres", names[i]);
        FUZZ_CHECK(skins.SkinFileName() == "fuzz.skinres" && skins.SkinName() == names[i]);
        FUZZ_CHECK(skins.OddRowColor().isValid() && skins.EvenRowColor().isValid());
        (void)skins.SkinColor("PanelColor", QColor(1, 2, 3));
    }
    skins.ApplySkin(fuzz::Folder(), "", "Kein Theme");
    return 0;
}
