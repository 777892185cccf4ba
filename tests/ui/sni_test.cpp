// The tray as today's desktops show it, through the StatusNotifierItem protocol: on an X server
// (Xvfb) and a private session bus with a watcher and host of the tests' own (sni_watcher), the
// program's QSystemTrayIcon registers as an item through Qt's own backend. Its menu
// (com.canonical.dbusmenu) carries the tray menu's entries with their enabled and checked
// states, its entries do what the tray menu's do, Activate shows the status popup, and the
// tooltip carries the status line. The tests talk to the item as a panel does, over the bus.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/popup_placement.h"
#include "app/program.h"
#include "app/sync_controller.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"
#include "tests/support/process.h"
#include "tests/support/session_bus.h"
#include "tests/support/xvfb_display.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/simulators.h"

namespace adrelon::uitest {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 600;
// A call the program does not answer within this is broken (the machine may be busy).
constexpr int kCallLimitMs = 20000;

const QString kItemInterface = "org.kde.StatusNotifierItem";
const QString kMenuInterface = "com.canonical.dbusmenu";
const QString kWatcherService = "org.kde.StatusNotifierWatcher";

// The X server and the session bus of the whole test program, there before the QApplication.
class DesktopSession : public ::testing::Environment {
public:
    DesktopSession(int argc, char** argv) : argc_(argc), argv_(argv) {}

    static std::string Missing() {
        std::string missing = adrelon::testing::XvfbDisplay::Missing();
        return missing.empty() ? adrelon::testing::SessionBus::Missing() : missing;
    }

    void SetUp() override {
        if (!Missing().empty()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else {
            display_ = std::make_unique<adrelon::testing::XvfbDisplay>(kScreenWidth, kScreenHeight);
            bus_ = std::make_unique<adrelon::testing::SessionBus>();
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        application_.reset();
        bus_.reset();
        display_.reset();
    }

private:
    int argc_;
    char** argv_;
    std::unique_ptr<adrelon::testing::XvfbDisplay> display_;
    std::unique_ptr<adrelon::testing::SessionBus> bus_;
    std::unique_ptr<QApplication> application_;
};

// An entry of a dbusmenu layout.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuEntry> children;

    // "-" for a separator.
    QString Label() const {
        return properties.value("type").toString() == "separator" ? "-" : properties.value("label").toString();
    }
    bool Enabled() const { return properties.value("enabled", true).toBool(); }
    bool Checkmark() const { return properties.value("toggle-type").toString() == "checkmark"; }
    bool Checked() const { return properties.value("toggle-state").toInt() == 1; }
    bool Submenu() const { return properties.value("children-display").toString() == "submenu"; }
    const MenuEntry* Child(const QString& label) const {
        for (const MenuEntry& child : children)
            if (child.Label() == label) return &child;
        return nullptr;
    }
    QStringList Labels() const {
        QStringList labels;
        for (const MenuEntry& child : children) labels << child.Label();
        return labels;
    }
};

MenuEntry ReadEntry(const QDBusArgument& argument) {
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.push_back(ReadEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// The tooltip's title and text, one line each.
QString ToolTipText(const QVariant& value) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName, title, text;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return title + "\n" + text;
}

class SniTest : public ProgramFixture {
protected:
    static void SetUpTestSuite() {
        if (DesktopSession::Missing().empty()) erp_ = StartSmallErp();
    }
    static void TearDownTestSuite() { erp_.reset(); }

    void SetUp() override {
        if (const std::string missing = DesktopSession::Missing(); !missing.empty()) GTEST_SKIP() << missing;
        // Each new contact takes a little while: the run lasts long enough to be seen.
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false,
                                           {"--user", std::string(kSimUser) + ":" + kSimPassword, "--fault",
                                            "delay method=RpcItems.New seconds=0.1"}});
        WriteSettings(SimulatorSettings(*erp_, *gw_, kSimUser, kSimPassword));
    }
    void TearDown() override {
        if (program_) program_->Jobs().CancelAll();
        program_.reset();
        watcher_.Stop();
        gw_.reset();
    }

    // The panel's watcher and host, on the bus once this returns.
    void StartWatcher() {
        watcher_.Start({ADRELON_SNI_WATCHER}, environment_.Path() + "watcher.err");
        watcher_.WaitForLine("READY", kCallLimitMs);
    }
    void StopWatcher() { watcher_.Stop(); }

