#pragma once
// The dialog for errors nobody handled where they occurred: a heading, a text, the error's
// own message behind a toggle, and OK. One at a time: an error that comes again (from a
// timer, say) while the dialog is open shows no second dialog.

#include <QPointer>

#include <functional>
#include <string>

#include "ui/vyn_messagedlg.h"

namespace adrelon::ui {

// What the dialog says; the program passes the translated texts.
struct ErrorDialogTexts {
    std::string Title;   // "Unerwarteter Fehler aufgetreten"
    std::string Text;    // "Bei der Durchführung der gewünschten Aktion ist ein Fehler aufgetreten."
    std::string Details; // "Original Fehlermeldung anzeigen"
};

// A message dialog of kind error with the error's message as its details and one OK button;
// its window title is the program's, like every message dialog's.
class ErrorDialog : public TVynMessageDlg {
    Q_OBJECT

public:
    ErrorDialog(const ErrorDialogTexts& texts, const std::string& message, QWidget* parent = nullptr);
};

// Shows unhandled errors of the user interface thread.
class UnexpectedErrorHandler {
public:
    // texts: asked for each error, so that they follow the language.
    explicit UnexpectedErrorHandler(std::function<ErrorDialogTexts()> texts);
    // Closes a dialog still open.
    ~UnexpectedErrorHandler();
    UnexpectedErrorHandler(const UnexpectedErrorHandler&) = delete;
    UnexpectedErrorHandler& operator=(const UnexpectedErrorHandler&) = delete;

    // Opens the error's dialog, modal for the application, and returns at once; while a
    // dialog of this handler is open, another error is dropped (it was shown).
    void Show(const std::string& message);
    // Dialogs shown so far.
    int Shown() const { return shown_; }
    bool Showing() const { return !dialog_.isNull(); }

private:
    std::function<ErrorDialogTexts()> texts_;
    QPointer<ErrorDialog> dialog_;
    int shown_ = 0;
};

} // namespace adrelon::ui
