#include "ui/error_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace adrelon::ui {

ErrorDialog::ErrorDialog(const ErrorDialogTexts& texts, const std::string& message, QWidget* parent) : QDialog(parent) {
    setObjectName("ErrorDialog");
    setWindowTitle(QString::fromStdString(texts.Title));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromStdString(texts.Title), this);
    heading->setObjectName("Heading");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* text = new QLabel(QString::fromStdString(texts.Text), this);
    text->setObjectName("Text");
    text->setWordWrap(true);
    auto* toggle = new QToolButton(this);
    toggle->setObjectName("ShowDetails");
    toggle->setText(QString::fromStdString(texts.Details));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    auto* details = new QPlainTextEdit(QString::fromStdString(message), this);
    details->setObjectName("Details");
    details->setReadOnly(true);
    details->setVisible(false);
    connect(toggle, &QToolButton::toggled, this, [toggle, details](bool on) {
        details->setVisible(on);
        toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(toggle);
    layout->addWidget(details);
    layout->addWidget(buttons);
}

UnexpectedErrorHandler::UnexpectedErrorHandler(std::function<ErrorDialogTexts()> texts) : texts_(std::move(texts)) {}

void UnexpectedErrorHandler::Show(const std::string& message) {
    if (showing_) return;
    showing_ = true;
    ++shown_;
    ErrorDialog dialog(texts_(), message, QApplication::activeWindow());
    dialog.exec();
    showing_ = false;
}

} // namespace adrelon::ui
