// The settings window inside one process: its four pages filled from the settings file and
// saved back, the reset after the save, password fields, the port rule, the connection tests
// against erpsim and gwsim, the group tree from gwsim, the wait overlay with its cancel
// button, and the translation of its texts.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "app/app_icons.h"
#include "app/autostart.h"
#include "app/program.h"
#include "app/settings_texts.h"
#include "app/shared_menus.h"
#include "app/sync_controller.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "common/files.h"
#include "tests/support/erpsim.h"
#include "tests/support/free_port.h"
#include "tests/support/gwsim.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/simulators.h"
#include "ui/vyn_baritem.h"
#include "ui/vyn_messagedlg.h"
#include "ui/wait_overlay.h"

namespace adrelon::uitest {
namespace {

namespace fs = std::filesystem;
using adrelon::app::SettingsContent;
using adrelon::ui::MessageKind;
using adrelon::ui::ModalResult;

// A private configuration folder and no session bus (so passwords go to the settings file);
// the variables are restored afterwards.
class Environment {
public:
    // Each variable goes through Set, which records its old value before overwriting it, so the
    // destructor can undo exactly these four. The "tmp" folder is created before TMPDIR points at
    // it, so temporary files land in a folder that exists. The value ends in a slash. The bus
    // address names a path inside the fresh folder that nothing here ever creates.
    Environment() {
        Set("XDG_CONFIG_HOME", folder_.Path() + "config");
        fs::create_directories(folder_.Path() + "tmp");
        Set("TMPDIR", folder_.Path() + "tmp/");
        Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_.Path() + "no-bus");
    }
    // Puts every recorded variable back in the order it was set. A variable that did not exist
    // before is removed again rather than left set to an empty value. The body runs before the
    // members are destroyed, so the variables are restored while the folder still exists.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // The old value is copied into the optional before setenv runs, because the pointer returned
    // by getenv may no longer be valid after the environment changes. A missing variable is
    // recorded as nullopt, so the destructor can tell it apart from one that was set to an empty
    // string.
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Declared before saved_ and so constructed first. Its path is ready when the constructor body
    // calls Set, and it is removed only after the destructor body has restored the variables.
    adrelon::testing::TempFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One captured call of the program's message callback: the title, the text and the kind, which the
// tests compare with the expected texts.
struct Message {
    std::string title, text;
    MessageKind kind;
};

// A TCP port that accepts connections and never answers.
class SilentServer {
public:
    // The address is value-initialised, so its port is 0 and bind lets the kernel choose a free
    // loopback port; getsockname then reads back the port it chose. listen with a backlog of 8
    // lets clients complete the connection, but nothing ever calls accept or writes, so a client's
    // connect succeeds and its reads wait until they time out or are cancelled. A failure in
    // socket, bind, listen or getsockname throws, so no test runs against a port that does not
    // exist.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen");
        // sin_port holds the port in network byte order; ntohs turns it into the host order that a
        // spin box value needs.
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Each test gets a new fixture, so environment_ gives every test its own configuration folder and
// no settings file left over from an earlier test.
class SettingsWindowTest : public ::testing::Test {
protected:
    // SetUp runs after environment_ has been constructed, so IniFileName is called with the
    // changed variables in place. folder_ gets a trailing slash so that file names can be appended
    // directly, as in folder_ + "CustomerSync.log".
    void SetUp() override {
        settingsFile_ = adrelon::common::IniFileName("Adrelon");
        folder_ = adrelon::common::FolderOf(settingsFile_) + "/";
    }
    // program_ is null in a test that never called Create, and then there is nothing to cancel or
    // destroy.
    void TearDown() override {
        if (program_) {
            // A test that failed may leave a job running: end it before the window goes.
            Jobs().CancelAll();
            program_.reset();
        }
    }

    // Builds a new SettingsFile from the two paths on each call. Stored therefore reads the file
    // as it is at that moment, and a test sees whatever the window wrote last, not a cached copy.
    adrelon::sync::SettingsFile File() const { return {settingsFile_, folder_}; }
    adrelon::sync::AdrelonSettings Stored() const { return File().Load(); }
    void Store(const adrelon::sync::AdrelonSettings& settings) const { File().Save(settings); }

    // The program on the stored settings, its messages collected.
    void Create(std::chrono::milliseconds overlayDelay = adrelon::ui::PanelLock::kOverlayDelay) {
        // Messages are appended to messages_ through the callback, and the tests read, count and
        // clear that list. OverlayDelay is passed through, so a test can give 0 to make the wait
        // overlay appear at once.
        adrelon::app::ProgramOptions options;
        options.CatchTermination = false;
        options.Messages = [this](const std::string& title, const std::string& text, MessageKind kind) {
            messages_.push_back({title, text, kind});
        };
        options.OverlayDelay = overlayDelay;
        // Start runs before MainForm is taken. main_ points into the program, so it becomes
        // invalid as soon as program_ is reset.
        program_ = std::make_unique<adrelon::app::Program>(options);
        program_->Start();
        main_ = &program_->MainForm();
    }
    adrelon::common::TVynSimpleThreadManager& Jobs() { return program_->Jobs(); }
    adrelon::rpc::TVynRpcClientManager& Clients() { return program_->Clients(); }
    adrelon::app::SyncController& Controller() { return program_->Controller(); }
    // "Aktiv" in the tray menu, as a click sets it.
    void SetActive(bool active) {
        // QAction::setChecked emits toggled but not triggered, so the program's click handler does
        // not run. ApplyActive is called explicitly so that the program acts on the new check
        // state.
        main_->dxBBActive->setChecked(active);
        program_->ApplyActive();
    }
    // "Einstellungen" in the tray menu.
    void Open() {
        // Opens the window through the same handler the tray menu uses. A failed ASSERT here
        // returns only from Open; the calling test keeps running.
        main_->dxBBSettingsClick();
        ASSERT_TRUE(main_->isVisible());
    }
    // W gives the settings content of the main form. Root is the group tree's first top-level
    // item, which the tests treat as the "Alle" root.
    SettingsContent& W() { return main_->Content(); }
    QTreeWidgetItem* Root() { return W().Groups().cxTLGroups->topLevelItem(0); }

    // Serves the jobs and the window until done holds (at most a minute).
    bool WaitFor(const std::function<bool()>& done) { return WaitUntil(done, 60000); }
    // Makes the settings window the active one, where its keys work.
    bool Activate() {
        // The offscreen platform does not activate a window shown again; the window system would.
        QApplication::setActiveWindow(main_);
        // Returns whether activation took effect, so a test can ASSERT it before sending keys that
        // only an active window receives.
        return QApplication::activeWindow() == main_;
    }
    // Answers the question of that name that the window shows (after waiting for it).
    void Answer(const char* name, ModalResult answer) {
        // Waits until a question exists and is visible. It then checks that the question's object
        // name matches the one the caller expects and that it is modal, answers it through Finish,
        // and expects the window to have let go of it. Because the window keeps at most one open
        // question, a second one can only be asked after this.
        ASSERT_TRUE(WaitFor([&] { return W().OpenQuestion() && W().OpenQuestion()->isVisible(); })) << name;
        adrelon::ui::TVynMessageDlg* question = W().OpenQuestion();
        EXPECT_EQ(question->objectName().toStdString(), name);
        EXPECT_TRUE(question->isModal());
        question->Finish(answer);
        EXPECT_EQ(W().OpenQuestion(), nullptr);
    }
    // Waits for at least one message and also for every job of the window to end. This way the
    // next step, or the next case in a loop, starts with nothing running and with the panel
    // unlocked again.
    bool WaitForMessage() {
        return WaitFor([this] { return !messages_.empty() && !Jobs().HasJobsOf(main_); });
    }

