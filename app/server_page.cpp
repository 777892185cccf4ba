/*
 * Builds the server connection page as a grid of captioned fields, moves ServerSettings into and
 * out of its controls, and applies the port rule when the protocol changes. Controls and labels
 * get object names. Fill sets filling_ around its updates, so the combo box's change handler does
 * not overwrite the stored port. Collect writes back only the fields the page has controls for,
 * and leaves the rest of the settings as passed in.
 */
#include "app/server_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace adrelon::app {
namespace {

// Puts a label in column 0 of row and makes field its buddy, so the mnemonic letter after "&" in
// text moves focus to that field. The label is parented to the grid's widget.
QLabel* Caption(QGridLayout& grid, int row, const char* name, const char* text, QWidget* buddy) {
    auto* label = new QLabel(QString::fromUtf8(text), grid.parentWidget());
    label->setObjectName(name);
    label->setBuddy(buddy);
    grid.addWidget(label, row, 0);
    return label;
}

QSpinBox* SpinEdit(const char* name, int min, int max, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // setRange clamps any later setValue into [min, max], so Fill cannot put an out-of-range port,
    // timeout or pool size into the control.
    spin->setRange(min, max);
    spin->setMinimumWidth(100);
    return spin;
}

// A field with a unit after it, in one cell.
QWidget* WithUnit(QWidget* field, const char* name, const char* unit, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* layout = new QHBoxLayout(cell);
    // Zero margins line the cell up with the other fields of column 1, and the trailing stretch
    // keeps field and unit together at the left.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    auto* label = new QLabel(QString::fromUtf8(unit), cell);
    label->setObjectName(name);
    layout->addWidget(label);
    layout->addStretch(1);
    return cell;
}

} // namespace

ServerPage::ServerPage(QWidget* parent) : QWidget(parent) {
    setObjectName("cxTabSheetKalmirode");
    cxTextEditHost = new QLineEdit(this);
    cxTextEditHost->setObjectName("cxTextEditHost");
    cxComboBoxProtocolKind = new QComboBox(this);
    cxComboBoxProtocolKind->setObjectName("cxComboBoxProtocolKind");
    // The item order matches the protocol numbers. Fill and Collect use the index as the protocol
    // value, and the port rule treats index 0 as RPCP.
    cxComboBoxProtocolKind->addItems({"RPCP", "XML-RPC", "JSON-RPC"});
    // The port range 0 to 65535 covers every TCP port number.
    cxSpinEditPort = SpinEdit("cxSpinEditPort", 0, 65535, this);
    cxSpinEditConnectTimeout = SpinEdit("cxSpinEditConnectTimeout", 0, sync::kMaxTimeoutSeconds, this);
    cxSpinEditReadTimeout = SpinEdit("cxSpinEditReadTimeout", 0, sync::kMaxTimeoutSeconds, this);
    cxSpinEditPoolSize = SpinEdit("cxSpinEditPoolSize", sync::kMinPoolSize, sync::kMaxPoolSize, this);
    cxCheckBoxUseEncryption = new QCheckBox(QString::fromUtf8("&Verschlüsselung verwenden"), this);
    cxCheckBoxUseEncryption->setObjectName("cxCheckBoxUseEncryption");
    cxCheckBoxUseCompression = new QCheckBox(QString::fromUtf8("Ko&mprimierung verwenden"), this);
    cxCheckBoxUseCompression->setObjectName("cxCheckBoxUseCompression");
    cxTextEditUsername = new QLineEdit(this);
    cxTextEditUsername->setObjectName("cxTextEditUsername");
    cxTextEditPassword = new ui::PasswordEdit(this);
    cxTextEditPassword->setObjectName("cxTextEditPassword");
    cxTextEditPassword->setMaxLength(sync::kMaxLoginTextLength);
    cxButtonTestConnection = new QPushButton(QString::fromUtf8("Verbindung &testen"), this);
    cxButtonTestConnection->setObjectName("cxButtonTestConnection");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* grid = new QGridLayout;
    // The grid goes into the page layout before any caption is made, so grid.parentWidget() in
    // Caption is already the page.
    layout->addLayout(grid);
    // Column 1 takes all spare width, while column 0 holds only the captions.
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(6);
    int row = 0;
    Caption(*grid, row, "cxLabelHost", "&Hostname/IP:", cxTextEditHost);
    grid->addWidget(cxTextEditHost, row++, 1);
    Caption(*grid, row, "cxLabelProtocolKind", "Protoko&ll:", cxComboBoxProtocolKind);
    grid->addWidget(cxComboBoxProtocolKind, row++, 1, Qt::AlignLeft);
    cxLabelProtocolNote = new QLabel(QString::fromUtf8(kProtocolNote), this);
    cxLabelProtocolNote->setObjectName("cxLabelProtocolNote");
    // Plain text format shows the quoted "?" and every other character literally instead of
    // reading the note as rich text.
    cxLabelProtocolNote->setTextFormat(Qt::PlainText);
    cxLabelProtocolNote->setWordWrap(true);
    // The note fills column 1 of its own row, with no caption, under the protocol choice.
    grid->addWidget(cxLabelProtocolNote, row++, 1);
    Caption(*grid, row, "cxLabelPort", "&Port:", cxSpinEditPort);
    grid->addWidget(cxSpinEditPort, row++, 1, Qt::AlignLeft);
    Caption(*grid, row, "cxLabelConnectTimeout", "&Verbindungstimeout:", cxSpinEditConnectTimeout);
    grid->addWidget(WithUnit(cxSpinEditConnectTimeout, "cxLabelConnectTimeoutUnit", "Sekunden", this), row++, 1);
    Caption(*grid, row, "cxLabelReadTimeout", "&Lesetimeout:", cxSpinEditReadTimeout);
    grid->addWidget(WithUnit(cxSpinEditReadTimeout, "cxLabelReadTimeoutUnit", "Sekunden", this), row++, 1);
    Caption(*grid, row, "cxLabelPoolSize", "&Max. Verbindungen:", cxSpinEditPoolSize);
    grid->addWidget(cxSpinEditPoolSize, row++, 1, Qt::AlignLeft);
    grid->addWidget(cxCheckBoxUseEncryption, row++, 1);
    grid->addWidget(cxCheckBoxUseCompression, row++, 1);
    // An empty 8-pixel row separates the connection options from the login. row++ still counts it,
    // so the following rows move down one.
    grid->setRowMinimumHeight(row++, 8);
    Caption(*grid, row, "cxLabelUsername", "&Benutzername:", cxTextEditUsername);
    grid->addWidget(cxTextEditUsername, row++, 1);
    Caption(*grid, row, "cxLabelPassword", "&Kennwort:", cxTextEditPassword);
    grid->addWidget(cxTextEditPassword, row++, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxButtonTestConnection);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // Only a user's change of protocol applies the port rule. Fill's own setCurrentIndex runs with
    // filling_ set and leaves the stored port alone.
    connect(cxComboBoxProtocolKind, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) cxComboBoxProtocolKindPropertiesChange();
    });
}

