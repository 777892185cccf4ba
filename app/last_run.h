#pragma once
// What the last synchronisation run did, in the windows' words: when it ended, how, the
// contacts it created and updated, the records that failed for the first time or again, and
// which records wait for a retry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sync/run_summary.h"

namespace adrelon::app {

// The settings window's lines, in the current language: the end and the outcome, the counts
// (the failures new in the run), the records that failed again while waiting when there are
// any, and the retries when known. No run yet: one line saying so.
std::vector<std::string> LastRunLines(const std::optional<sync::RunSummary>& summary);

// A record waiting for a retry, as the settings window lists it.
struct WaitingRow {
    std::string Kind; // "Lieferant", "Kunde" in the current language
    int32_t Key = 0;
    std::string Message; // its last failure's message
};

// The records waiting for a retry after the run, suppliers first, each kind by key; empty when
// there was no run or its waiting records are not known.
std::vector<WaitingRow> LastRunWaitingRows(const std::optional<sync::RunSummary>& summary);

// The status popup's line: "Letzter Abgleich 13.12.2026 09:12:05: 3 neu, 5 aktualisiert,
// 1 fehlgeschlagen." followed by " 4 weiterhin fehlgeschlagen." when records failed again while
// waiting, and " 2 warten auf Wiederholung." when known; a failed or cancelled run says so
// before the counts.
std::string LastRunText(const sync::RunSummary& summary);

} // namespace adrelon::app
