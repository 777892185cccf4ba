// The look: text in the shipped skins is readable (WCAG AA contrast, 4.5:1) wherever the
// program puts it, disabled menu entries look disabled, and "Kein Theme" takes its list rows
// from the desktop's list background, light or dark, also when the desktop changes it.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QStyleFactory>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/group_page.h"
#include "app/vyn_status.h"
#include "ui/skin.h"
#include "ui/vyn_baritem.h"

namespace adrelon::uitest {
namespace {

const std::string kSkins = std::string(ADRELON_SOURCE_DIR) + "/app/skins/";
constexpr double kReadable = 4.5; // WCAG 2 level AA for body text

// WCAG 2 relative luminance and contrast ratio.
double Luminance(const QColor& colour) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Restores the application's palette and style after a test changed them.
class LookTest : public ::testing::Test {
protected:
    void TearDown() override {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
    }
    QString style_ = QApplication::style()->name();
    QPalette palette_ = QApplication::palette();
};

struct Skin {
    const char* file;
    const char* name;
};
const Skin kShippedSkins[] = {{"KALMIRODE.skinres", "KALMIRODE"}, {"Dunkel.skinres", "Dunkel"}};

struct Pair {
    const char* what;
    QPalette::ColorRole text, background;
};
const Pair kPairs[] = {
    {"window text", QPalette::WindowText, QPalette::Window},
    {"text in lists and fields", QPalette::Text, QPalette::Base},
    {"text on alternate rows", QPalette::Text, QPalette::AlternateBase},
    {"buttons", QPalette::ButtonText, QPalette::Button},
    {"selected text", QPalette::HighlightedText, QPalette::Highlight},
    {"tool tips", QPalette::ToolTipText, QPalette::ToolTipBase},
    {"placeholders in fields", QPalette::PlaceholderText, QPalette::Base},
};

TEST_F(LookTest, TextInTheShippedSkinsReachesAaContrast) {
    adrelon::ui::SkinController skins;
    for (const Skin& skin : kShippedSkins) {
        SCOPED_TRACE(skin.name);
        skins.ApplySkin(kSkins, skin.file, skin.name);
        ASSERT_EQ(skins.SkinName(), skin.name);
        const QPalette palette = QApplication::palette();
        for (const Pair& pair : kPairs)
            EXPECT_GE(Contrast(palette.color(pair.text), palette.color(pair.background)), kReadable) << pair.what;

        // The status popup's line about the last run, on the popup's background.
        adrelon::app::TVynStatus popup;
        const auto* lastRun = popup.findChild<QLabel*>("cxLabelLastRun");
        ASSERT_NE(lastRun, nullptr);
        EXPECT_GE(Contrast(lastRun->palette().color(lastRun->foregroundRole()),
                           popup.palette().color(popup.backgroundRole())),
                  kReadable)
            << "the popup's last run";

        // The group tree's rows.
        adrelon::app::GroupPage page;
        const QPalette tree = page.cxTLGroups->palette();
        EXPECT_GE(Contrast(tree.color(QPalette::Text), skins.OddRowColor()), kReadable) << "odd rows";
        EXPECT_GE(Contrast(tree.color(QPalette::Text), skins.EvenRowColor()), kReadable) << "even rows";
        EXPECT_EQ(tree.color(QPalette::Base), skins.OddRowColor());
        EXPECT_EQ(tree.color(QPalette::AlternateBase), skins.EvenRowColor());
    }
}

// The strongest contrast of any pixel of rect against the background: how visible its text is.
double StrongestContrast(const QImage& image, const QRect& rect, const QColor& background) {
    double strongest = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            strongest = std::max(strongest, Contrast(image.pixelColor(x, y), background));
    return strongest;
}

TEST_F(LookTest, DisabledMenuEntriesAreDrawnFainterThanEnabledOnes) {
    adrelon::ui::SkinController skins;
    for (const Skin& skin : kShippedSkins) {
        SCOPED_TRACE(skin.name);
        skins.ApplySkin(kSkins, skin.file, skin.name);
        QMenu menu;
        QAction* enabled = menu.addAction("Einstellungen");
        QAction* disabled = menu.addAction("Einstellungen");
        disabled->setEnabled(false);
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const QColor background = menu.palette().color(QPalette::Window);
        const double on = StrongestContrast(image, menu.actionGeometry(enabled), background);
        const double off = StrongestContrast(image, menu.actionGeometry(disabled), background);
        EXPECT_GE(on, kReadable);
        EXPECT_LT(off, on * 0.8) << "a disabled entry is no brighter or bolder than an enabled one";
        EXPECT_GT(off, 1.5) << "but still there";
    }
}

// "Kein Theme": the rows are shades of the desktop's list background (Base), not of the
// dialog face (Window), and they follow when the desktop's palette changes.
TEST_F(LookTest, WithoutASkinTheRowsFollowTheDesktopsListBackground) {
    QPalette light = QApplication::style()->standardPalette();
    light.setColor(QPalette::Window, QColor("#D4D0C8"));
    light.setColor(QPalette::Base, QColor("#FFFFFF"));
    light.setColor(QPalette::Text, QColor("#000000"));
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor("#31363B"));
    dark.setColor(QPalette::WindowText, QColor("#EFF0F1"));
    dark.setColor(QPalette::Base, QColor("#1B1E20"));
    dark.setColor(QPalette::Text, QColor("#EFF0F1"));

