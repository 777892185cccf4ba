#pragma once
// What the last synchronisation run did, in the windows' words: when it ended, how, the
// contacts it created and updated, the records that failed, and how many records wait for
// a retry.

#include <optional>
#include <string>
#include <vector>

#include "sync/run_summary.h"

namespace adrelon::app {

// The settings window's lines, in the current language: the end and the outcome, the counts,
// and the retries when known. No run yet: one line saying so.
std::vector<std::string> LastRunLines(const std::optional<sync::RunSummary>& summary);

// The status popup's line: "Letzter Abgleich 13.12.2026 09:12:05: 3 neu, 5 aktualisiert,
// 1 fehlgeschlagen." followed by " 2 warten auf Wiederholung." when known; a failed or
// cancelled run says so before the counts.
std::string LastRunText(const sync::RunSummary& summary);

} // namespace adrelon::app
