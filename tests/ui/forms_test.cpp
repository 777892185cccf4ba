// The base windows' placement in "Orvaleth.ini", and the autostart entry.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/autostart.h"
#include "common/files.h"
#include "common/vyn_inifile.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "ui/skin.h"
#include "ui/vyn_dialog.h"

namespace adrelon::uitest {

// Tests window placement stored in the Orvaleth ini file, the autostart desktop entry, skin
// selection and ShadeColor. TVynPlacedDialog is a fixed-size dialog whose class name serves as its
// ini section. FormsTest points XDG_CONFIG_HOME at a temp folder, so the ini, the autostart entry
// and the Skins folder are all created there. A placement is written by SaveSettings and read back
// by LoadSettings or show(). DesktopExecValue and ExecutableOfExecValue are checked as a round
// trip, and SkinController is driven with skins that exist, vanish or are missing from their file.
class TVynPlacedDialog : public adrelon::ui::TVynDialog {
    Q_OBJECT

public:
    TVynPlacedDialog() {
        // Because the size is fixed, SaveSettings stores no ClientWidth below and keeps only the
        // position.
        setFixedSize(200, 100);
        TranslateSelf();
    }
};

namespace {

namespace fs = std::filesystem;

class FormsTest : public ::testing::Test {
protected:
    // The variable is set in SetUp, before any ini or autostart path is computed. The last
    // argument 1 overwrites the value an earlier test left behind.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1); }
    adrelon::testing::TempFolder folder_;
};

TEST_F(FormsTest, APlacementIsKeptAcrossStartsAndCentredWithoutOne) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TVynPlacedDialog dialog;
        // With no ini yet, LoadSettings centres the frame on the primary screen's available area.
        // The one-pixel tolerance below absorbs the halving of odd sizes.
        dialog.LoadSettings();
        EXPECT_EQ(dialog.FormClassName(), "TVynPlacedDialog");
        const QRect frame = dialog.frameGeometry();
        EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1) << "centred without a stored placement";
        EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
        dialog.move(area.left() + 10, area.top() + 20);
        // The inner scope ends the first dialog before the ini is opened, much as a restart of the
        // program would.
        dialog.SaveSettings();
    }
    const adrelon::common::TVynIniFile placement(adrelon::common::IniFileName("Orvaleth"));
    EXPECT_EQ(placement.ReadInteger("TVynPlacedDialog", "Left", -1), area.left() + 10);
    EXPECT_EQ(placement.ReadInteger("TVynPlacedDialog", "Top", -1), area.top() + 20);
    EXPECT_FALSE(placement.ValueExists("TVynPlacedDialog", "ClientWidth")) << "a fixed window keeps its position only";

    TVynPlacedDialog again;
    // show() reads the placement again, so the second dialog needs no LoadSettings call.
    again.show(); // each opening reads the placement
    EXPECT_EQ(again.pos(), QPoint(area.left() + 10, area.top() + 20));
}

TEST_F(FormsTest, APositionOffEveryMonitorIsBroughtBack) {
    {
        adrelon::common::TVynIniFile placement(adrelon::common::IniFileName("Orvaleth"));
        // Both coordinates lie far outside the primary screen, and LoadSettings must move the
        // whole frame back inside its available area.
        placement.WriteInteger("TVynPlacedDialog", "Left", -5000);
        placement.WriteInteger("TVynPlacedDialog", "Top", 99999);
    }
    TVynPlacedDialog dialog;
    dialog.LoadSettings();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(dialog.frameGeometry())) << dialog.pos().x() << "," << dialog.pos().y();
}

struct ExecCase {
    const char* path;
    const char* value;
};

class DesktopExecTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExecTest, QuotesThePathAndReadsItBack) {
    EXPECT_EQ(adrelon::app::DesktopExecValue(GetParam().path), GetParam().value);
    // Parsing the written value must give back exactly the original path.
    EXPECT_EQ(adrelon::app::ExecutableOfExecValue(GetParam().value), GetParam().path);
}

// In the value, a double quote, a dollar sign and a backtick each get two backslashes in front, a
// backslash becomes four, and a percent sign doubles. Spaces and non-ASCII letters stay as they
// are, inside the outer quotes.
INSTANTIATE_TEST_SUITE_P(Paths, DesktopExecTest,
                         ::testing::Values(ExecCase{"/usr/bin/adrelon", "\"/usr/bin/adrelon\""},
                                           ExecCase{"/opt/My Programs/adrelon", "\"/opt/My Programs/adrelon\""},
                                           ExecCase{"/opt/a\"b/adrelon", "\"/opt/a\\\\\"b/adrelon\""},
                                           ExecCase{"/opt/$HOME`x`/adrelon", "\"/opt/\\\\$HOME\\\\`x\\\\`/adrelon\""},
                                           ExecCase{"/opt/back\\slash/adrelon", "\"/opt/back\\\\\\\\slash/adrelon\""},
                                           ExecCase{"/opt/100%/adrelon", "\"/opt/100%%/adrelon\""},
                                           ExecCase{"/opt/Ümlaut/adrelon", "\"/opt/Ümlaut/adrelon\""}));