    // Declared first, so it is constructed before the other members and destroyed last. The
    // program has already been destroyed by then, and the environment variables are restored only
    // after it is gone.
    Environment environment_;
    std::string settingsFile_, folder_;
    std::vector<Message> messages_;
    std::unique_ptr<adrelon::app::Program> program_;
    // Not owned: it points into program_ and is set again by every Create.
    adrelon::app::TVynMain* main_ = nullptr; // the program's
};

// ----- loading and saving ---------------------------------------------------------------------

TEST_F(SettingsWindowTest, AFirstStartShowsTheDefaultsAndWritesNoFile) {
    // Nothing is stored before Create, so every control shows its built-in default.
    Create();
    Open();
    EXPECT_EQ(W().General().cxSpinEditInterval->value(), 5);
    EXPECT_EQ(W().General().cxSpinEditBlockSize->value(), 128);
    EXPECT_FALSE(W().General().cxCheckBoxAutoActivate->isChecked());
    EXPECT_FALSE(W().General().cxCheckBoxAutoStart->isChecked());
    EXPECT_FALSE(W().General().cxCheckBoxReset->isChecked());
    EXPECT_EQ(W().Erp().cxSpinEditJTLPort->value(), 50033);
    EXPECT_EQ(W().Erp().cxTextEditJTLDatabase->text(), "eazybusiness");
    EXPECT_EQ(W().Erp().cxTextEditJTLUsername->text(), "sa");
    EXPECT_EQ(W().Server().cxComboBoxProtocolKind->currentText(), "RPCP");
    EXPECT_EQ(W().Server().cxSpinEditPort->value(), 9000);
    EXPECT_EQ(W().Server().cxSpinEditConnectTimeout->value(), 10);
    EXPECT_EQ(W().Server().cxSpinEditReadTimeout->value(), 60);
    EXPECT_EQ(W().Server().cxSpinEditPoolSize->value(), 4);
    EXPECT_TRUE(W().Server().cxCheckBoxUseEncryption->isChecked());
    EXPECT_FALSE(W().Server().cxCheckBoxUseCompression->isChecked());
    // The window opens on the settings page.
    EXPECT_EQ(W().PageControl().currentIndex(), SettingsContent::PageSettings);
    // Opening and showing the window alone writes no settings file.
    EXPECT_FALSE(fs::exists(settingsFile_));
    // Every tab caption fits: the window is at least 640 x 480 and as wide as its tabs need.
    EXPECT_GE(main_->width(), SettingsContent::kFormWidth);
    EXPECT_GE(main_->height(), SettingsContent::kFormHeight);
    // If the tab bar's preferred width fits inside the page control, no tab caption has to be cut
    // off or scrolled.
    EXPECT_LE(W().PageControl().tabBar()->sizeHint().width(), W().PageControl().width());
}

// The window is opened from a stored file, edited, and closed without saving. Two things are then
// checked: the edits still sit in the controls and feed activation, and reopening the window
// replaces them with the file's values again.
TEST_F(SettingsWindowTest, OpeningAgainShowsTheFileNotTheUnsavedEdits) {
    adrelon::sync::AdrelonSettings settings;
    settings.Database.Host = "erp.example";
    settings.Connection.Host = "gw.example";
    settings.Global.Interval = 7;
    Store(settings);
    Create();
    Open();
    W().Erp().cxTextEditJTLHost->setText("edited.example");
    W().Server().cxTextEditHost->setText("edited-gw.example");
    W().General().cxSpinEditInterval->setValue(9);
    W().General().cxCheckBoxReset->setChecked(true);
    // Closing only hides the window; the edited controls keep their values.
    main_->close();
    EXPECT_FALSE(main_->isVisible());

    // Until the window opens again, activation and the tests use the edits.
    const auto working = W().FromControls(Controller().Settings());
    EXPECT_EQ(working.Database.Host, "edited.example");
    EXPECT_EQ(working.Connection.Host, "edited-gw.example");
    EXPECT_EQ(working.Global.Interval, 9);
    const int port = adrelon::testing::FreePort();
    W().Server().cxTextEditHost->setText("127.0.0.1");
    W().Server().cxSpinEditPort->setValue(port);
    SetActive(true);
    EXPECT_EQ(Controller().Settings().Connection.Port, port) << "activation takes the controls as they are";
    EXPECT_EQ(Controller().Settings().Database.Host, "edited.example");
    SetActive(false);

    // Reopening loads the file into the controls again, which drops the edits and unticks the
    // reset box.
    Open();
    EXPECT_EQ(W().Erp().cxTextEditJTLHost->text(), "erp.example");
    EXPECT_EQ(W().Server().cxTextEditHost->text(), "gw.example");
    EXPECT_EQ(W().General().cxSpinEditInterval->value(), 7);
    EXPECT_FALSE(W().General().cxCheckBoxReset->isChecked()) << "an abandoned reset never fires later";
    // The file still holds the stored host, because closing never wrote it.
    EXPECT_EQ(Stored().Database.Host, "erp.example");
}

TEST_F(SettingsWindowTest, SavingWritesEveryPageToTheFileAndClosesTheWindow) {
    Create();
    Open();
    W().General().cxSpinEditInterval->setValue(12);
    // A block size of 0 is accepted by the control and stored as 0.
    W().General().cxSpinEditBlockSize->setValue(0);
    W().General().cxCheckBoxAutoActivate->setChecked(true);
    W().General().cxCheckBoxAutoStart->setChecked(true);
    W().Erp().cxTextEditJTLHost->setText("sql.example");
    W().Erp().cxSpinEditJTLPort->setValue(1433);
    W().Erp().cxTextEditJTLDatabase->setText("wawi");
    W().Erp().cxTextEditJTLUsername->setText("leser");
    W().Erp().cxTextEditJTLPassword->setText("Erp-Kennwort");
    W().Server().cxTextEditHost->setText("gw.example");
    // Index 2 of the protocol box is stored as rfJsonRpc, as the check below shows.
    W().Server().cxComboBoxProtocolKind->setCurrentIndex(2);
    W().Server().cxSpinEditPort->setValue(8443);
    W().Server().cxSpinEditConnectTimeout->setValue(3);
    W().Server().cxSpinEditReadTimeout->setValue(90);
    W().Server().cxSpinEditPoolSize->setValue(8);
    W().Server().cxCheckBoxUseCompression->setChecked(true);
    W().Server().cxTextEditUsername->setText("anna");
    W().Server().cxTextEditPassword->setText("Server-Kennwort");
    // The save runs before trigger returns, so the window is already hidden and the file written
    // when the next line checks them.
    W().SaveAndCloseAction().trigger();

    EXPECT_FALSE(main_->isVisible());
    const auto s = Stored();
    EXPECT_EQ(s.Global.Interval, 12);
    EXPECT_EQ(s.Global.BlockSize, 0);
    EXPECT_TRUE(s.Global.AutoActivate);
    EXPECT_EQ(s.Database.Host, "sql.example");
    EXPECT_EQ(s.Database.Port, 1433);
    EXPECT_EQ(s.Database.Database, "wawi");
    EXPECT_EQ(s.Database.Username, "leser");
    EXPECT_EQ(s.Database.Password, "Erp-Kennwort");
    EXPECT_EQ(s.Connection.Host, "gw.example");
    EXPECT_EQ(s.Connection.Protocol, adrelon::rpc::TVynRpcFormat::rfJsonRpc);
    EXPECT_EQ(s.Connection.Port, 8443);
    EXPECT_EQ(s.Connection.ConnectTimeout, 3);
    EXPECT_EQ(s.Connection.ReadTimeout, 90);
    EXPECT_EQ(s.Connection.PoolSize, 8);
    EXPECT_TRUE(s.Connection.UseCompression);
    EXPECT_EQ(s.Connection.Username, "anna");
    EXPECT_EQ(s.Connection.Password, "Server-Kennwort");
    // The controller takes the saved settings at once, not only after a restart.
    EXPECT_EQ(Controller().Settings().Connection.Host, "gw.example");
    // Passwords are stored encoded, never in the clear.
    std::ifstream in(settingsFile_);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(raw.find("Kennwort"), std::string::npos);
    // Autostart is checked for this test executable's own path, the same path the program
    // registers.
    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_TRUE(adrelon::app::AutostartEnabled(executable));

    // Unticking the box and saving again removes the autostart file, so the entry is not merely
    // disabled.
    Open();
    EXPECT_TRUE(W().General().cxCheckBoxAutoStart->isChecked());
    W().General().cxCheckBoxAutoStart->setChecked(false);
    W().SaveAndCloseAction().trigger();
    EXPECT_FALSE(adrelon::app::AutostartEnabled(executable));
    EXPECT_FALSE(fs::exists(adrelon::app::AutostartFileName()));
}

// The file holds watermarks of 7000 and 9000, and both log files exist with some content. The
// reset box is ticked together with an ordinary edit, so the test can show that the reset and the
// save succeed or fail together.
TEST_F(SettingsWindowTest, TheResetClearsLogsAndWatermarksOnlyOnceTheSettingsAreSaved) {
    adrelon::sync::AdrelonSettings settings;
    settings.Global.LastCustomerRowVersion = 7000;
    settings.Global.LastSupplierRowVersion = 9000;
    Store(settings);
    for (const char* name : {"CustomerSync.log", "SupplierSync.log"}) std::ofstream(folder_ + name) << "1=2\n";
    Create();
    Open();
    W().General().cxCheckBoxReset->setChecked(true);
    W().Erp().cxTextEditJTLHost->setText("neu.example");

    // The settings file cannot be written: nothing is reset, the window stays open.
    fs::rename(settingsFile_, settingsFile_ + ".away");
    // A directory at the settings file's path makes writing the file fail.
    fs::create_directory(settingsFile_);
    W().SaveAndCloseAction().trigger();
    // The question is answered "Yes", so only the failed write can be what stops the reset.
    Answer("ResetQuestion", ModalResult::Yes);
    EXPECT_TRUE(main_->isVisible());
    EXPECT_TRUE(fs::exists(folder_ + "CustomerSync.log"));
    EXPECT_TRUE(fs::exists(folder_ + "SupplierSync.log"));
    // The box stays ticked, so the user can save again without ticking it a second time.
    EXPECT_TRUE(W().General().cxCheckBoxReset->isChecked());
    // The directory is removed and the original file moved back; it still holds 7000 because
    // nothing was written.
    fs::remove(settingsFile_);
    fs::rename(settingsFile_ + ".away", settingsFile_);
    EXPECT_EQ(Stored().Global.LastCustomerRowVersion, 7000);

    // No question this time: the "Yes" already given still counts for this tick of the box. The
    // save succeeds, sets both watermarks to 0 in the file and in the controller, deletes both
    // logs and unticks the box.
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(W().OpenQuestion(), nullptr) << "asked once for this tick";
    EXPECT_FALSE(main_->isVisible());
    const auto s = Stored();
    EXPECT_EQ(s.Database.Host, "neu.example");
    EXPECT_EQ(s.Global.LastCustomerRowVersion, 0);
    EXPECT_EQ(s.Global.LastSupplierRowVersion, 0);
    EXPECT_EQ(Controller().Settings().Global.LastCustomerRowVersion, 0);
    EXPECT_FALSE(fs::exists(folder_ + "CustomerSync.log"));
    EXPECT_FALSE(fs::exists(folder_ + "SupplierSync.log"));
    EXPECT_FALSE(W().General().cxCheckBoxReset->isChecked());

    // Saving without the box keeps what the runs reached.
    adrelon::sync::SettingsFile(settingsFile_, folder_).SaveRowVersions(11, 12);
    // Open loads 11 and 12 into the window's working values. Saving without the box writes them
    // back unchanged instead of resetting them.
    Open();
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(Stored().Global.LastCustomerRowVersion, 11);
    EXPECT_EQ(Stored().Global.LastSupplierRowVersion, 12);
}

TEST_F(SettingsWindowTest, StoredPasswordsNeverBecomeTheFieldsText) {
    adrelon::sync::AdrelonSettings settings;
    settings.Connection.Password = "geheim-Server";
    settings.Database.Password = "geheim-Erp";
    Store(settings);
    Create();
    Open();
    // Both password fields are checked the same way.
    for (adrelon::ui::PasswordEdit* edit : {W().Server().cxTextEditPassword, W().Erp().cxTextEditJTLPassword}) {
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(edit->text().contains("geheim"));
        // The mask always has kMaskLength characters, whatever the stored password's length, so
        // the field reveals nothing about it.
        EXPECT_EQ(edit->text().size(), adrelon::ui::PasswordEdit::kMaskLength) << "the length is not shown";
        EXPECT_TRUE(edit->ShowsStored());
    }
    // Password() returns the stored value while the field shows only the mask.
    EXPECT_EQ(W().Server().cxTextEditPassword->Password(), "geheim-Server");
    // Saving untouched keeps both passwords.
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(Stored().Connection.Password, "geheim-Server");
    EXPECT_EQ(Stored().Database.Password, "geheim-Erp");

    Open();
    // Typing starts a new password; erasing empties the field.
    QTest::keyClicks(W().Server().cxTextEditPassword, "neu");
    EXPECT_EQ(W().Server().cxTextEditPassword->Password(), "neu");
    // A single Backspace clears the masked field completely and sets its password to empty. Saving
    // then stores an empty database password.
    QTest::keyClick(W().Erp().cxTextEditJTLPassword, Qt::Key_Backspace);
    EXPECT_EQ(W().Erp().cxTextEditJTLPassword->Password(), "");
    EXPECT_EQ(W().Erp().cxTextEditJTLPassword->text(), "");
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(Stored().Connection.Password, "neu");
    EXPECT_EQ(Stored().Database.Password, "");
}

// 40 and 45 characters are longer than the 32 that the fields normally accept.
TEST_F(SettingsWindowTest, ValuesLongerThanAFieldAllowsAreKeptWhole) {
    adrelon::sync::AdrelonSettings settings;
    settings.Connection.Username = std::string(40, 'u');
    settings.Connection.Password = std::string(45, 'p');
    Store(settings);
    Create();
    Open();
    QLineEdit& user = *W().Server().cxTextEditUsername;
    // All 40 characters are shown, so the field's limit must have been raised for this value; the
    // tooltip explains why.
    EXPECT_EQ(user.text().size(), 40);
    EXPECT_FALSE(user.toolTip().isEmpty()) << "the field says the value is longer than 32 characters";
    EXPECT_TRUE(user.toolTip().contains("32"));
    // A field whose value fits gets no tooltip.
    EXPECT_TRUE(W().Server().cxTextEditHost->toolTip().isEmpty());
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(Stored().Connection.Username, std::string(40, 'u'));
    EXPECT_EQ(Stored().Connection.Password, std::string(45, 'p'));
    // A shorter value gives the field its own limit back.
    settings = Stored();
    settings.Connection.Username = "kurz";
    Store(settings);
    Open();
    EXPECT_EQ(user.maxLength(), 32);
    EXPECT_TRUE(user.toolTip().isEmpty());
}

// The port from the file, 8080 with XML-RPC, stays as loaded: loading a protocol does not replace
// the port.
TEST_F(SettingsWindowTest, TheProtocolSetsItsPortAndLoadingDoesNot) {
    adrelon::sync::AdrelonSettings settings;
    settings.Connection.Protocol = adrelon::rpc::TVynRpcFormat::rfXmlRpc;
    settings.Connection.Port = 8080;
    Store(settings);
    Create();
    Open();
    adrelon::app::ServerPage& page = W().Server();
    EXPECT_EQ(page.cxSpinEditPort->value(), 8080);
    struct Case {
        bool encryption;
        int protocol;
        int port;
    };
    // The cases show the rule: index 0 always gives 9000, while indexes 1 and 2 give 443 with
    // encryption and 80 without. Each index differs from the one before it, starting from the
    // stored index, which the rule puts at 1, because QComboBox emits no change when the index
    // stays the same. Example: {false, 2, 80} unticks encryption, sets 1234, then moves the index
    // from 1 to 2, and the port becomes 80.
    for (const Case& c : {Case{true, 0, 9000}, Case{true, 1, 443}, Case{false, 2, 80}, Case{false, 1, 80},
                          Case{true, 2, 443}, Case{false, 0, 9000}}) {
        page.cxCheckBoxUseEncryption->setChecked(c.encryption);
        // Setting 1234 after changing encryption means the expected port can only come from the
        // protocol change that follows.
        page.cxSpinEditPort->setValue(1234); // toggling encryption alone changes nothing
        page.cxComboBoxProtocolKind->setCurrentIndex(c.protocol);
        EXPECT_EQ(page.cxSpinEditPort->value(), c.port) << c.protocol << " " << c.encryption;
    }
}

TEST_F(SettingsWindowTest, TheIntervalStepsByAnHourWithPageKeys) {
    Create();
    Open();
    QSpinBox& interval = *W().General().cxSpinEditInterval;
    // Starting from the default of 5, one PageUp gives 65, so a page step is 60 minutes.
    QTest::keyClick(&interval, Qt::Key_PageUp);
    EXPECT_EQ(interval.value(), 65);
    // 65 minus 60 is 5, and a second step would reach -55, which the minimum of 1 stops.
    QTest::keyClick(&interval, Qt::Key_PageDown);
    QTest::keyClick(&interval, Qt::Key_PageDown);
    EXPECT_EQ(interval.value(), 1) << "never below one minute";
}

// ----- the ERP test against erpsim --------------------------------------------------------------

class ErpTestTest : public SettingsWindowTest {
protected:
    // A single simulator serves every test of this suite. It is initialised and started once,
    // before the first test, and destroyed after the last one.
    static void SetUpTestSuite() {
        sim_ = std::make_unique<adrelon::testing::ErpSim>();
        sim_->Init();
        sim_->Start();
    }
    static void TearDownTestSuite() { sim_.reset(); }
    static std::unique_ptr<adrelon::testing::ErpSim> sim_;
};
std::unique_ptr<adrelon::testing::ErpSim> ErpTestTest::sim_;

TEST_F(ErpTestTest, SuccessWrongPasswordAndHostDownEachSayWhatHappened) {
    struct Case {
        const char* name;
        std::string password;
        bool hostDown;
        MessageKind kind;
        const char* detail; // in the error's second line
    };
    // Success and host down use the simulator's real password. Host down points at a free port
    // where nothing listens. An empty detail is found at position 0 by find, so that case only
    // checks the fixed head and that a driver message follows it.
    const Case cases[] = {
        {"success", sim_->Login().password, false, MessageKind::Information, ""},
        {"wrong password", "falsch", false, MessageKind::Error, "Login failed"},
        {"host down", sim_->Login().password, true, MessageKind::Error, ""},
    };
    Create();
    Open();
    // The ERP test needs no server client: it runs while the pool lends none.
    Clients().CancelClients();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        W().PageControl().setCurrentIndex(SettingsContent::PageErp);
        adrelon::app::ErpPage& page = W().Erp();
        page.cxTextEditJTLHost->setText("127.0.0.1");
        // FreePort returns a port with no listener, so the connection is refused.
        page.cxSpinEditJTLPort->setValue(c.hostDown ? adrelon::testing::FreePort() : sim_->Port());
        page.cxTextEditJTLDatabase->setText(QString::fromStdString(sim_->Login().database));
        page.cxTextEditJTLUsername->setText(QString::fromStdString(sim_->Login().user));
        page.cxTextEditJTLPassword->setText(QString::fromStdString(c.password));
        page.cxButtonJTLLoginCheckConnection->click();
        // Checked right after the click, before any event is processed: the panel is locked while
        // click runs, not later.
        EXPECT_FALSE(W().PanelMain().isEnabled()) << "the panel is locked while the test runs";
        ASSERT_TRUE(WaitForMessage());
        // Each case clears messages_ first, so exactly one message means the test reported once.
        ASSERT_EQ(messages_.size(), 1u);
        const Message& m = messages_.front();
        EXPECT_EQ(m.title, "Verbindung testen");
        EXPECT_EQ(m.kind, c.kind);
        if (c.kind == MessageKind::Information) {
            EXPECT_EQ(m.text, "Der Verbindungstest wurde erfolgreich durchgeführt.");
        } else {
            const std::string head =
                "Es konnte keine Verbindung zum JTL MS-SQL Server hergestellt werden!\nFehlermeldung: ";
            // rfind(head, 0) can only match at position 0, so this checks that the text starts
            // with head.
            ASSERT_EQ(m.text.rfind(head, 0), 0u) << m.text;
            EXPECT_GT(m.text.size(), head.size()) << "the driver's message follows";
            EXPECT_NE(m.text.find(c.detail), std::string::npos) << m.text;
        }
        // WaitForMessage also waited for the job to end, so the panel must be unlocked again by
        // now.
        EXPECT_TRUE(W().PanelMain().isEnabled());
    }
}

// ----- the server test and the group tree against gwsim ------------------------------------------

class ServerTestTest : public SettingsWindowTest {
protected:
    // The simulator speaks plain connections, matching PointAtServer, which unticks encryption.
    static void SetUpTestSuite() {
        adrelon::testing::GwSimOptions options;
        options.tls = false;
        sim_ = std::make_unique<adrelon::testing::GwSim>(options);
    }
    static void TearDownTestSuite() { sim_.reset(); }