    // A call over the bus, answered while the program's events go on (the program answers on
    // this thread, so the test must not block it).
    static QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                             const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, kCallLimitMs);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kCallLimitMs + 5000))
            return call.createErrorReply(QDBusError::Timeout, "no answer");
        return pending.reply();
    }
    static std::optional<QVariant> Property(const QString& service, const QString& path, const QString& interface,
                                            const QString& name) {
        const QDBusMessage reply = Call(service, path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().front().value<QDBusVariant>().variant();
    }
    // The items the watcher holds.
    static QStringList RegisteredItems() {
        const std::optional<QVariant> items =
            Property(kWatcherService, "/StatusNotifierWatcher", kWatcherService, "RegisteredStatusNotifierItems");
        return items ? items->toStringList() : QStringList();
    }

    // Waits until the program's item is registered with the watcher; its bus name and path.
    bool UntilItemRegistered() {
        const bool registered = WaitUntil(
            [&] {
                const QStringList items = RegisteredItems();
                if (items.size() != 1) return false;
                const qsizetype slash = items.front().indexOf('/');
                itemService_ = items.front().left(slash);
                itemPath_ = items.front().mid(slash);
                return true;
            },
            kCallLimitMs);
        if (registered) {
            const std::optional<QVariant> menu = Property(itemService_, itemPath_, kItemInterface, "Menu");
            menuPath_ = menu ? menu->value<QDBusObjectPath>().path() : QString();
        }
        return registered;
    }
    std::optional<QVariant> ItemProperty(const QString& name) const {
        return Property(itemService_, itemPath_, kItemInterface, name);
    }
    QString ToolTip() const {
        const std::optional<QVariant> tip = ItemProperty("ToolTip");
        return tip ? ToolTipText(*tip) : QString();
    }
    QDBusMessage Activate(int x, int y) const {
        return Call(itemService_, itemPath_, kItemInterface, "Activate", {x, y});
    }

    // The menu as a panel shows it: AboutToShow, then the whole layout.
    MenuEntry OpenMenu() const {
        Call(itemService_, menuPath_, kMenuInterface, "AboutToShow", {0});
        const QDBusMessage reply = Call(itemService_, menuPath_, kMenuInterface, "GetLayout", {0, -1, QStringList()});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().size() < 2) return {};
        return ReadEntry(reply.arguments().at(1).value<QDBusArgument>());
    }
    // A click on the entry labelled label, as the panel sends it.
    void Click(const QString& label) const {
        const MenuEntry menu = OpenMenu();
        const MenuEntry* entry = menu.Child(label);
        ASSERT_NE(entry, nullptr) << label.toStdString();
        const QDBusMessage reply = Call(itemService_, menuPath_, kMenuInterface, "Event",
                                        {entry->id, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    adrelon::testing::Process watcher_;
    QString itemService_, itemPath_, menuPath_;
};
std::unique_ptr<adrelon::testing::ErpSim> SniTest::erp_;

TEST_F(SniTest, TheItemsMenuCarriesTheTrayMenuWithItsStatesAndItsEntriesWork) {
    StartWatcher();
    StartProgram();
    ASSERT_TRUE(UntilItemRegistered()) << "the item did not register with the watcher";
    ASSERT_FALSE(menuPath_.isEmpty()) << "the item names no menu";
    EXPECT_TRUE(ToolTip().contains("Adrelon ist inaktiv.")) << ToolTip().toStdString();

    MenuEntry menu = OpenMenu();
    EXPECT_EQ(menu.Labels(),
              (QStringList{"Aktiv", "-", "Einstellungen", "-", "Sprache", "Design", "-", "Info", "-", "Beenden"}));
    ASSERT_NE(menu.Child("Aktiv"), nullptr);
    EXPECT_TRUE(menu.Child("Aktiv")->Checkmark());
    EXPECT_FALSE(menu.Child("Aktiv")->Checked()) << "inactive";
    for (const char* label : {"Aktiv", "Einstellungen", "Info", "Beenden"}) {
        ASSERT_NE(menu.Child(label), nullptr) << label;
        EXPECT_TRUE(menu.Child(label)->Enabled()) << label;
    }
    for (const char* label : {"Sprache", "Design"}) {
        ASSERT_NE(menu.Child(label), nullptr) << label;
        EXPECT_TRUE(menu.Child(label)->Submenu()) << label;
    }

    // "Einstellungen" opens the settings window; while it is open, "Aktiv" and "Beenden" wait.
    adrelon::app::TVynMain& settings = program_->MainForm();
    Click("Einstellungen");
    ASSERT_TRUE(WaitUntil([&] { return settings.isVisible(); }, kCallLimitMs)) << "no settings window";
    menu = OpenMenu();
    ASSERT_NE(menu.Child("Aktiv"), nullptr);
    EXPECT_FALSE(menu.Child("Aktiv")->Enabled());
    EXPECT_FALSE(menu.Child("Beenden")->Enabled());
    EXPECT_TRUE(menu.Child("Einstellungen")->Enabled());
    settings.hide();

    // "Aktiv" switches the synchronisation on: checked, and no settings during a run.
    Click("Aktiv");
    ASSERT_TRUE(WaitUntil([&] { return Controller().Active(); }, kCallLimitMs)) << "Aktiv did not activate";
    menu = OpenMenu();
    ASSERT_NE(menu.Child("Aktiv"), nullptr);
    EXPECT_TRUE(menu.Child("Aktiv")->Checked());
    EXPECT_TRUE(menu.Child("Aktiv")->Enabled());
    EXPECT_FALSE(menu.Child("Einstellungen")->Enabled());

    // After the run the tooltip counts down to the next.
    ASSERT_TRUE(UntilRunEnded());
    QString tip;
    EXPECT_TRUE(WaitUntil(
        [&] {
            tip = ToolTip();
            return tip.contains("Nächster Abgleich: ");
        },
        kCallLimitMs))
        << tip.toStdString();
    EXPECT_TRUE(std::regex_search(tip.toStdString(), std::regex(R"(Nächster Abgleich: .+ Uhr\.)")))
        << tip.toStdString();

    // "Aktiv" again switches it off.
    Click("Aktiv");
    ASSERT_TRUE(WaitUntil([&] { return !Controller().Active(); }, kCallLimitMs));
    menu = OpenMenu();
    EXPECT_FALSE(menu.Child("Aktiv")->Checked());
    EXPECT_TRUE(menu.Child("Einstellungen")->Enabled());
}

TEST_F(SniTest, ActivateShowsTheStatusPopupBesideTheClickAndAgainHidesIt) {
    StartWatcher();
    StartProgram();
    ASSERT_TRUE(UntilItemRegistered());
    adrelon::app::TVynStatus& popup = program_->Popup();
    EXPECT_FALSE(popup.IsWindowMode()) << "a tray is there";
    EXPECT_FALSE(popup.isVisible());
    // The item gives no geometry: the popup goes beside the pointer, on the panel's inner side.
    struct Click {
        const char* panel;
        QPoint at;
        bool below;
    };
    for (const Click& click : {Click{"top, right end", {kScreenWidth - 40, 10}, true},
                               Click{"bottom, left end", {30, kScreenHeight - 8}, false}}) {
        SCOPED_TRACE(click.panel);
        QCursor::setPos(click.at);
        ASSERT_TRUE(WaitUntil([&] { return QCursor::pos() == click.at; }, kCallLimitMs));
        const QDBusMessage reply = Activate(click.at.x(), click.at.y());
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return popup.isVisible() && popup.Opacity() == 255; }, kCallLimitMs))
            << "Activate showed no popup";
        EXPECT_EQ(popup.StatusText(), "Adrelon ist inaktiv.");
        const QRect shown = popup.frameGeometry();
        if (click.below) {
            EXPECT_EQ(shown.top(), click.at.y() + adrelon::app::kPopupGap);
            EXPECT_EQ(shown.right(), click.at.x()) << "reaching from the click towards the middle";
        } else {
            EXPECT_EQ(shown.bottom(), click.at.y() - adrelon::app::kPopupGap);
            EXPECT_EQ(shown.left(), click.at.x());
        }
        Activate(click.at.x(), click.at.y());
        EXPECT_TRUE(WaitUntil([&] { return !popup.isVisible(); }, kCallLimitMs)) << "a second Activate left it";
    }
}

