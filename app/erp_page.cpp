/*
 * Builds the ERP connection page, with five captioned fields in a two-column grid and the test
 * button right-aligned below them, and copies ErpConnectionSettings into and out of those fields.
 * The page keeps no settings of its own: Collect writes whatever the controls hold at that moment.
 */
#include "app/erp_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace adrelon::app {
namespace {

// A caption with its field in the next column of row.
void AddRow(QGridLayout& grid, int row, const char* name, const char* caption, QWidget* field,
            Qt::Alignment alignment = {}) {
    // The buddy lets the & mnemonic in caption move focus to field; the label's parent is the
    // grid's widget, which exists only once the grid sits in the page's layout.
    auto* label = new QLabel(QString::fromUtf8(caption), grid.parentWidget());
    label->setObjectName(name);
    label->setBuddy(field);
    grid.addWidget(label, row, 0);
    grid.addWidget(field, row, 1, alignment);
}

} // namespace

ErpPage::ErpPage(QWidget* parent) : QWidget(parent) {
    setObjectName("cxTabSheetJTL");
    cxTextEditJTLHost = new QLineEdit(this);
    cxTextEditJTLHost->setObjectName("cxTextEditJTLHost");
    cxSpinEditJTLPort = new QSpinBox(this);
    cxSpinEditJTLPort->setObjectName("cxSpinEditJTLPort");
    cxSpinEditJTLPort->setRange(1, 65535);
    cxTextEditJTLDatabase = new QLineEdit(this);
    cxTextEditJTLDatabase->setObjectName("cxTextEditJTLDatabase");
    cxTextEditJTLUsername = new QLineEdit(this);
    cxTextEditJTLUsername->setObjectName("cxTextEditJTLUsername");
    cxTextEditJTLPassword = new ui::PasswordEdit(this);
    cxTextEditJTLPassword->setObjectName("cxTextEditJTLPassword");
    cxButtonJTLLoginCheckConnection = new QPushButton(QString::fromUtf8("&Verbindung testen"), this);
    cxButtonJTLLoginCheckConnection->setObjectName("cxButtonJTLLoginCheckConnection");

    auto* grid = new QGridLayout;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // The grid joins the page layout before any row is added, so grid.parentWidget() inside AddRow
    // is this page.
    layout->addLayout(grid);
    // Column 1 takes the spare width, so the text fields widen with the page; the port row is
    // left-aligned and keeps the spin box at its own width.
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(8);
    AddRow(*grid, 0, "cxLabelJTLHost", "&Hostname/IP:", cxTextEditJTLHost);
    AddRow(*grid, 1, "cxLabelJTLPort", "TCP/IP &Port:", cxSpinEditJTLPort, Qt::AlignLeft);
    AddRow(*grid, 2, "cxLabelJTLDatabase", "&Datenbank:", cxTextEditJTLDatabase);
    AddRow(*grid, 3, "cxLabelJTLUsername", "&Benutzer:", cxTextEditJTLUsername);
    AddRow(*grid, 4, "cxLabelJTLPassword", "&Kennwort:", cxTextEditJTLPassword);
    cxSpinEditJTLPort->setMinimumWidth(100);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxButtonJTLLoginCheckConnection);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

void ErpPage::Fill(const erp::ErpConnectionSettings& d, const std::string& note) {
    // Every text field gets the same limit and the same note.
    ui::SetLimitedText(*cxTextEditJTLHost, d.Host, kTextLimit, note);
    // setValue clamps to 1–65535, so a stored port outside that range comes back changed from
    // Collect.
    cxSpinEditJTLPort->setValue(d.Port);
    ui::SetLimitedText(*cxTextEditJTLDatabase, d.Database, kTextLimit, note);
    ui::SetLimitedText(*cxTextEditJTLUsername, d.Username, kTextLimit, note);
    // The password field goes through SetStoredPassword rather than SetLimitedText, so its limit
    // is set here directly.
    cxTextEditJTLPassword->setMaxLength(kTextLimit);
    cxTextEditJTLPassword->SetStoredPassword(d.Password);
}

void ErpPage::Collect(erp::ErpConnectionSettings& d) const {
    // Host, database and user name are taken exactly as typed, with no trimming.
    d.Host = cxTextEditJTLHost->text().toStdString();
    d.Port = cxSpinEditJTLPort->value();
    d.Database = cxTextEditJTLDatabase->text().toStdString();
    d.Username = cxTextEditJTLUsername->text().toStdString();
    d.Password = cxTextEditJTLPassword->Password();
}

} // namespace adrelon::app
