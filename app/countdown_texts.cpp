#include "app/countdown_texts.h"

#include "app/program_texts.h"
#include "common/vyn_format.h"
#include "ui/text_format.h"

namespace adrelon::app {

std::string CountdownText(int secondsLeft, bool minutesFrom120) {
    if (secondsLeft == 1) return Tr(kOneSecondLeft);
    if (secondsLeft > 120 || (minutesFrom120 && secondsLeft == 120)) {
        int minutes = secondsLeft / 60;
        const int rest = secondsLeft % 60;
        if (rest > 30 || (rest == 30 && minutes % 2 == 1)) ++minutes; // half to even
        return adrelon::ui::FormatText(Tr(kMinutesLeft), {std::to_string(minutes)});
    }
    return adrelon::ui::FormatText(Tr(kSecondsLeft), {std::to_string(secondsLeft)});
}

std::string NextRunText(vyn::TDateTime now, int secondsLeft) {
    const vyn::TDateTime next = now + static_cast<double>(secondsLeft) / 86400.0;
    return adrelon::ui::FormatText(Tr(kNextUpdate), {vyn::FormatLocalDateTime(next, true)});
}

} // namespace adrelon::app
