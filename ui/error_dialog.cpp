#include "ui/error_dialog.h"

#include <QApplication>

namespace adrelon::ui {

ErrorDialog::ErrorDialog(const ErrorDialogTexts& texts, const std::string& message, QWidget* parent)
    : TVynMessageDlg(parent) {
    setObjectName("ErrorDialog");
    SetKind(MessageKind::Error);
    SetTitle(texts.Title);
    SetMessage(texts.Text);
    SetDetails(message);
    SetDetailsCaption(texts.Details);
    AddButton(ModalResult::Ok, {}, true);
}

UnexpectedErrorHandler::UnexpectedErrorHandler(std::function<ErrorDialogTexts()> texts) : texts_(std::move(texts)) {}

void UnexpectedErrorHandler::Show(const std::string& message) {
    if (showing_) return;
    showing_ = true;
    ++shown_;
    ErrorDialog dialog(texts_(), message, QApplication::activeWindow());
    dialog.Execute();
    showing_ = false;
}

} // namespace adrelon::ui