    // The server page set to the simulator.
    void PointAtServer(int protocol, int port, const std::string& password) {
        adrelon::app::ServerPage& page = W().Server();
        page.cxTextEditHost->setText("127.0.0.1");
        page.cxCheckBoxUseEncryption->setChecked(false);
        page.cxComboBoxProtocolKind->setCurrentIndex(protocol);
        page.cxSpinEditPort->setValue(port);
        page.cxTextEditUsername->setText("demo");
        page.cxTextEditPassword->setText(QString::fromStdString(password));
    }
    // The stored settings pointing at the simulator over RPCP.
    void StoreServer(int32_t selectedGroup, int port) const {
        adrelon::sync::AdrelonSettings settings;
        settings.Global.SelectedGroup = selectedGroup;
        settings.Connection.Host = "127.0.0.1";
        settings.Connection.Port = port;
        settings.Connection.UseEncryption = false;
        settings.Connection.Username = "demo";
        settings.Connection.Password = "demo";
        Store(settings);
    }
    // The column-0 texts of the direct children, in the order the tree holds them.
    static std::vector<std::string> Children(const QTreeWidgetItem& item) {
        std::vector<std::string> names;
        for (int i = 0; i < item.childCount(); ++i) names.push_back(item.child(i)->text(0).toStdString());
        return names;
    }
    // Depth-first search that checks the item itself first. It returns the first item with that
    // text, or null when no item has it.
    static QTreeWidgetItem* Find(QTreeWidgetItem* item, const QString& name) {
        if (item->text(0) == name) return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* found = Find(item->child(i), name)) return found;
        return nullptr;
    }
    // Enters the page "Kontaktgruppe" and waits for the refresh.
    void EnterGroups() {
        W().PageControl().setCurrentIndex(SettingsContent::PageGroups);
        ASSERT_TRUE(WaitFor([this] { return !Jobs().HasJobsOf(main_); }));
    }

