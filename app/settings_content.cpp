/*
 * Builds the settings window's content on a given form: a toolbar and a tab control of four pages.
 * It fills the pages from AdrelonSettings and saves them back in two steps. Save collects the
 * controls and hands changed passwords to a PasswordStore. Only the store's Saved signal then
 * writes the settings file, applies autostart and, if requested, resets the synchronisation before
 * emitting Saved. Unsaved changes are found by comparing the controls with a snapshot of their
 * values taken in Fill. question_ holds the one open confirmation dialog; while it exists, saving
 * and Escape do nothing.
 */
#include "app/settings_content.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_icons.h"
#include "app/autostart.h"
#include "app/settings_texts.h"
#include "app/shared_menus.h"
#include "common/files.h"
#include "ui/vyn_baritem.h"
#include "ui/vyn_lang.h"
#include "ui/vyn_messagedlg.h"
#include "ui/wait_overlay.h"

namespace adrelon::app {
namespace {

constexpr int kPanelMargin = 8;

} // namespace

// The object is parented to form, so it lives as long as the window. The toolbar is built before
// the pages, and its menu buttons only when context_.Data is set.
SettingsContent::SettingsContent(QWidget& form, SettingsContentContext context)
    : QObject(&form), form_(form), context_(std::move(context)) {
    // "Hauptmenü": the bar cannot be hidden, so its title is never shown and stays empty.
    toolBar_ = new QToolBar(&form);
    toolBar_->setObjectName("dxBarManagerBar1");
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    BuildToolBar();

    panelMain_ = new ui::TVynPanel(&form);
    panelMain_->setObjectName("PanelMain");
    pages_ = new ui::TVynPageControl(panelMain_);
    pages_->setObjectName("VynPageControl");
    auto* panelLayout = new QVBoxLayout(panelMain_);
    panelLayout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    panelLayout->addWidget(pages_);

    general_ = new GeneralPage;
    erp_ = new ErpPage;
    server_ = new ServerPage;
    groups_ = new GroupPage;
    // VynPageControlPageChanging compares the new tab index with PageGroups, so the order of these
    // addTab calls must agree with it.
    pages_->addTab(general_, ImageList16(kImageSettings), QString::fromUtf8("Einstellungen"));
    pages_->addTab(erp_, ImageList16(kImageConnection), QString::fromUtf8("JTL MS-SQL Verbindung"));
    pages_->addTab(server_, ImageList16(kImageConnection), QString::fromUtf8("KALMIRODE Verbindung"));
    pages_->addTab(groups_, ImageList16(kImageGroupSystem), QString::fromUtf8("Kontaktgruppe"));

    // Every tab shows its caption in full; the window grows past its size when they need it.
    pages_->tabBar()->setUsesScrollButtons(false);
    pages_->tabBar()->setElideMode(Qt::ElideNone);

    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(panelMain_, 1);

    // panelMain_ is passed as the control to lock during a test, and EscapePressed will not close
    // the window while that panel is disabled.
    ConnectionTestContext tests;
    tests.Jobs = context_.Jobs;
    tests.Clients = context_.Clients;
    tests.Owner = &form;
    tests.LockControl = panelMain_;
    tests.InstanceId = context_.InstanceId;
    tests.TransferFolder = context_.TransferFolder;
    tests.ShowMessage = context_.ShowMessage;
    tests.OverlayDelay = context_.OverlayDelay;
    tests_ = std::make_unique<ConnectionTests>(std::move(tests));

    // FitForm measures the layout, so the toolbar and pages must be in it first.
    FitForm();

    // The store reads and writes the passwords of the same settings file that OnPasswordsSaved
    // writes, and reports its results through signals.
    passwords_ = new PasswordStore(
        sync::SettingsFile(context_.SettingsFileName, common::FolderOf(context_.SettingsFileName)), this);
    connect(passwords_, &PasswordStore::Loaded, this, &SettingsContent::OnPasswordsLoaded);
    // A failed load refreshes the save action's enabled state and hands the message on to whoever
    // listens.
    connect(passwords_, &PasswordStore::LoadFailed, this, [this](const QString& message) {
        UpdateSaveAction();
        emit PasswordsUnavailable(message);
    });
    connect(passwords_, &PasswordStore::Saved, this, &SettingsContent::OnPasswordsSaved);
    connect(passwords_, &PasswordStore::SaveFailed, this, &SettingsContent::OnPasswordsSaveFailed);

    connect(erp_->cxButtonJTLLoginCheckConnection, &QPushButton::clicked, this,
            &SettingsContent::cxButtonJTLLoginCheckConnectionClick);
    connect(server_->cxButtonTestConnection, &QPushButton::clicked, this,
            &SettingsContent::cxButtonTestConnectionClick);
    connect(pages_, &QTabWidget::currentChanged, this, &SettingsContent::VynPageControlPageChanging);
    connect(groups_, &GroupPage::RefreshRequested, this, &SettingsContent::RefreshGroups);
    // Unchecking the reset box withdraws an earlier confirmation, so checking it again asks once
    // more.
    connect(general_->cxCheckBoxReset, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) resetConfirmed_ = false;
    });
    // The shortcut is window-wide, so Escape reaches EscapePressed from any control of the form.
    escape_ =
        new QShortcut(QKeySequence(Qt::Key_Escape), &form, this, &SettingsContent::EscapePressed, Qt::WindowShortcut);
    escape_->setObjectName("EscapeShortcut");
}

