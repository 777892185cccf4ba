// The base windows' placement in "Orvaleth.ini", and the autostart entry.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/autostart.h"
#include "common/vyn_files.h"
#include "common/vyn_inifile.h"
#include "tests/rpc_transport/peer_process.h"
#include "ui/vyn_form.h"

namespace adrelon::uitest {

class TVynPlacedDialog : public adrelon::ui::TVynDialog {
    Q_OBJECT

public:
    TVynPlacedDialog() {
        setFixedSize(200, 100);
        TranslateSelf();
    }
};

namespace {

namespace fs = std::filesystem;

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1); }
    transporttest::TempFolder folder_;
};

TEST_F(FormsTest, APlacementIsKeptAcrossStartsAndCentredWithoutOne) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TVynPlacedDialog dialog;
        dialog.LoadSettings();
        EXPECT_EQ(dialog.FormClassName(), "TVynPlacedDialog");
        const QRect frame = dialog.frameGeometry();
        EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1) << "centred without a stored placement";
        EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
        dialog.move(area.left() + 10, area.top() + 20);
        dialog.SaveSettings();
    }
    const vyn::TVynIniFile placement(vyn::IniFileName("Orvaleth"));
    EXPECT_EQ(placement.ReadInteger("TVynPlacedDialog", "Left", -1), area.left() + 10);
    EXPECT_EQ(placement.ReadInteger("TVynPlacedDialog", "Top", -1), area.top() + 20);
    EXPECT_FALSE(placement.ValueExists("TVynPlacedDialog", "ClientWidth")) << "a fixed window keeps its position only";

    TVynPlacedDialog again;
    again.show(); // each opening reads the placement
    EXPECT_EQ(again.pos(), QPoint(area.left() + 10, area.top() + 20));
}

TEST_F(FormsTest, APositionOffEveryMonitorIsBroughtBack) {
    {
        vyn::TVynIniFile placement(vyn::IniFileName("Orvaleth"));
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
    EXPECT_EQ(adrelon::app::ExecutableOfExecValue(GetParam().value), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopExecTest,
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
    EXPECT_EQ(adrelon::app::AutostartFileName(), entry);
    EXPECT_FALSE(adrelon::app::AutostartEnabled(self));

    adrelon::app::SetAutostart(true, self);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(adrelon::app::AutostartEnabled(self));
    EXPECT_FALSE(adrelon::app::AutostartEnabled("/opt/Adrelon Program/Adrelon")) << "another copy shows as off";
    const std::string text = vyn::LoadFileToString(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Adrelon Program/adrelon\"\n"), std::string::npos);

    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(adrelon::app::AutostartEnabled(self)) << "a hidden entry is off";

    adrelon::app::SetAutostart(false, self);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_NO_THROW(adrelon::app::SetAutostart(false, self)) << "removing what is not there is fine";
}

} // namespace
} // namespace adrelon::uitest

#include "forms_test.moc"