    static std::unique_ptr<adrelon::testing::GwSim> sim_;
};
std::unique_ptr<adrelon::testing::GwSim> ServerTestTest::sim_;

TEST_F(ServerTestTest, SuccessOnEachProtocolWrongPasswordAndHostDown) {
    struct Case {
        const char* name;
        int protocol;
        const char* transport; // empty: nothing listens
        const char* password;
        const char* detail;
    };
    // An empty transport means nothing listens, so the case gets a free port instead. A null
    // detail marks a success case; the empty detail of host down matches any driver message.
    const Case cases[] = {
        {"RPCP", 0, "rpcp", "demo", nullptr},
        {"XML-RPC", 1, "http", "demo", nullptr},
        {"JSON-RPC", 2, "http", "demo", nullptr},
        {"wrong password", 0, "rpcp", "falsch", "Access denied"},
        {"wrong password over HTTP", 1, "http", "falsch", "Access denied"},
        {"host down", 0, "", "demo", ""},
    };
    Create();
    Open();
    W().PageControl().setCurrentIndex(SettingsContent::PageServer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        // *c.transport is the first character, which is the terminator only for the empty
        // transport.
        PointAtServer(c.protocol, *c.transport ? sim_->Port(c.transport) : adrelon::testing::FreePort(), c.password);
        W().Server().cxButtonTestConnection->click();
        ASSERT_TRUE(WaitForMessage());
        ASSERT_EQ(messages_.size(), 1u);
        const Message& m = messages_.front();
        EXPECT_EQ(m.title, "Verbindung testen");
        if (!c.detail) {
            EXPECT_EQ(m.kind, MessageKind::Information) << m.text;
            EXPECT_EQ(m.text, "Der Verbindungstest wurde erfolgreich durchgeführt.");
            continue;
        }
        EXPECT_EQ(m.kind, MessageKind::Error);
        const std::string head = "Es konnte keine Verbindung zum KALMIRODE Server hergestellt werden!\nFehlermeldung: ";
        ASSERT_EQ(m.text.rfind(head, 0), 0u) << m.text;
        EXPECT_GT(m.text.size(), head.size());
        EXPECT_NE(m.text.find(c.detail), std::string::npos) << m.text;
    }
    // The test logs in with the instance id in front of the user name.
    EXPECT_NE(sim_->Show().find(main_->InstanceId() + "-demo"), std::string::npos);
}

TEST_F(ServerTestTest, TheGroupTreeComesFromTheServerAndTheChosenGroupIsStored) {
    StoreServer(4, sim_->Port("rpcp")); // "Kunden", a shared group
    Create();
    Open();
    // The tree stays empty until the page is entered, so opening the window alone contacts no
    // server.
    EXPECT_EQ(Root()->childCount(), 0) << "no refresh before the page is entered";
    W().PageControl().setCurrentIndex(SettingsContent::PageGroups);
    // Switching to the page has just started the first refresh, so this second call must be
    // refused and its callback never called.
    EXPECT_FALSE(W().Tests().RefreshGroups([](bool, const auto&) { FAIL() << "a second refresh ran"; }))
        << "a second refresh never runs beside the first";
    EnterGroups();
    // The message text is streamed only when the assertion fails, and that happens only when
    // messages_ is not empty.
    ASSERT_TRUE(messages_.empty()) << messages_.front().text;
    QTreeWidgetItem* root = Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(W().Groups().cxTLGroups->topLevelItemCount(), 1);
    EXPECT_EQ(root->text(0), "Alle");
    // A group listed before its parent lands under "Alle".
    EXPECT_EQ(Children(*root), (std::vector<std::string>{"System", "Persönlich", "Kontakte", "Archiv 2023", "Archiv",
                                                         "Fremde Gruppe", "Gesperrt"}));
    EXPECT_EQ(Children(*Find(root, "Kontakte")), (std::vector<std::string>{"Kunden", "Lieferanten"}));
    EXPECT_TRUE(Find(root, "Kontakte")->isExpanded());
    // The stored group 4 becomes the tree's current item once the refresh is done.
    EXPECT_EQ(W().Groups().cxTLGroups->currentItem(), Find(root, "Kunden"));
    EXPECT_EQ(W().Groups().SelectedGroup(), 4);
    // Personal, shared and foreign groups in bold; the root cannot be collapsed.
    EXPECT_TRUE(Find(root, "Persönlich")->font(0).bold());
    EXPECT_TRUE(Find(root, "Fremde Gruppe")->font(0).bold());
    EXPECT_FALSE(Find(root, "System")->font(0).bold());
    EXPECT_FALSE(Find(root, "Gesperrt")->font(0).bold());
    EXPECT_FALSE(root->font(0).bold());
    // Collapsing the root is undone, so it stays expanded.
    W().Groups().cxTLGroups->collapseItem(root);
    EXPECT_TRUE(root->isExpanded());

    // Any group can be chosen; saving stores it, "Alle" stores 0.
    W().Groups().cxTLGroups->setCurrentItem(Find(root, "Gesperrt"));
    EXPECT_EQ(W().Groups().SelectedGroup(), 9);
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(Stored().Global.SelectedGroup, 9);

    // A stored group of a work space that cannot be the target: "Alle", and 0.
    Open();
    EnterGroups();
    EXPECT_EQ(W().Groups().cxTLGroups->currentItem(), Root());
    EXPECT_EQ(W().Groups().SelectedGroup(), 0);
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(Stored().Global.SelectedGroup, 0);
}

TEST_F(ServerTestTest, HeaderClicksSortAndThenRestoreTheServersOrder) {
    StoreServer(0, sim_->Port("rpcp"));
    Create();
    Open();
    EnterGroups();
    QHeaderView* header = W().Groups().cxTLGroups->header();
    // Emitting the signal directly acts like a click on the header without needing its geometry.
    // The first click sorts the names in ascending order.
    emit header->sectionClicked(0);
    EXPECT_EQ(Children(*Root()), (std::vector<std::string>{"Archiv", "Archiv 2023", "Fremde Gruppe", "Gesperrt",
                                                           "Kontakte", "Persönlich", "System"}));
    // The second click brings back the server's order; the wait lets any job it started finish
    // before the order is read.
    emit header->sectionClicked(0);
    ASSERT_TRUE(WaitFor([this] { return !Jobs().HasJobsOf(main_); }));
    EXPECT_EQ(Children(*Root()).front(), "System") << "the server's order again";
}

TEST_F(ServerTestTest, AFailedRefreshLeavesAlleAndKeepsTheChosenGroup) {
    // The stored port has no listener, so the refresh fails.
    StoreServer(4, adrelon::testing::FreePort());
    Create();
    Open();
    EnterGroups();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, "Gruppen aktualisieren");
    EXPECT_EQ(messages_[0].kind, MessageKind::Error);
    EXPECT_EQ(messages_[0].text.rfind("Fehler beim Aktualisieren der Gruppen aufgetreten!\nFehlermeldung: ", 0), 0u);
    EXPECT_EQ(Root()->childCount(), 0);
    // The failed refresh leaves the selection alone, so saving keeps group 4 instead of falling
    // back to 0.
    EXPECT_EQ(W().Groups().SelectedGroup(), 4);
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(Stored().Global.SelectedGroup, 4);
}

