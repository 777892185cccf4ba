#pragma once
// The texts of the countdown to the next run.

#include <string>

#include "common/vyn_datetime.h"

namespace adrelon::app {

// "Noch 1 Sekunde" for 1 second left; "Noch %d Minuten" above 120 seconds (from 120 on when
// minutesFrom120 is set) with the minutes rounded half to even (150 s: 2, 210 s: 4);
// "Noch %d Sekunden" otherwise.
std::string CountdownText(int secondsLeft, bool minutesFrom120 = false);

// "Nächster Abgleich: %s Uhr." with now plus secondsLeft in the current short date and long
// time format.
std::string NextRunText(vyn::TDateTime now, int secondsLeft);

} // namespace adrelon::app