void SettingsContent::BuildToolBar() {
    logo_ = new ui::TdxBarKalmirodeLogo(QStringLiteral("Adrelon"), toolBar_);
    toolBar_->addWidget(logo_);

    dxBBSaveAndClose_ = new QAction(ImageList16(kImageSave), QString::fromUtf8("&Speichern und schließen"), &form_);
    dxBBSaveAndClose_->setObjectName("dxBBSaveAndClose");
    dxBBSaveAndClose_->setShortcut(QKeySequence::Save);
    // The button shows the caption with its mnemonic (the bar would strip the "&"), in every
    // language.
    const auto keepMnemonic = [action = dxBBSaveAndClose_] {
        if (action->iconText() != action->text()) action->setIconText(action->text());
    };
    keepMnemonic();
    connect(dxBBSaveAndClose_, &QAction::changed, this, keepMnemonic);
    toolBar_->addAction(dxBBSaveAndClose_);
    connect(dxBBSaveAndClose_, &QAction::triggered, this, &SettingsContent::dxBBSaveAndCloseClick);
    // Without Data there are no shared menus, so the toolbar holds only the logo and the save
    // button.
    if (!context_.Data) return;

    SharedMenusContext shared;
    shared.Data = context_.Data;
    shared.Window = &form_;
    shared.SettingsFileName = [this] { return context_.SettingsFileName; };
    shared.OnError = context_.ShowError;
    menus_ = new SharedMenus(std::move(shared), &form_);
    toolBar_->addSeparator();
    // Each submenu gets a tool button that copies the menu's title and icon now and on every
    // change of the menu's action. A language switch therefore updates the button as well.
    const auto addSubmenu = [this](QMenu& menu, const char* name) {
        auto* button = new QToolButton(toolBar_);
        button->setObjectName(name); // its caption is the submenu's, translated with it
        button->setMenu(&menu);
        const auto follow = [button, &menu] {
            button->setText(menu.title());
            button->setIcon(menu.icon());
        };
        follow();
        connect(menu.menuAction(), &QAction::changed, button, follow);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toolBar_->addWidget(button);
        return button;
    };
    languageButton_ = addSubmenu(menus_->Language(), "LanguageButton");
    themeButton_ = addSubmenu(menus_->Theme(), "ThemeButton");
    // The expanding spacer pushes the Info action to the right end of the bar.
    auto* spacer = new QWidget(toolBar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);
    dxBBInfo_ = new QAction(AppIcon(AppImage::Info), QStringLiteral("Info"), &form_);
    dxBBInfo_->setObjectName("dxBBInfo");
    toolBar_->addAction(dxBBInfo_);
    connect(dxBBInfo_, &QAction::triggered, menus_, &SharedMenus::dxBBInfoClick);
}

void SettingsContent::Ask(const std::string& title, const std::string& text, const char* name,
                          std::function<void()> yes) {
    auto* dialog = new ui::TVynMessageDlg(&form_);
    dialog->setObjectName(name);
    dialog->SetKind(ui::MessageKind::Confirmation);
    dialog->SetTitle(title);
    dialog->SetMessage(text);
    dialog->AddButton(ui::ModalResult::Yes);
    dialog->AddButton(ui::ModalResult::No, {}, true);
    // Only the dialog still stored in question_ counts, so a second finished signal from the same
    // dialog does nothing. A Yes runs the action through Guarded.
    connect(dialog, &ui::TVynMessageDlg::finished, this, [this, dialog, yes = std::move(yes)](ui::ModalResult answer) {
        if (question_ != dialog) return; // answered already
        question_ = nullptr;
        dialog->deleteLater();
        if (answer == ui::ModalResult::Yes) Guarded(yes);
    });
    question_ = dialog;
    dialog->Open();
}

