// Shows the unexpected-error dialog with its details open, for a screenshot: the language
// file given (none: the built-in German), closed after the given milliseconds (default 4000).

#include <QApplication>
#include <QTimer>

#include <string>

#include "ui/error_dialog.h"
#include "ui/vyn_lang.h"

// Opens the unexpected-error dialog expanded, with a long message holding markup, a path without
// blanks and a long unbroken token, for a screenshot, and quits after a delay.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Adrelon");
    adrelon::ui::TVynLang lang;
    // An empty first argument counts as none, so the built-in German texts stay.
    if (argc > 1 && *argv[1]) lang.LoadFromFile(argv[1]);
    // Registered so Translate reads from it; unregistered before exit.
    adrelon::ui::TVynLang::SetInstance(&lang);
    using adrelon::ui::Translate;
    const adrelon::ui::ErrorDialogTexts texts{
        Translate("TVynMain.ExceptionTitle", "Unerwarteter Fehler aufgetreten"),
        Translate("TVynMain.ExceptionText", "Bei der Durchführung der gewünschten Aktion ist ein Fehler aufgetreten."),
        Translate("TVynMain.ShowException", "Original Fehlermeldung anzeigen")};
    adrelon::ui::ErrorDialog dialog(
        texts, "Die Verbindung zu \"gw.example.org:5000\" wurde verweigert (<b>ECONNREFUSED</b>). Prüfen Sie Server "
               "und Port in den Einstellungen.\n/var/lib/adrelon/a/very/long/path/without/any/blanks/that/must/wrap/"
               "anywhere/CustomerSync.log\nSitzung: "
               "c2VydmVyLXNpZGUtc2Vzc2lvbi1rZXktdGhhdC1oYXMtbm8tYmxhbmtzLWF0LWFsbC1hbmQtbXVzdC1icmVhay1hbnl3aGVyZS0x"
               "MjM0NTY3ODkwYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo=");
    dialog.AddButton(adrelon::ui::ModalResult::Cancel);
    dialog.SetExpanded(true);
    // The second argument gives the delay in milliseconds; std::stoi throws on text that is not a
    // number.
    QTimer::singleShot(argc > 2 ? std::stoi(argv[2]) : 4000, &app, &QApplication::quit);
    dialog.show();
    const int code = app.exec();
    // Cleared before lang goes out of scope, so no instance points at a destroyed object.
    adrelon::ui::TVynLang::SetInstance(nullptr);
    return code;
}