void ServerPage::Fill(const sync::ServerSettings& c, const std::string& note) {
    filling_ = true;
    ui::SetLimitedText(*cxTextEditHost, c.Host, kHostLimit, note);
    ui::SetLimitedText(*cxTextEditUsername, c.Username, sync::kMaxLoginTextLength, note);
    // A stored password longer than the field allows is kept whole; a new one is typed within it.
    cxTextEditPassword->SetStoredPassword(c.Password);
    // A protocol number outside 0 to 2 is clamped to the nearest item, so 5 selects JSON-RPC and
    // -1 selects RPCP.
    cxComboBoxProtocolKind->setCurrentIndex(std::clamp(static_cast<int>(c.Protocol), 0, 2));
    cxCheckBoxUseEncryption->setChecked(c.UseEncryption);
    cxCheckBoxUseCompression->setChecked(c.UseCompression);
    // Values outside a spin box's range arrive clamped; for example, a stored port of 70000 shows
    // as 65535.
    cxSpinEditPort->setValue(c.Port);
    cxSpinEditConnectTimeout->setValue(c.ConnectTimeout);
    cxSpinEditReadTimeout->setValue(c.ReadTimeout);
    cxSpinEditPoolSize->setValue(c.PoolSize);
    filling_ = false;
}

void ServerPage::Collect(sync::ServerSettings& c) const {
    // Host and username are taken as typed, with no trimming; toStdString converts the text to
    // UTF-8.
    c.Host = cxTextEditHost->text().toStdString();
    c.Username = cxTextEditUsername->text().toStdString();
    c.Password = cxTextEditPassword->Password();
    // RpcFormatFromNumber turns the combo index back into a protocol value, pairing with Fill's
    // cast.
    c.Protocol = rpc::RpcFormatFromNumber(cxComboBoxProtocolKind->currentIndex());
    c.Port = cxSpinEditPort->value();
    c.ConnectTimeout = cxSpinEditConnectTimeout->value();
    c.ReadTimeout = cxSpinEditReadTimeout->value();
    c.PoolSize = cxSpinEditPoolSize->value();
    c.UseEncryption = cxCheckBoxUseEncryption->isChecked();
    c.UseCompression = cxCheckBoxUseCompression->isChecked();
}

void ServerPage::cxComboBoxProtocolKindPropertiesChange() {
    // The encryption box is read as it stands at the protocol change; toggling it later does not
    // move the port. For example, JSON-RPC with encryption gives 443, and without it 80.
    if (cxComboBoxProtocolKind->currentIndex() == 0)
        cxSpinEditPort->setValue(kRpcpPort);
    else
        cxSpinEditPort->setValue(cxCheckBoxUseEncryption->isChecked() ? kHttpsPort : kHttpPort);
}

} // namespace adrelon::app
