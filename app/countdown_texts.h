#pragma once
// The texts of the status popup's progress bar: the countdown to the next run and the
// progress of a run.

#include <string>

#include "common/datetime.h"
#include "common/vyn_simplethread.h"

namespace adrelon::app {

// "Noch 1 Sekunde" for 1 second left; "Noch %d Minuten" above 120 seconds (from 120 on when
// minutesFrom120 is set) with the minutes rounded half to even (150 s: 2, 210 s: 4);
// "Noch %d Sekunden" otherwise.
std::string CountdownText(int secondsLeft, bool minutesFrom120 = false);

// "Nächster Abgleich: %s Uhr." with now plus secondsLeft in the current short date and long
// time format.
std::string NextRunText(common::TDateTime now, int secondsLeft);

// The progress of a run: the percentage of Position in Max ("0%" for a Max of 0 or less);
// for transfers of 0x40000 bytes or more with both time stamps set and apart, also the rate
// and the remaining time: "50% (64,0 KB/s 00:00:02 ETA)".
std::string ProgressText(const common::TVynSimpleThreadProgress& progress);

} // namespace adrelon::app
