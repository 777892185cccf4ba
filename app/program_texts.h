#pragma once
// The program's texts that code shows (section "Strings" of a language file): each key with
// its German default. Window texts are translated through their widgets instead.

#include <string>
#include <string_view>
#include <vector>

namespace adrelon::app {

struct TextKey {
    std::string_view Key;
    std::string_view Default;
    // A key earlier language files used for the same text; read when Key has no text.
    std::string_view FormerKey = {};
};

// A caption of a window's part that code builds (section "ClassProperties", like the
// widgets' own keys), with its German default and its former key in section "Strings".
struct CaptionKey {
    std::string_view Key;
    std::string_view Default;
    std::string_view FormerKey;
};

// Scheduler and run.
inline constexpr TextKey kInitializing{"TVynMain.Initializing", "Initialisiere..."};
inline constexpr TextKey kInactive{"TVynMain.Inactive", "Adrelon ist inaktiv."};
inline constexpr TextKey kNextUpdate{"TVynMain.NextUpdate", "Nächster Abgleich: %s Uhr."};
inline constexpr TextKey kOneSecondLeft{"TVynMain.OneSecondLeft", "Noch 1 Sekunde"};
inline constexpr TextKey kSecondsLeft{"TVynMain.SecondsLeft", "Noch %d Sekunden"};
inline constexpr TextKey kMinutesLeft{"TVynMain.MinutesLeft", "Noch %d Minuten"};
inline constexpr TextKey kUpdateUserInfo{"TVynMain.UpdateUserInfo", "Benutzerinformationen aktualisieren..."};
inline constexpr TextKey kCreateUserFields{"TVynMain.CreateUserFields", "Benutzerdefinierte Felder aktualisieren..."};
inline constexpr TextKey kSyncSuppliers{"TVynMain.SyncSuppliers", "Lieferanten synchronisieren..."};
inline constexpr TextKey kSyncCustomers{"TVynMain.SyncCustomers", "Kunden synchronisieren..."};
inline constexpr TextKey kNothingToDo{"TVynMain.NothingToDo", "Nichts zu tun."};
inline constexpr TextKey kSyncBusy{"TVynMain.SyncBusy",
                                   "Eine andere Synchronisation mit diesen Einstellungen läuft gerade (Prozess %s)."};
inline constexpr TextKey kSynchronizeErrorText{"TVynMain.SynchronizeErrorText", "Es ist ein Fehler aufgetreten:"};
inline constexpr TextKey kContactNoName{"TVynMain.ContactNoName", "Kontakt ohne Namen"};
inline constexpr TextKey kContactImportRemark{"TVynMain.ContactImportRemark",
                                              "Dieser Kontakt wurde aus der JTL Wawi importiert."};
// Notes of a run about single records ("%s": the kind's name, "%d": the key or item ID).
inline constexpr TextKey kCustomerName{"TVynMain.CustomerName", "Kunde"};
inline constexpr TextKey kSupplierName{"TVynMain.SupplierName", "Lieferant"};
inline constexpr TextKey kLostNewAnswer{
    "TVynMain.LostNewAnswer",
    "%s %d ist jetzt möglicherweise doppelt auf dem Server: die Antwort auf das Anlegen ging verloren."};
inline constexpr TextKey kInterruptedNew{"TVynMain.InterruptedNew",
                                         "%s %d ist jetzt möglicherweise doppelt auf dem Server: ein früherer Abgleich "
                                         "endete, während der Kontakt angelegt wurde."};
inline constexpr TextKey kStillLocked{
    "TVynMain.StillLocked", "Element %d ist noch von einem früheren Abgleich gesperrt, der nicht regulär endete."};
inline constexpr TextKey kNoLongerInErp{
    "TVynMain.NoLongerInErp", "%s %d ist nicht mehr in der Warenwirtschaft vorhanden und wird nicht erneut versucht."};
// The third "%s": the fields, as "Properties.Contact.Lastname, Subject".
inline constexpr TextKey kTextLost{"TVynMain.TextLost",
                                   "%s %d wurde gespeichert, aber RPCP überträgt nur Windows-1252: Zeichen außerhalb "
                                   "davon kamen als \"?\" an in %s."};
// The unexpected-error dialog.
inline constexpr TextKey kExceptionTitle{"TVynMain.ExceptionTitle", "Unerwarteter Fehler aufgetreten"};
inline constexpr TextKey kExceptionText{"TVynMain.ExceptionText",
                                        "Bei der Durchführung der gewünschten Aktion ist ein Fehler aufgetreten."};
inline constexpr TextKey kShowException{"TVynMain.ShowException", "Original Fehlermeldung anzeigen"};
// The tray menu and the about box.
inline constexpr CaptionKey kLanguageMenu{"TVynMain.dxBSILanguage.Caption", "Sprache", "TVynMain.LanguageMenu"};
inline constexpr CaptionKey kThemeMenu{"TVynMain.dxBSITheme.Caption", "Design", "TVynMain.ThemeMenu"};
inline constexpr TextKey kNoSkin{"TVynMain.NoSkin", "Kein Theme"};
inline constexpr TextKey kNoLanguages{"TVynMain.NoLanguages", "Keine Sprachdateien gefunden"};
inline constexpr TextKey kInfoCaption{"TVynMain.InfoCaption", "Info"};
inline constexpr TextKey kInfoVersion{"TVynMain.InfoVersion", "Version %s"};
inline constexpr TextKey kInfoRights{"TVynMain.InfoRights", "© %s KALMIRODE. Alle Rechte vorbehalten."};
// The status popup's line about the last run.
inline constexpr TextKey kStatusLastRun{"TVynStatus.LastRun", "Letzter Abgleich %s:"};
inline constexpr TextKey kStatusLastRunCounts{"TVynStatus.LastRunCounts",
                                              "%s neu, %s aktualisiert, %s fehlgeschlagen."};
inline constexpr TextKey kStatusLastRunFailed{"TVynStatus.LastRunFailed", "mit Fehler abgebrochen,"};
inline constexpr TextKey kStatusLastRunCancelled{"TVynStatus.LastRunCancelled", "unterbrochen,"};
inline constexpr TextKey kStatusStillFailing{"TVynStatus.StillFailing", "%s weiterhin fehlgeschlagen."};
inline constexpr TextKey kStatusTextLost{"TVynStatus.TextLost", "%s mit Zeichen, die RPCP nicht überträgt."};
inline constexpr TextKey kStatusRetryWaiting{"TVynStatus.RetryWaiting", "%s warten auf Wiederholung."};
inline constexpr TextKey kNoRunYet{"TVynStatus.NoRunYet", "Seit dem Start noch kein Abgleich."};
inline constexpr TextKey kCloseMessage{"TVynStatus.CloseMessage", "Schließen"};
inline constexpr TextKey kMenuButton{"TVynStatus.MenuButton", "Menü"};

// Every key above, for checking that a language file translates them all.
const std::vector<TextKey>& ProgramTexts();
const std::vector<CaptionKey>& ProgramCaptions();

// The text of key in the current language (of its former key when a file has only that).
std::string Tr(const TextKey& key);
std::string Tr(const CaptionKey& key);

} // namespace adrelon::app