TEST_F(ServerTestTest, TheFirstPageShowsWhatTheLastRunDid) {
    adrelon::testing::ErpSim erp;
    erp.Init();
    erp.Generate(3, 2);
    erp.Start();
    // SimulatorSettings points the settings at both simulators; the checks below call the Polish
    // names RPCP's lost characters.
    adrelon::sync::AdrelonSettings settings = SimulatorSettings(erp, *sim_, "demo", "demo");
    Store(settings);
    Create();
    const QLabel& text = *W().General().LastRunText;
    // The box is filled as soon as the program starts, before the window is opened.
    EXPECT_EQ(text.text(), "Seit dem Programmstart lief noch kein Abgleich.");
    SetActive(true);
    // RunsStarted == 1 together with no run in progress means the first run has finished.
    ASSERT_TRUE(WaitFor([this] { return Controller().RunsStarted() == 1 && !Controller().RunInProgress(); }));
    SetActive(false);
    const auto& run = *Controller().LastRun();
    EXPECT_NE(run.Outcome, adrelon::sync::SyncOutcome::Failed);
    // Every generated record is either created or failed, so the two counts add up to 3 + 2.
    EXPECT_EQ(run.Created() + run.Failed(), 5) << "three customers and two suppliers";
    EXPECT_GE(run.Created(), 1);
    ASSERT_TRUE(run.WaitingKnown);
    EXPECT_EQ(run.WaitingCount(), run.Failed()) << "every record that failed waits for a retry";
    const QStringList lines = text.text().split('\n');
    ASSERT_EQ(lines.size(), 4) << text.text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("Letzter Abgleich beendet: ")) << lines[0].toStdString();
    // The first line's suffix depends on whether any record failed.
    EXPECT_TRUE(lines[0].endsWith(run.Failed() ? " Uhr (mit Fehlern bei einzelnen Datensätzen)" : " Uhr (vollständig)"))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1].toStdString(), "Angelegt: " + std::to_string(run.Created()) +
                                          ", aktualisiert: 0, fehlgeschlagen: " + std::to_string(run.Failed()));
    EXPECT_EQ(lines[2].toStdString(),
              "Mit Zeichen gespeichert, die RPCP nicht überträgt (als \"?\"): " + std::to_string(run.TextLostCount()))
        << "the Polish names over RPCP";
    EXPECT_GT(run.TextLostCount(), 0);
    EXPECT_EQ(lines[3].toStdString(),
              "Warten auf eine Wiederholung: " + std::to_string(run.WaitingCount()) + " Datensätze");

    // A run that cannot reach the server.
    settings.Connection.Port = adrelon::testing::FreePort();
    Store(settings);
    // Open loads the changed file into the controls. Since activation takes the controls as they
    // are, closing without saving is enough for the next run to use the free port.
    Open();
    main_->close();
    SetActive(true);
    ASSERT_TRUE(WaitFor([this] { return Controller().RunsStarted() == 2 && !Controller().RunInProgress(); }));
    SetActive(false);
    EXPECT_TRUE(text.text().contains("(fehlgeschlagen)")) << text.text().toStdString();
    EXPECT_TRUE(text.text().contains("Angelegt: 0, aktualisiert: 0, fehlgeschlagen: 0"));
}

