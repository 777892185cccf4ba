#pragma once
// The page "JTL MS-SQL Verbindung" of the settings window: the ERP's SQL Server (host, port,
// database, user, password) and its connection test.

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "sync/erp/erp_settings.h"
#include "ui/text_edits.h"

namespace adrelon::app {

class ErpPage : public QWidget {
    Q_OBJECT

public:
    // The limit of the text fields, which have none of their own.
    static constexpr int kTextLimit = 32767;

    explicit ErpPage(QWidget* parent = nullptr);

    // The "Database" settings into the controls; note tells about a value too long for its field.
    void Fill(const erp::ErpConnectionSettings& database, const std::string& note);
    // The controls' values into database (the keys the page does not show stay as they are).
    void Collect(erp::ErpConnectionSettings& database) const;

    QLineEdit* cxTextEditJTLHost = nullptr;
    QSpinBox* cxSpinEditJTLPort = nullptr;
    QLineEdit* cxTextEditJTLDatabase = nullptr;
    QLineEdit* cxTextEditJTLUsername = nullptr;
    ui::PasswordEdit* cxTextEditJTLPassword = nullptr;
    QPushButton* cxButtonJTLLoginCheckConnection = nullptr;
};

} // namespace adrelon::app