TEST_F(SniTest, APanelThatComesLaterTakesTheIconAndTheStatusWindowGoesUntilThePanelGoes) {
    // Started before the panel: the status window carries the menu.
    StartProgram();
    adrelon::app::TVynStatus& popup = program_->Popup();
    ASSERT_TRUE(WaitUntil([&] { return popup.IsWindowMode() && popup.isVisible(); }, kCallLimitMs))
        << "no status window without a tray";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("panel start " + std::to_string(round));
        StartWatcher();
        ASSERT_TRUE(UntilItemRegistered()) << "the item did not register with the panel that came";
        EXPECT_TRUE(WaitUntil([&] { return !popup.IsWindowMode() && !popup.isVisible(); }, kCallLimitMs))
            << "the status window stayed";
        // It is the popup again: Activate shows it, borderless beside the click.
        Activate(kScreenWidth / 2, 5);
        EXPECT_TRUE(WaitUntil([&] { return popup.isVisible() && popup.Opacity() == 255; }, kCallLimitMs));
        EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
        Activate(kScreenWidth / 2, 5);
        EXPECT_TRUE(WaitUntil([&] { return !popup.isVisible(); }, kCallLimitMs));

        // The panel ends: the window comes back with its menu.
        StopWatcher();
        ASSERT_TRUE(WaitUntil([&] { return popup.IsWindowMode() && popup.isVisible(); }, kCallLimitMs))
            << "no status window after the panel went";
        EXPECT_EQ(popup.windowTitle(), "Adrelon");
    }
}

} // namespace
} // namespace adrelon::uitest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new adrelon::uitest::DesktopSession(argc, argv));
    return RUN_ALL_TESTS();
}