// The records waiting for a retry are listed under the last run's lines with their messages; a
// record that fails again counts as still failing, not as a new failure.
TEST_F(ServerTestTest, TheLastRunBoxListsTheWaitingRecordsWithTheirMessages) {
    adrelon::testing::ErpSim erp;
    erp.Init();
    erp.Generate(2, 1);
    // Customer 900 gets a row without an address, so the run cannot read it and it has to wait for
    // a retry.
    erp.Exec("INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr) VALUES (900, 1, 'K900');"); // no address
    erp.Start();
    adrelon::sync::AdrelonSettings settings = SimulatorSettings(erp, *sim_, "demo", "demo");
    Store(settings);
    Create();
    adrelon::app::GeneralPage& page = W().General();
    const QTreeWidget& list = *page.LastRunWaiting;
    // isVisibleTo is relative to the page, so it works whether or not the window is shown.
    EXPECT_FALSE(list.isVisibleTo(&page)) << "no run, nothing waits";
    // Each row is read as its three columns: the kind, the id and the last message.
    const auto rows = [&] {
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            out.push_back({list.topLevelItem(i)->text(0).toStdString(), list.topLevelItem(i)->text(1).toStdString(),
                           list.topLevelItem(i)->text(2).toStdString()});
        return out;
    };
    const std::vector<std::vector<std::string>> waiting = {
        {"Kunde", "900", "Cannot read address data for customer id \"900\" from database."}};

    // The same customer fails in both runs. The first run counts it as a new failure, and the
    // second counts it as still failing, since it was already waiting.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        SetActive(true);
        ASSERT_TRUE(WaitFor([&] { return Controller().RunsStarted() == run && !Controller().RunInProgress(); }));
        SetActive(false);
        const auto& summary = *Controller().LastRun();
        ASSERT_EQ(summary.Outcome, adrelon::sync::SyncOutcome::RecordsFailed) << summary.Error;
        EXPECT_EQ((std::pair{summary.Failed(), summary.StillFailing()}),
                  (run == 1 ? std::pair{1, 0} : std::pair{0, 1}));
        const QStringList lines = page.LastRunText->text().split('\n');
        EXPECT_TRUE(lines.contains("Angelegt: " + QString::number(summary.Created()) +
                                   ", aktualisiert: 0, fehlgeschlagen: " + (run == 1 ? "1" : "0")))
            << page.LastRunText->text().toStdString();
        EXPECT_EQ(lines.contains("Weiterhin fehlgeschlagen (warteten schon auf eine Wiederholung): 1"), run == 2)
            << page.LastRunText->text().toStdString();
        EXPECT_TRUE(lines.contains("Warten auf eine Wiederholung: 1 Datensätze"));
        EXPECT_TRUE(list.isVisibleTo(&page));
        EXPECT_EQ(list.headerItem()->text(0), "Art");
        EXPECT_EQ(list.headerItem()->text(2), "Letzte Meldung");
        EXPECT_EQ(rows(), waiting);
        // The full message is also kept as the tooltip of that column.
        EXPECT_EQ(list.topLevelItem(0)->toolTip(2).toStdString(), waiting[0][2]);
    }

    // In English the kinds and headers follow the language.
    adrelon::ui::TVynLang& lang = program_->Data().Lang();
    // Loading the English file and calling Apply re-translates the kinds, headers and text that
    // are already shown.
    lang.LoadFromFile(std::string(ADRELON_SOURCE_DIR) + "/app/languages/Adrelon_en_GB.kdLang");
    lang.Apply();
    EXPECT_EQ(list.headerItem()->text(2), "Last message");
    ASSERT_EQ(list.topLevelItemCount(), 1);
    EXPECT_EQ(list.topLevelItem(0)->text(0), "Customer");
    EXPECT_TRUE(page.LastRunText->text().contains("Still failing (already waiting for a retry): 1"));
    // Going back to the built-in texts brings the program back to the language the other checks
    // expect.
    lang.UseBuiltIn();
    lang.Apply();
}

// ----- the wait overlay ----------------------------------------------------------------------------

TEST_F(SettingsWindowTest, ALongTestShowsTheOverlayRefusesClosingAndCancelsAtOnce) {
    // The server accepts but never answers, so the test stays in its waiting state until it is
    // cancelled. A delay of 0 shows the overlay at once.
    SilentServer silent;
    Create(std::chrono::milliseconds(0));
    Open();
    adrelon::app::ServerPage& page = W().Server();
    page.cxTextEditHost->setText("127.0.0.1");
    page.cxCheckBoxUseEncryption->setChecked(false);
    page.cxSpinEditPort->setValue(silent.Port());
    page.cxTextEditUsername->setText("demo");
    W().PageControl().setCurrentIndex(SettingsContent::PageServer);
    page.cxButtonTestConnection->click();
    ASSERT_TRUE(WaitFor([this] { return W().Tests().Overlay() != nullptr; }));
    adrelon::ui::WaitOverlay& overlay = *W().Tests().Overlay();
    // Waits for the status to reach the checking step before the overlay's parts are inspected.
    ASSERT_TRUE(WaitFor([&] { return overlay.Status().contains("überprüft"); }));
    EXPECT_EQ(overlay.Title(), "Verbindung testen");
    ASSERT_NE(overlay.CancelButton(), nullptr);
    EXPECT_EQ(overlay.CancelButton()->text(), "&Abbrechen");
    ASSERT_NE(overlay.ProgressBar(), nullptr);
    EXPECT_EQ(overlay.ProgressBar()->value(), 50);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_FALSE(W().PanelMain().isEnabled());
    // The box keeps at least its minimum width and lies completely inside the overlay.
    EXPECT_GE(overlay.BoxRect().width(), adrelon::ui::WaitOverlay::kMinBoxWidth);
    EXPECT_TRUE(overlay.rect().contains(overlay.BoxRect()));

    main_->close();
    EXPECT_TRUE(main_->isVisible()) << "closing is refused while a test runs";

    // The cancel button ends the wait without waiting for a network timeout: the panel unlocks and
    // the overlay is removed.
    overlay.CancelButton()->click();
    ASSERT_TRUE(WaitFor([this] { return W().PanelMain().isEnabled(); }));
    EXPECT_EQ(W().Tests().Overlay(), nullptr);
    ASSERT_TRUE(WaitFor([this] { return !Jobs().HasJobsOf(main_); }));
    EXPECT_TRUE(messages_.empty()) << "a cancel shows no message";
    // With no job left, closing the window works again.
    main_->close();
    EXPECT_FALSE(main_->isVisible());
}

TEST_F(SettingsWindowTest, AShortTestOnlyDisablesThePanel) {
    Create(); // the overlay after one second
    Open();
    W().Server().cxTextEditHost->setText("127.0.0.1");
    // The port has no listener, so the connection is refused quickly and the result comes before
    // the overlay's delay is over.
    W().Server().cxSpinEditPort->setValue(adrelon::testing::FreePort());
    W().Server().cxCheckBoxUseEncryption->setChecked(false);
    W().Server().cxButtonTestConnection->click();
    EXPECT_FALSE(W().PanelMain().isEnabled());
    bool overlaySeen = false;
    ASSERT_TRUE(WaitFor([&] {
        // Polled on each pass of the wait, so an overlay shown even briefly would be noticed.
        overlaySeen = overlaySeen || W().Tests().Overlay();
        return !messages_.empty();
    }));
    EXPECT_FALSE(overlaySeen);
    EXPECT_TRUE(W().PanelMain().isEnabled());
}

// ----- asking before destroying and the keyboard ------------------------------------------------

