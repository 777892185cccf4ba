#pragma once
// The page "KALMIRODE Verbindung" of the settings window: the groupware server (host,
// protocol, port, timeouts, pool size, encryption, compression, login) and its connection
// test. Choosing a protocol sets the port that goes with it.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "sync/settings.h"
#include "ui/text_edits.h"

namespace adrelon::app {

class ServerPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRpcpPort = 9000;
    static constexpr int kHttpsPort = 443;
    static constexpr int kHttpPort = 80;
    static constexpr int kHostLimit = 32767;
    // Under the protocol choice: what each protocol carries of the text.
    static constexpr const char* kProtocolNote =
        "RPCP überträgt nur westeuropäische Zeichen (Windows-1252), andere kommen als \"?\" an. XML-RPC und "
        "JSON-RPC übertragen jedes Zeichen.";

    explicit ServerPage(QWidget* parent = nullptr);

    // The "Connection" settings into the controls (no port rule fires); note tells about a
    // value too long for its field.
    void Fill(const sync::ServerSettings& server, const std::string& note);
    // The controls' values into server (the keys the page does not show stay as they are).
    void Collect(sync::ServerSettings& server) const;

    // The port rule of a protocol change: RPCP 9000, the others 443 with encryption, else 80.
    void cxComboBoxProtocolKindPropertiesChange();

    QLineEdit* cxTextEditHost = nullptr;
    QComboBox* cxComboBoxProtocolKind = nullptr;
    QLabel* cxLabelProtocolNote = nullptr;
    QSpinBox* cxSpinEditPort = nullptr;
    QSpinBox* cxSpinEditConnectTimeout = nullptr;
    QSpinBox* cxSpinEditReadTimeout = nullptr;
    QSpinBox* cxSpinEditPoolSize = nullptr;
    QCheckBox* cxCheckBoxUseEncryption = nullptr;
    QCheckBox* cxCheckBoxUseCompression = nullptr;
    QLineEdit* cxTextEditUsername = nullptr;
    ui::PasswordEdit* cxTextEditPassword = nullptr;
    QPushButton* cxButtonTestConnection = nullptr;

private:
    bool filling_ = false;
};

} // namespace adrelon::app