TEST_F(FormsTest, TheAutostartEntryIsWrittenReadAndRemoved) {
    const std::string self = "/opt/Adrelon Program/adrelon";
    const std::string entry = folder_.Path() + "autostart/Adrelon.desktop";
    // The entry path follows XDG_CONFIG_HOME, so it lands in the temp folder's autostart
    // directory.
    EXPECT_EQ(adrelon::app::AutostartFileName(), entry);
    EXPECT_FALSE(adrelon::app::AutostartEnabled(self));

    adrelon::app::SetAutostart(true, self);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(adrelon::app::AutostartEnabled(self));
    // The executable in Exec is compared case by case, so a path that differs only in one letter's
    // case reads as off.
    EXPECT_FALSE(adrelon::app::AutostartEnabled("/opt/Adrelon Program/Adrelon")) << "another copy shows as off";
    const std::string text = adrelon::common::LoadFileToString(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Adrelon Program/adrelon\"\n"), std::string::npos);

    // Appending Hidden=true leaves the file in place, yet AutostartEnabled then reports off.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(adrelon::app::AutostartEnabled(self)) << "a hidden entry is off";

    adrelon::app::SetAutostart(false, self);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_NO_THROW(adrelon::app::SetAutostart(false, self)) << "removing what is not there is fine";
}

TEST_F(FormsTest, SkinsSetStyleAndColoursAndFallBackSoundly) {
    const std::string skins = folder_.Path() + "Skins/";
    adrelon::common::ForceFolder(skins);
    // One file holds two sections, each a skin, and SkinNames lists them in file order.
    std::ofstream(skins + "KALMIRODE.skinres") << "[KALMIRODE]\nStyle=Fusion\nWindow=#102030\nPanelColor=#ABCDEF\n"
                                                  "ContentOddColor=#010203\n[Dunkel]\nStyle=Windows\nWindow=#000000\n";
    EXPECT_EQ(adrelon::ui::SkinNames(skins + "KALMIRODE.skinres"), (std::vector<std::string>{"KALMIRODE", "Dunkel"}));
    // Searching upward from bin/deeper/, two levels below the config root, finds the Skins folder.
    EXPECT_EQ(adrelon::ui::SkinsFolder(folder_.Path() + "bin/deeper/"), skins) << "found in a folder above";

    adrelon::ui::SkinController controller;
    controller.ApplySkin(skins, "KALMIRODE.skinres", "KALMIRODE");
    EXPECT_TRUE(controller.SkinsOn());
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#102030"));
    EXPECT_EQ(controller.SkinColor("PanelColor", Qt::white), QColor("#ABCDEF"));
    EXPECT_EQ(controller.SkinColor("ContainerBorderColor", Qt::red), QColor(Qt::red)) << "absent: the default";
    EXPECT_EQ(controller.OddRowColor(), QColor("#010203"));
    // #010203 is dark, averaging 2, so ShadeColor with step 8 lightens each channel, giving
    // #090A0B for even rows.
    EXPECT_EQ(controller.EvenRowColor(), adrelon::ui::ShadeColor(QColor("#010203"), 8));

    controller.ApplySkin(skins, "Verschwunden.skinres", "Weg");
    // When the file is missing, the controller falls back to KALMIRODE.skinres with the KALMIRODE
    // skin.
    EXPECT_EQ(controller.SkinFileName(), "KALMIRODE.skinres") << "a vanished file gives way to the default skin";
    EXPECT_EQ(controller.SkinName(), "KALMIRODE");

    // The file exists but has no section named Fehlt, so skinning turns off instead of falling
    // back.
    controller.ApplySkin(skins, "KALMIRODE.skinres", "Fehlt");
    EXPECT_FALSE(controller.SkinsOn()) << "a skin the file lacks: the native look";

    // An empty file name keeps the given skin name but turns skinning off, and the palette no
    // longer carries the skin's Window colour.
    controller.ApplySkin(skins, "", "Kein Theme");
    EXPECT_FALSE(controller.SkinsOn());
    EXPECT_EQ(controller.SkinName(), "Kein Theme");
    EXPECT_EQ(controller.SkinColor("PanelColor", Qt::white), QColor(Qt::white)) << "no skin: the default";
    EXPECT_NE(QApplication::palette().color(QPalette::Window), QColor("#102030"));
}

TEST(ShadeColorTest, LightColoursGetDarkerAndDarkOnesLighter) {
    using adrelon::ui::ShadeColor;
    // Each channel moves by the step: 255 - 3 = 252. The colour 250,2,250 averages 167 and counts
    // as light, so its 2 clamps at 0; 0,252,0 averages 84 and counts as dark, so its 252 clamps at
    // 255.
    EXPECT_EQ(ShadeColor(QColor(255, 255, 255), 3), QColor(252, 252, 252));
    EXPECT_EQ(ShadeColor(QColor(128, 128, 128), 8), QColor(120, 120, 120)) << "an average of 128 counts as light";
    EXPECT_EQ(ShadeColor(QColor(127, 127, 127), 8), QColor(135, 135, 135));
    EXPECT_EQ(ShadeColor(QColor(250, 2, 250), 8), QColor(242, 0, 242)) << "not below 0";
    EXPECT_EQ(ShadeColor(QColor(0, 252, 0), 8), QColor(8, 255, 8)) << "not above 255";
}

} // namespace
} // namespace adrelon::uitest

#include "forms_test.moc"