TEST_F(SettingsWindowTest, TheResetIsDoneOnlyAfterTheQuestionNamingTheDuplicatesIsAnsweredYes) {
    adrelon::sync::AdrelonSettings settings;
    settings.Global.LastCustomerRowVersion = 7000;
    Store(settings);
    // The log file and the watermark let the test see whether the reset ran.
    std::ofstream(folder_ + "CustomerSync.log") << "1=2\n";
    Create();
    Open();
    W().General().cxCheckBoxReset->setChecked(true);
    W().SaveAndCloseAction().trigger();
    // The question is open right after trigger returns, and nothing has been written yet.
    ASSERT_NE(W().OpenQuestion(), nullptr) << "the save waits for the answer";
    const adrelon::ui::TVynMessageDlg& question = *W().OpenQuestion();
    EXPECT_EQ(question.Kind(), MessageKind::Confirmation);
    EXPECT_NE(question.Message().find("neuen Kontakt"), std::string::npos) << question.Message();
    EXPECT_NE(question.Message().find("doppelt"), std::string::npos) << question.Message();
    EXPECT_EQ(Stored().Global.LastCustomerRowVersion, 7000) << "nothing is done while the question is open";
    // A second save while the question is open shows no second question; the same one stays.
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(W().OpenQuestion(), &question) << "one question at a time";

    // "No" keeps the window open, the box ticked, the watermark and the log, so the user can still
    // change their mind.
    Answer("ResetQuestion", ModalResult::No);
    EXPECT_TRUE(main_->isVisible());
    EXPECT_TRUE(W().General().cxCheckBoxReset->isChecked());
    EXPECT_EQ(Stored().Global.LastCustomerRowVersion, 7000);
    EXPECT_TRUE(fs::exists(folder_ + "CustomerSync.log"));

    W().SaveAndCloseAction().trigger();
    Answer("ResetQuestion", ModalResult::Yes);
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(Stored().Global.LastCustomerRowVersion, 0);
    EXPECT_FALSE(fs::exists(folder_ + "CustomerSync.log"));

    // After the reset the box is unticked, so this save runs straight through.
    Open();
    W().SaveAndCloseAction().trigger();
    EXPECT_EQ(W().OpenQuestion(), nullptr) << "without the box there is nothing to ask";
    EXPECT_FALSE(main_->isVisible());
}

TEST_F(SettingsWindowTest, TheToolbarHoldsTheLogoSaveLanguageDesignAndInfoAtTheRight) {
    Create();
    Open();
    QToolBar& bar = W().ToolBar();
    ASSERT_NE(W().Logo(), nullptr);
    ASSERT_NE(W().LanguageButton(), nullptr);
    ASSERT_NE(W().ThemeButton(), nullptr);
    ASSERT_NE(W().InfoAction(), nullptr);
    EXPECT_EQ(W().Logo()->Caption(), "Adrelon");
    QWidget* save = bar.widgetForAction(&W().SaveAndCloseAction());
    QWidget* info = bar.widgetForAction(W().InfoAction());
    ASSERT_NE(save, nullptr);
    ASSERT_NE(info, nullptr);
    // Left to right: logo, save, "Sprache", "Design", and "Info" at the right end.
    const std::vector<QWidget*> order{W().Logo(), save, W().LanguageButton(), W().ThemeButton(), info};
    // Each widget must end to the left of where the next one starts, which fixes the order and
    // rules out any overlap.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1]->geometry().right(), order[i]->geometry().left()) << i;
    // The info widget must end within a small margin of the toolbar's right contents edge; the
    // spacing and margins are subtracted so that the check does not depend on the style.
    EXPECT_GE(info->geometry().right(),
              bar.contentsRect().right() - 2 * bar.layout()->spacing() - bar.layout()->contentsMargins().right() - 8);
    EXPECT_EQ(W().LanguageButton()->text(), "Sprache");
    EXPECT_EQ(W().ThemeButton()->text(), "Design");
    // InstantPopup opens the menu at the first click, with no separate arrow.
    EXPECT_EQ(W().LanguageButton()->popupMode(), QToolButton::InstantPopup);

    // The submenus are the tray menu's (the same code builds them), and follow the language.
    EXPECT_EQ(W().LanguageButton()->menu(), &W().Menus()->Language());
    EXPECT_EQ(W().ThemeButton()->menu(), &W().Menus()->Theme());
    // After English is applied, the toolbar buttons and actions show their English texts.
    program_->Data().Lang().LoadFromFile(std::string(ADRELON_SOURCE_DIR) + "/app/languages/Adrelon_en_GB.kdLang");
    program_->Data().Lang().Apply();
    EXPECT_EQ(W().LanguageButton()->text(), "Language");
    EXPECT_EQ(W().ThemeButton()->text(), "Appearance");
    EXPECT_EQ(W().InfoAction()->text(), "About");
    EXPECT_EQ(W().SaveAndCloseAction().text(), "&Save and close");
    program_->Data().Lang().UseBuiltIn();
    program_->Data().Lang().Apply();
    QMenu* themes = W().ThemeButton()->menu();
    ASSERT_NE(themes, nullptr);
    // aboutToShow is invoked directly so the menu fills its entries just as it would before being
    // shown.
    QMetaObject::invokeMethod(themes, "aboutToShow", Qt::DirectConnection);
    EXPECT_EQ(themes->actions().front()->text(), "Kein Theme");
}

TEST_F(SettingsWindowTest, KeysSaveCloseAndAskBeforeDiscardingChanges) {
    struct Case {
        const char* what;
        std::function<void(SettingsContent&)> edit; // before the key
        QKeySequence key;
        const char* question; // asked, answered "Ja"; empty: none
        bool saved;
    };
    // Every case starts from a freshly stored default file. Cases with a question answer "No"
    // first and then "Yes"; saved tells whether the database host in the file must have changed.
    const Case cases[] = {
        {"Ctrl+S saves and closes", [](SettingsContent& w) { w.Erp().cxTextEditJTLHost->setText("strg-s"); },
         QKeySequence(Qt::CTRL | Qt::Key_S), "", true},
        {"Alt+S, the button's mnemonic", [](SettingsContent& w) { w.Erp().cxTextEditJTLHost->setText("alt-s"); },
         QKeySequence(Qt::ALT | Qt::Key_S), "", true},
        {"Escape without changes closes", [](SettingsContent&) {}, QKeySequence(Qt::Key_Escape), "", false},
        {"Escape with a changed field asks first",
         [](SettingsContent& w) { w.Server().cxTextEditHost->setText("verworfen"); }, QKeySequence(Qt::Key_Escape),
         "DiscardQuestion", false},
        {"Escape with the reset box ticked asks first",
         [](SettingsContent& w) { w.General().cxCheckBoxReset->setChecked(true); }, QKeySequence(Qt::Key_Escape),
         "DiscardQuestion", false},
    };
    Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The default file gives every case the same starting host, whatever earlier cases saved.
        Store({});
        Open();
        ASSERT_TRUE(Activate());
        c.edit(W());
        // Read after the edit, but the edit only touched the controls, so this is still the file's
        // host.
        const std::string hostBefore = Stored().Database.Host;
        QTest::keySequence(main_, c.key);
        // The first character of an empty question string is the terminator, so this branch runs
        // only for cases that expect a question.
        if (*c.question) {
            EXPECT_TRUE(main_->isVisible()) << "nothing closes before the answer";
            Answer(c.question, ModalResult::No);
            EXPECT_TRUE(main_->isVisible()) << "\"Nein\" keeps the window and the edits";
            // The answered question may leave another window active, so the settings window is
            // activated again before the key is repeated.
            ASSERT_TRUE(Activate());
            QTest::keySequence(main_, c.key);
            Answer(c.question, ModalResult::Yes);
        }
        // A mnemonic clicks its button the way a mouse does: press, and release a moment later.
        EXPECT_TRUE(WaitFor([this] { return !main_->isVisible(); }));
        // The save cases change the file's host; the Escape cases leave it alone.
        EXPECT_EQ(Stored().Database.Host != hostBefore, c.saved);
        // A discarded server host must never reach the file, in any case.
        EXPECT_FALSE(Stored().Connection.Host == "verworfen");
    }
}

TEST_F(SettingsWindowTest, EscapeCancelsTheJobUnderTheWaitOverlay) {
    SilentServer silent;
    Create(std::chrono::milliseconds(0));
    Open();
    ASSERT_TRUE(Activate());
    W().Server().cxTextEditHost->setText("127.0.0.1");
    W().Server().cxCheckBoxUseEncryption->setChecked(false);
    W().Server().cxSpinEditPort->setValue(silent.Port());
    W().Server().cxButtonTestConnection->click();
    ASSERT_TRUE(WaitFor([this] { return W().Tests().Overlay() != nullptr; }));
    // Escape goes to the window while the overlay is up and cancels the running test.
    QTest::keyClick(main_, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([this] { return W().PanelMain().isEnabled() && !Jobs().HasJobsOf(main_); }));
    EXPECT_TRUE(main_->isVisible()) << "Escape ended the job, not the window";
    EXPECT_TRUE(messages_.empty()) << "a cancel shows no message";
}

