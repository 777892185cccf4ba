/*
 * Builds the error message dialog from the translated texts and keeps at most one open per
 * handler. Show asks for fresh texts each time and parents the dialog to the active window. The
 * QPointer clears itself when the finished dialog deletes itself.
 */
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

// Once the finished dialog has deleted itself, data() is null, and deleting null does nothing.
UnexpectedErrorHandler::~UnexpectedErrorHandler() { delete dialog_.data(); }

void UnexpectedErrorHandler::Show(const std::string& message) {
    if (dialog_) return;
    ++shown_;
    dialog_ = new ErrorDialog(texts_(), message, QApplication::activeWindow());
    QObject::connect(dialog_, &TVynMessageDlg::finished, dialog_, &QObject::deleteLater);
    dialog_->Open();
}

} // namespace adrelon::ui
