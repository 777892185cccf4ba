/*
 * Builds the status popup's countdown, next-run and progress strings by filling translated
 * templates with FormatText.
 */
#include "app/countdown_texts.h"

#include <algorithm>
#include <cmath>

#include "app/program_texts.h"
#include "common/format.h"
#include "common/text_format.h"

namespace adrelon::app {

std::string CountdownText(int secondsLeft, bool minutesFrom120) {
    if (secondsLeft == 1) return Tr(kOneSecondLeft);
    // Other examples: 170 s is 2 minutes with 50 left over, which rounds up to 3; 120 s with
    // minutesFrom120 gives exactly 2; 119 s always stays in seconds.
    if (secondsLeft > 120 || (minutesFrom120 && secondsLeft == 120)) {
        int minutes = secondsLeft / 60;
        const int rest = secondsLeft % 60;
        if (rest > 30 || (rest == 30 && minutes % 2 == 1)) ++minutes; // half to even
        return common::FormatText(Tr(kMinutesLeft), {std::to_string(minutes)});
    }
    return common::FormatText(Tr(kSecondsLeft), {std::to_string(secondsLeft)});
}

std::string NextRunText(common::TDateTime now, int secondsLeft) {
    // The seconds are turned into days (86400 per day) before being added to now, the unit in
    // which TDateTime is added to.
    const common::TDateTime next = now + static_cast<double>(secondsLeft) / 86400.0;
    return common::FormatText(Tr(kNextUpdate), {common::FormatLocalDateTime(next, true)});
}

std::string ProgressText(const common::TVynSimpleThreadProgress& p) {
    // From this many bytes on, the text tells the rate and the remaining time.
    constexpr int32_t kSpeedShownFrom = 0x40000;
    // Example: Position 1 of Max 3 gives 33.3, which lround makes "33%".
    std::string text = p.Max <= 0 ? std::string("0%")
                                  : std::to_string(std::lround(static_cast<double>(p.Position) / p.Max * 100.0)) + "%";
    // The tick stamps must be set and apart, so the elapsed time can be nonzero.
    if (p.Max >= kSpeedShownFrom && p.Position > 0 && p.StartTicks > 0 && p.CurrentTicks > 0 &&
        p.StartTicks != p.CurrentTicks) {
        const double elapsed = common::GetElapsedSeconds(p.StartTicks, p.CurrentTicks);
        int64_t rate = 0;
        uint32_t remaining = 0;
        if (elapsed > 0) {
            rate = std::llround(p.Position / elapsed);
            // Remaining time is Max·elapsed/Position minus elapsed: 512 KB of 1024 KB after 4 s
            // leaves 4 s; clamped at 0 when Position exceeds Max.
            remaining = static_cast<uint32_t>(
                std::max<long long>(0, std::llround(static_cast<double>(p.Max) * elapsed / p.Position - elapsed)));
        }
        text += " (" + common::FormatByteSize(rate) + "/s " + common::FormatDuration(remaining) + " ETA)";
    }
    return text;
}

} // namespace adrelon::app
