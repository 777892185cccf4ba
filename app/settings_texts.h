#pragma once
// The texts the settings window's code shows (section "Strings"): the connection tests, the
// group tree, the last run and the notes on edit fields. Captions of controls are translated
// through the window's widgets instead.

#include <vector>

#include "app/program_texts.h"

namespace adrelon::app {

// The ERP database test.
inline constexpr TextKey kCheckDatabaseCaption{"TVynMain.CheckDatabaseCaption", "Verbindung testen"};
inline constexpr TextKey kCheckDatabaseStatus{"TVynMain.CheckDatabaseStatus",
                                              "Die Verbindung zum JTL MS-SQL Server wird hergestellt, bitte warten..."};
inline constexpr TextKey kCheckDatabaseOk{"TVynMain.CheckDatabaseOk",
                                          "Der Verbindungstest wurde erfolgreich durchgeführt."};
inline constexpr TextKey kCheckDatabaseError1{"TVynMain.CheckDatabaseError1",
                                              "Es konnte keine Verbindung zum JTL MS-SQL Server hergestellt werden!"};
inline constexpr TextKey kCheckDatabaseError2{"TVynMain.CheckDatabaseError2", "Fehlermeldung: %s"};
// The groupware server test; the status key carries two texts, before and after the client is lent.
inline constexpr TextKey kCheckConnectionCaption{"TVynMain.CheckConnectionCaption", "Verbindung testen"};
inline constexpr TextKey kCheckConnectionStatus{
    "TVynMain.CheckConnectionStatus", "Die Verbindung zum KALMIRODE Server wird hergestellt, bitte warten..."};
inline constexpr TextKey kCheckConnectionAction{"TVynMain.CheckConnectionAction", "Verbindung testen"};
inline constexpr TextKey kCheckConnectionChecking{
    "TVynMain.CheckConnectionStatus", "Die Verbindung zum KALMIRODE Server wird überprüft, bitte warten..."};
inline constexpr TextKey kCheckConnectionOk{"TVynMain.CheckConnectionOk",
                                            "Der Verbindungstest wurde erfolgreich durchgeführt."};
inline constexpr TextKey kCheckConnectionError1{"TVynMain.CheckConnectionError1",
                                                "Es konnte keine Verbindung zum KALMIRODE Server hergestellt werden!"};
inline constexpr TextKey kCheckConnectionError2{"TVynMain.CheckConnectionError2", "Fehlermeldung: %s"};
// The group tree.
inline constexpr TextKey kUpdateGroupsAction{"TVynMain.UpdateGroupsAction", "Gruppen aktualisieren"};
inline constexpr TextKey kUpdateGroupsStatus{"TVynMain.UpdateGroupsStatus",
                                             "Die Gruppen werden aktualisiert, bitte warten..."};
inline constexpr TextKey kUpdateGroupsCaption{"TVynMain.UpdateGroupsCaption", "Gruppen aktualisieren"};
inline constexpr TextKey kUpdateGroupsError1{"TVynMain.UpdateGroupsError1",
                                             "Fehler beim Aktualisieren der Gruppen aufgetreten!"};
inline constexpr TextKey kUpdateGroupsError2{"TVynMain.UpdateGroupsError2", "Fehlermeldung: %s"};
inline constexpr TextKey kAllGroups{"TVynMain.AllGroups", "Alle"};
// The questions before the reset and before closing with unsaved changes.
inline constexpr TextKey kResetQuestionTitle{"TVynMain.ResetQuestionTitle", "Synchronisation zurücksetzen?"};
inline constexpr TextKey kResetQuestion{
    "TVynMain.ResetQuestion",
    "Der nächste Abgleich legt jeden Kunden und jeden Lieferanten als neuen Kontakt auf dem Server an. Die "
    "Kontakte, die schon dort sind, bleiben erhalten: jeder Kontakt ist danach doppelt vorhanden. Trotzdem "
    "zurücksetzen?"};
inline constexpr TextKey kDiscardChangesTitle{"TVynMain.DiscardChangesTitle", "Änderungen verwerfen?"};
inline constexpr TextKey kDiscardChanges{
    "TVynMain.DiscardChanges",
    "Die Einstellungen wurden geändert, aber nicht gespeichert. Das Fenster schließen und die Änderungen verwerfen?"};
// The wait overlay's button.
inline constexpr TextKey kCancelJob{"TVynData.SimpleThreadCancelCaption", "&Abbrechen", "TVynSimpleThread.Cancel"};
// A stored value longer than its field allows.
inline constexpr TextKey kValueTooLong{
    "TVynMain.ValueTooLong", "Der gespeicherte Wert ist länger als %d Zeichen und bleibt ungekürzt erhalten."};
// The last run, on the page "Einstellungen".
inline constexpr TextKey kLastRunNone{"TVynMain.LastRunNone", "Seit dem Programmstart lief noch kein Abgleich."};
inline constexpr TextKey kLastRunEnded{"TVynMain.LastRunEnded", "Letzter Abgleich beendet: %s Uhr (%s)"};
inline constexpr TextKey kLastRunFinished{"TVynMain.LastRunFinished", "vollständig"};
inline constexpr TextKey kLastRunRecordsFailed{"TVynMain.LastRunRecordsFailed",
                                               "mit Fehlern bei einzelnen Datensätzen"};
inline constexpr TextKey kLastRunInterrupted{"TVynMain.LastRunInterrupted", "abgebrochen"};
inline constexpr TextKey kLastRunFailed{"TVynMain.LastRunFailed", "fehlgeschlagen"};
inline constexpr TextKey kLastRunCounts{"TVynMain.LastRunCounts", "Angelegt: %d, aktualisiert: %d, fehlgeschlagen: %d"};
inline constexpr TextKey kLastRunRetries{"TVynMain.LastRunRetries", "Warten auf eine Wiederholung: %d Datensätze"};
inline constexpr TextKey kLastRunStillFailing{"TVynMain.LastRunStillFailing",
                                              "Weiterhin fehlgeschlagen (warteten schon auf eine Wiederholung): %d"};
inline constexpr TextKey kLastRunTextLost{"TVynMain.LastRunTextLost",
                                          "Mit Zeichen gespeichert, die RPCP nicht überträgt (als \"?\"): %d"};
// The columns of the list of records waiting for a retry.
inline constexpr TextKey kLastRunWaitingKind{"TVynMain.LastRunWaitingKind", "Art"};
inline constexpr TextKey kLastRunWaitingKey{"TVynMain.LastRunWaitingKey", "Nummer"};
inline constexpr TextKey kLastRunWaitingMessage{"TVynMain.LastRunWaitingMessage", "Letzte Meldung"};

// Every key above, for checking that a language file translates them all.
const std::vector<TextKey>& SettingsTexts();

} // namespace adrelon::app