void SettingsContent::dxBBSaveAndCloseClick() {
    // While a question is open, further clicks are ignored, so dialogs never stack.
    if (question_) return;
    // A requested reset needs a Yes first. After a Yes, resetConfirmed_ stays true, so later
    // clicks save at once until Fill or unchecking the box clears it.
    if (general_->ResetRequested() && !resetConfirmed_) {
        Ask(Tr(kResetQuestionTitle), Tr(kResetQuestion), "ResetQuestion", [this] {
            resetConfirmed_ = true;
            emit SaveAndCloseClicked();
        });
        return;
    }
    emit SaveAndCloseClicked();
}

void SettingsContent::EscapePressed() {
    if (question_) return;
    // While a test's wait overlay is up, Escape cancels that test instead of closing the window.
    if (ui::WaitOverlay* overlay = tests_->Overlay()) {
        overlay->CancelJob();
        return;
    }
    if (!panelMain_->isEnabled()) return; // a job runs; the window cannot close meanwhile
    // Changes prompt before closing, and only a Yes closes; without changes the window closes at
    // once.
    if (HasUnsavedChanges()) {
        Ask(Tr(kDiscardChangesTitle), Tr(kDiscardChanges), "DiscardQuestion", [this] { form_.close(); });
        return;
    }
    form_.close();
}