// The save button's mnemonic is its own on every page and in every shipped language: a second
// control with the same letter would turn Alt+S into moving the focus between the two.
TEST_F(SettingsWindowTest, TheSaveMnemonicIsTheOnlyOneWithItsLetter) {
    Create();
    Open();
    // An empty name stands for the built-in texts; the two files are loaded from the source tree.
    for (const char* file : {"", "Adrelon_de_DE.kdLang", "Adrelon_en_GB.kdLang"}) {
        SCOPED_TRACE(*file ? file : "built in");
        if (*file) {
            program_->Data().Lang().LoadFromFile(std::string(ADRELON_SOURCE_DIR) + "/app/languages/" + file);
        } else {
            program_->Data().Lang().UseBuiltIn();
        }
        program_->Data().Lang().Apply();
        // The tool button that shows the save action, whose text carries the mnemonic.
        auto* save = qobject_cast<QAbstractButton*>(W().ToolBar().widgetForAction(&W().SaveAndCloseAction()));
        ASSERT_NE(save, nullptr);
        // mnemonic reads the letter marked with "&"; an empty result would make the comparisons
        // below meaningless.
        const QKeySequence key = QKeySequence::mnemonic(save->text());
        ASSERT_FALSE(key.isEmpty()) << save->text().toStdString();
        // Widgets on other pages are hidden and skipped, so every page is made current in turn.
        for (int index = 0; index < W().PageControl().count(); ++index) {
            W().PageControl().setCurrentIndex(index);
            for (QWidget* widget : main_->findChildren<QWidget*>()) {
                QString text;
                // Buttons carry their own mnemonics. A label's mnemonic counts only when it has a
                // buddy to move the focus to.
                if (auto* button = qobject_cast<QAbstractButton*>(widget))
                    text = button->text();
                else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
                    text = label->text();
                // Widgets with no text get an empty mnemonic, which never equals the save key.
                if (widget == save || !widget->isVisibleTo(main_)) continue;
                EXPECT_NE(QKeySequence::mnemonic(text), key) << "\"" << text.toStdString() << "\" on page " << index;
            }
        }
    }
    // The built-in texts are applied again after the loop.
    program_->Data().Lang().UseBuiltIn();
    program_->Data().Lang().Apply();
}

// The widgets of a page that Tab reaches, in the order Tab reaches them.
std::vector<QWidget*> TabChain(QWidget& page) {
    std::vector<QWidget*> reachable;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        // Only widgets that Tab can focus and that are visible within the page count. A widget
        // with a focus proxy is left out, because the focus goes to the proxy.
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&page) || widget->focusProxy()) continue;
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) || qobject_cast<QComboBox*>(widget->parentWidget()))
            continue; // the edit inside a spin or combo box
        reachable.push_back(widget);
    }
    std::vector<QWidget*> chain;
    if (reachable.empty()) return chain;
    // Starts at the first reachable widget in child order and follows nextInFocusChain. The chain
    // runs through the whole window, so widgets of other pages are passed over. Each widget is
    // recorded once. The 1000-step cap stops the walk if the chain never reaches every reachable
    // widget.
    QWidget* widget = reachable.front();
    for (size_t steps = 0; steps < 1000 && chain.size() < reachable.size(); ++steps) {
        if (std::find(reachable.begin(), reachable.end(), widget) != reachable.end() &&
            std::find(chain.begin(), chain.end(), widget) == chain.end())
            chain.push_back(widget);
        widget = widget->nextInFocusChain();
    }
    // Start the chain at the widget first in reading order, as Tab from the tabs would.
    return chain;
}

// Object names separated by spaces, so a failed comparison prints both orders readably.
std::string Names(const std::vector<QWidget*>& widgets) {
    std::string names;
    for (const QWidget* widget : widgets) names += widget->objectName().toStdString() + " ";
    return names;
}

TEST_F(SettingsWindowTest, TabFollowsTheVisualOrderOnEveryPage) {
    Create();
    Open();
    for (int index = 0; index < W().PageControl().count(); ++index) {
        W().PageControl().setCurrentIndex(index);
        QWidget& page = *W().PageControl().widget(index);
        SCOPED_TRACE(W().PageControl().tabText(index).toStdString());
        // Waits until the window is exposed and then activates the layout, so the geometries used
        // below are final.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main_));
        page.layout()->activate();
        std::vector<QWidget*> chain = TabChain(page);
        ASSERT_FALSE(chain.empty());
        std::vector<QWidget*> visual = chain;
        // Each widget's top-left corner in page coordinates, so widgets inside nested containers
        // can be compared.
        const auto place = [&page](const QWidget* widget) { return widget->mapTo(&page, QPoint(0, 0)); };
        // Reading order: rows from top to bottom (a row: tops within a few pixels), left to right.
        std::stable_sort(visual.begin(), visual.end(), [&](const QWidget* a, const QWidget* b) {
            const QPoint pa = place(a), pb = place(b);
            // Tops within 6 pixels count as one row. Example: a label at y=10 and an edit at y=14
            // are ordered by x, while y=10 and y=30 are ordered by y.
            if (std::abs(pa.y() - pb.y()) > 6) return pa.y() < pb.y();
            return pa.x() < pb.x();
        });
        // The chain is a cycle: compare from the first widget in reading order.
        std::rotate(chain.begin(), std::find(chain.begin(), chain.end(), visual.front()), chain.end());
        EXPECT_EQ(Names(chain), Names(visual));
    }
}

TEST_F(SettingsWindowTest, EveryWindowShowsTheProgramsIconAndTheDesktopEntryIsNamed) {
    Create();
    Open();
    EXPECT_EQ(QGuiApplication::desktopFileName(), "Adrelon");
    // The program's icon rendered at 32 x 32 serves as the reference image.
    const QImage program = adrelon::app::AppIcon(adrelon::app::AppImage::Program).pixmap(32, 32).toImage();
    // A message dialog that is only constructed and never shown must carry the same icon as the
    // main window.
    adrelon::ui::TVynMessageDlg dialog;
    const std::vector<QWidget*> windows{main_, &dialog};
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_FALSE(window->windowIcon().isNull());
        EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(), program);
    }
}

// ----- texts ---------------------------------------------------------------------------------------

TEST_F(SettingsWindowTest, TheEnglishFileTranslatesEveryTextOfTheWindow) {
    Create();
    Open();
    adrelon::ui::TVynLang& lang = program_->Data().Lang();
    lang.LoadFromFile(std::string(ADRELON_SOURCE_DIR) + "/app/languages/Adrelon_en_GB.kdLang");
    lang.Apply();
    // Every registered settings text must translate to something other than its default.
    for (const adrelon::app::TextKey& key : adrelon::app::SettingsTexts())
        EXPECT_NE(lang.Translate(key.Key, key.Default), key.Default) << key.Key;
    // Every caption of the window has its English key.
    for (QObject* child : main_->findChildren<QObject*>()) {
        const std::string name = child->objectName().toStdString();
        // QTabWidget keeps its pages as children of an inner stacked widget, so a page is an
        // object whose grandparent is the page control.
        const bool page = child->parent() && child->parent()->parent() == &W().PageControl();
        const bool captioned = qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child) ||
                               qobject_cast<QAction*>(child) || page;
        // Only captioned objects whose names start with "cx" or "dx" need a language key.
        if (!captioned || !(name.starts_with("cx") || name.starts_with("dx"))) continue;
        // The key has the form "TVynMain.<object name>.Caption".
        EXPECT_FALSE(lang.ClassProperty("TVynMain." + name + ".Caption").empty()) << name;
    }
    EXPECT_EQ(W().PageControl().tabText(SettingsContent::PageSettings), "Settings");
    EXPECT_EQ(W().PageControl().tabText(SettingsContent::PageGroups), "Contact group");
    EXPECT_EQ(W().General().cxCheckBoxReset->text(), "Reset the synchronisation and import all contacts again");
    EXPECT_EQ(W().Groups().cxTLGroups->headerItem()->text(0), "Groups");
    EXPECT_EQ(Root()->text(0), "All");
    EXPECT_EQ(main_->windowTitle(), "Settings for Adrelon");
    // Switching back to the built-in texts re-translates the tab and the root item again, not only
    // the texts set afterwards.
    lang.UseBuiltIn();
    lang.Apply();
    EXPECT_EQ(W().PageControl().tabText(SettingsContent::PageGroups), "Kontaktgruppe");
    EXPECT_EQ(Root()->text(0), "Alle");
}

} // namespace
} // namespace adrelon::uitest