    struct Case {
        const char* what;
        QPalette desktop;
        QPalette later;
    };
    const Case cases[] = {{"light, then dark", light, dark}, {"dark, then light", dark, light}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setPalette(c.desktop);
        adrelon::ui::SkinController skins;
        skins.ApplySkin(kSkins, "Dunkel.skinres", "Dunkel");
        skins.ApplySkin(kSkins, "", "Kein Theme");
        QWidget window; // the page sits in the settings window, shown
        auto& page = *new adrelon::app::GroupPage(&window);
        window.show();
        for (const QPalette& desktop : {c.desktop, c.later}) {
            if (&desktop != &c.desktop) QApplication::setPalette(desktop);
            // The new palette reaches the widgets through posted events.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return page.cxTLGroups->palette().color(QPalette::Text) == desktop.color(QPalette::Text); }));
            const QColor odd = adrelon::ui::ShadeColor(desktop.color(QPalette::Base), 3);
            const QPalette tree = page.cxTLGroups->palette();
            EXPECT_EQ(tree.color(QPalette::Base), odd);
            EXPECT_EQ(tree.color(QPalette::AlternateBase), adrelon::ui::ShadeColor(odd, 8));
            EXPECT_GE(Contrast(tree.color(QPalette::Text), tree.color(QPalette::Base)), kReadable);
            EXPECT_GE(Contrast(tree.color(QPalette::Text), tree.color(QPalette::AlternateBase)), kReadable);
        }
    }
}

// At 150 % font size no text is clipped by a fixed height: the popup's progress bar, the group
// tree's rows, the toolbar's logo item.
TEST_F(LookTest, NothingClipsTextAtLargeFonts) {
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSizeF(before.pointSizeF() * 1.5);
    QApplication::setFont(large);
    {
        adrelon::app::TVynStatus popup;
        popup.layout()->activate();
        auto* bar = popup.findChild<QProgressBar*>("cxProgressBar");
        ASSERT_NE(bar, nullptr);
        bar->setFormat("Kunden synchronisieren 120/500");
        popup.layout()->activate();
        EXPECT_GE(bar->maximumHeight(), bar->sizeHint().height()) << "the progress bar";
        EXPECT_GE(bar->minimumSizeHint().height(), QFontMetrics(bar->font()).height());

        adrelon::app::GroupPage page;
        page.FillGroupTree(true, {{1, 0, "Personal group", 1}, {2, 0, "Shared group", 2}});
        QFont bold = page.cxTLGroups->font();
        bold.setBold(true);
        QTreeWidgetItem* row = page.cxTLGroups->topLevelItem(0)->child(0);
        ASSERT_NE(row, nullptr);
        EXPECT_GE(row->sizeHint(0).height(), QFontMetrics(bold).height() + 2) << "the group tree's rows";

        adrelon::ui::TdxBarKalmirodeLogo logo("Adrelon");
        QFont logoBold = logo.font();
        logoBold.setBold(true);
        EXPECT_GE(logo.sizeHint().height(), QFontMetrics(logoBold).height());
        EXPECT_GE(logo.sizeHint().width(), QFontMetrics(logoBold).horizontalAdvance("Adrelon"));
    }
    QApplication::setFont(before);
}

} // namespace
} // namespace adrelon::uitest
