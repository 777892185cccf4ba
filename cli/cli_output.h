#pragma once
// What adrelon-sync writes: messages on standard error (with the priority prefix journald
// reads when standard error is no terminal), the secrets of the settings kept out of every
// text, JSON text, and the progress of a run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace adrelon::cli {

// syslog priorities, as journald reads them from a "<N>" line prefix.
enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

class Log {
public:
    // Texts never to be written (the stored passwords); each is replaced by "***".
    static void AddSecret(std::string secret);
    // secret-free copy of text.
    static std::string Redact(std::string text);
    // One line on standard error: "<N>adrelon-sync: text" without a terminal, else
    // "adrelon-sync: text" (errors and warnings say so).
    static void Write(Priority priority, std::string_view text);
    static void Error(std::string_view text) { Write(Priority::Error, text); }
    static void Warning(std::string_view text) { Write(Priority::Warning, text); }
    static void Info(std::string_view text) { Write(Priority::Info, text); }

private:
    static std::vector<std::string>& Secrets();
};

// text as a JSON string literal, quotes included; invalid UTF-8 bytes become U+FFFD.
std::string JsonString(std::string_view text);

// The progress of a run: on a terminal one bar redrawn in place (step, records done of the
// block, rate, time left), otherwise a plain line per step and one every ten seconds.
class ProgressView {
public:
    using Clock = std::chrono::steady_clock;

    // terminal: draw a bar on out; otherwise plain lines through Log.
    ProgressView(std::FILE* out, bool terminal);

    // The step's caption and its records; called every poll. position < 0: no record yet.
    void Show(const std::string& caption, int32_t position, int32_t max, Clock::time_point now);
    // Removes the bar (before other output and at the end).
    void Clear();

    // "  64/128 records  12.5/s  00:00:05 left", the rate and time left once measurable.
    static std::string RecordText(int32_t done, int32_t max, double seconds);

private:
    std::FILE* out_;
    bool terminal_;
    std::string caption_;
    Clock::time_point stepStart_{};
    Clock::time_point lastLine_{};
    int32_t lastPosition_ = -1;
    bool drawn_ = false;
};

} // namespace adrelon::cli