QStringList SettingsContent::ControlValues() const {
    QStringList values;
    // Collects, in findChildren order, the text of each line edit, the state of each check box and
    // the index of each combo box under panelMain_, plus the selected group. Two lists taken from
    // the same widgets differ exactly when one of these values changed.
    for (QWidget* control : panelMain_->findChildren<QWidget*>()) {
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            values << edit->text();
        else if (auto* box = qobject_cast<QCheckBox*>(control))
            values << (box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            values << QString::number(combo->currentIndex());
    }
    values << QString::number(groups_->SelectedGroup());
    return values;
}

bool SettingsContent::HasUnsavedChanges() const {
    // A requested reset counts as unsaved even when every value is still as filled.
    return general_->ResetRequested() || ControlValues() != filledValues_;
}

void SettingsContent::Guarded(const std::function<void()>& action) const {
    // Only std::exception is caught. Its message goes to ShowError when one is set; otherwise it
    // is dropped.
    try {
        action();
    } catch (const std::exception& error) {
        if (context_.ShowError) context_.ShowError(error.what());
    }
}

void SettingsContent::FitForm() {
    // activate() updates the layout first, so minimumSize reflects the current captions, for
    // example after Retranslate.
    form_.layout()->activate();
    // The form takes the larger of the default size and the layout's minimum in each direction.
    // For example, a default of 700 by 500 with a minimum of 760 by 400 gives 760 by 500.
    const QSize size = QSize(kFormWidth, kFormHeight).expandedTo(form_.layout()->minimumSize());
    if (form_.size() != size) form_.setFixedSize(size);
}

void SettingsContent::Fill(const sync::AdrelonSettings& settings) {
    // filled_ keeps the settings as filled. It is the base for the tests and for the password
    // comparisons in Save and OnPasswordsLoaded.
    filled_ = settings;
    const std::string note = Tr(kValueTooLong);
    general_->Fill(settings.Global, AutostartEnabled(context_.Executable));
    erp_->Fill(settings.Database, note);
    server_->Fill(settings.Connection, note);
    groups_->SetSelectedGroup(settings.Global.SelectedGroup);
    // The tree starts empty and marked unsuccessful; groups arrive when the group page is opened
    // or refreshed.
    groups_->FillGroupTree(false, {});
    resetConfirmed_ = false;
    // The snapshot is taken last, after every page is filled, so HasUnsavedChanges starts out
    // false unless a reset is requested.
    filledValues_ = ControlValues();
}

sync::AdrelonSettings SettingsContent::FromControls(const sync::AdrelonSettings& base) const {
    // Starting from base keeps the settings that no page shows.
    sync::AdrelonSettings settings = base;
    general_->Collect(settings.Global);
    settings.Global.SelectedGroup = groups_->SelectedGroup();
    erp_->Collect(settings.Database);
    server_->Collect(settings.Connection);
    return settings;
}

void SettingsContent::LoadPasswords() {
    passwords_->Load();
    // Refreshing after Load reflects the store's busy state, so Save and Close stays off while the
    // passwords load.
    UpdateSaveAction();
}

void SettingsContent::OnPasswordsLoaded(const std::string& server, const std::string& database) {
    // A field the user has changed meanwhile keeps what they typed.
    if (server_->cxTextEditPassword->Password() == filled_.Connection.Password)
        server_->cxTextEditPassword->SetStoredPassword(server);
    if (erp_->cxTextEditJTLPassword->Password() == filled_.Database.Password)
        erp_->cxTextEditJTLPassword->SetStoredPassword(database);
    // filled_ takes the loaded passwords, so Save compares against what is stored rather than
    // against what Fill had.
    filled_.Connection.Password = server;
    filled_.Database.Password = database;
    UpdateSaveAction();
    emit PasswordsLoaded(server, database);
}

void SettingsContent::UpdateSaveAction() { dxBBSaveAndClose_->setEnabled(!passwords_->Busy()); }

void SettingsContent::Save(const sync::AdrelonSettings& base) {
    // A save started while the store is busy is dropped.
    if (passwords_->Busy()) return;
    sync::AdrelonSettings settings = FromControls(base);
    std::vector<PasswordChange> changes;
    // Only passwords that differ from filled_ are handed on; when neither changed, the store is
    // asked with an empty list.
    if (settings.Connection.Password != filled_.Connection.Password)
        changes.push_back({sync::PasswordKind::Server, settings.Connection.Password});
    if (settings.Database.Password != filled_.Database.Password)
        changes.push_back({sync::PasswordKind::Database, settings.Database.Password});
    // The settings wait in saving_ until the store reports Saved or SaveFailed.
    saving_ = std::move(settings);
    passwords_->Save(std::move(changes));
    UpdateSaveAction();
}

void SettingsContent::OnPasswordsSaved() {
    UpdateSaveAction();
    // A Saved signal with nothing pending only refreshes the action.
    if (!saving_) return;
    sync::AdrelonSettings settings = std::move(*saving_);
    saving_.reset();
    Guarded([&] {
        // filled_ takes the new passwords before the file is written, so a later save does not
        // resend them even if writing fails.
        filled_.Connection.Password = settings.Connection.Password;
        filled_.Database.Password = settings.Database.Password;
        const sync::SettingsFile file(context_.SettingsFileName, common::FolderOf(context_.SettingsFileName));
        file.Save(settings, sync::PasswordKeys::Keep);
        SetAutostart(general_->Autostart(), context_.Executable);
        if (general_->ResetRequested()) {
            try {
                sync::ResetSynchronisation(file, settings, context_.DataFolder);
            } catch (const std::exception&) {
                // The rest is stored; the reset did not happen, and the watermarks stay the
                // program's and the file's alike. The error says so.
                emit Saved(settings);
                // The rethrow reaches Guarded, which shows the error, and the reset box stays
                // checked.
                throw;
            }
            // Only a successful reset unchecks the box, whose toggled handler also clears
            // resetConfirmed_.
            general_->cxCheckBoxReset->setChecked(false);
        }
        emit Saved(settings);
    });
}

void SettingsContent::OnPasswordsSaveFailed(const QString& message) {
    UpdateSaveAction();
    // The pending settings are dropped, so nothing is written, and the controls keep their values
    // for another try.
    saving_.reset();
    if (context_.ShowError) context_.ShowError(message.toStdString());
}

void SettingsContent::ShowLastRun(const std::optional<sync::RunSummary>& summary) { general_->ShowLastRun(summary); }

void SettingsContent::Retranslate() {
    const ui::TVynLang* lang = ui::TVynLang::Instance();
    std::string header = lang ? lang->ClassProperty("TVynMain.cxTLGroupNameCol.Caption") : std::string();
    // With no language or no caption, the header falls back to "Gruppen".
    if (header.empty()) header = "Gruppen";
    groups_->cxTLGroups->setHeaderLabels({QString::fromStdString(header)});
    // The first top-level item, when the tree has one, takes the kAllGroups text.
    if (QTreeWidgetItem* root = groups_->cxTLGroups->topLevelItem(0))
        root->setText(0, QString::fromStdString(Tr(kAllGroups)));
    // Captions in another language change sizes, so the form is fitted again.
    FitForm();
}

void SettingsContent::cxButtonJTLLoginCheckConnectionClick() {
    // Tests use the values in the controls over filled_, so unsaved edits are what gets tested.
    Guarded([this] { tests_->TestDatabase(FromControls(filled_).Database); });
}

void SettingsContent::cxButtonTestConnectionClick() {
    Guarded([this] { tests_->TestServer(FromControls(filled_).Connection); });
}

void SettingsContent::VynPageControlPageChanging(int index) {
    // Opening the group page configures the client manager from the current server controls, then
    // loads the groups.
    if (index != PageGroups) return;
    Guarded([this] {
        tests_->ConfigureClientManager(FromControls(filled_).Connection);
        RefreshGroups();
    });
}

void SettingsContent::RefreshGroups() {
    Guarded([this] {
        tests_->RefreshGroups(
            [this](bool success, const std::vector<GroupEntry>& groups) { groups_->FillGroupTree(success, groups); });
    });
}

} // namespace adrelon::app
