/*
 * Handles everything adrelon-sync writes as text. Log puts prefixed, redacted lines on standard
 * error. JsonString escapes text for JSON and passes valid UTF-8 through. ProgressView draws the
 * progress of a run. Passwords added with AddSecret go into one process-wide list, and Redact
 * replaces them in every message. Write and the JSON and summary code in this program all go
 * through Redact. ProgressView draws in place on a terminal. Otherwise it sends plain lines
 * through Log, so those lines are redacted and get the journald priority prefix.
 */
#include "cli/cli_output.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "common/format.h"

namespace adrelon::cli {

std::vector<std::string>& Log::Secrets() {
    // A function-local static gives one shared list without relying on the order in which static
    // objects are initialised. It has no lock, so secrets are meant to be added before threads
    // write to the log.
    static std::vector<std::string> secrets;
    return secrets;
}

void Log::AddSecret(std::string secret) {
    // The service adds the passwords again before every run: keep each once.
    std::vector<std::string>& secrets = Secrets();
    // Empty secrets are dropped, since an empty string would match at every position.
    if (!secret.empty() && std::find(secrets.begin(), secrets.end(), secret) == secrets.end())
        secrets.push_back(std::move(secret));
}

std::string Log::Redact(std::string text) {
    for (const std::string& secret : Secrets()) {
        // The search resumes just past the inserted "***". The replacement is never scanned again,
        // and a secret that is itself found inside "***" cannot loop forever.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

void Log::Write(Priority priority, std::string_view text) {
    // Checked once per process. Without a terminal the line starts with "<N>", for example "<3>"
    // for an error, so journald takes the priority from it.
    static const bool terminal = ::isatty(STDERR_FILENO) != 0;
    std::string line;
    if (!terminal) line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    line += "adrelon-sync: ";
    if (priority == Priority::Error) line += "error: ";
    if (priority == Priority::Warning) line += "warning: ";
    line += Redact(std::string(text));
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when invalid.
size_t Utf8Length(std::string_view s, size_t i) {
    // Standard UTF-8 decoding. The lead byte fixes the length, and the bits left after removing
    // the length marker start the code point.
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t min = 0;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0)
        n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
        n = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
        n = 4, min = 0x10000;
    else
        return 0;
    if (i + n > s.size()) return 0;
    // For n=2 the mask is 0x1F. The bytes C3 A9 give 0x03, then (0x03<<6)|0x29 = 0xE9, which is at
    // least 0x80, so the result is 2.
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and the
    // surrogate range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else if (c >= 0x80) {
            const size_t n = Utf8Length(text, i);
            // Each invalid byte gets its own U+FFFD, and the scan goes on with the very next byte.
            // One bad lead byte therefore does not swallow the valid text after it.
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out.append(text.substr(i, n));
            i += n;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

ProgressView::ProgressView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

std::string ProgressView::RecordText(int32_t done, int32_t max, double seconds) {
    std::string text = std::to_string(done) + "/" + std::to_string(max) + " records";
    // Rate and time left are shown only after half a second with some progress. Before that,
    // done/seconds would be zero or swing wildly.
    if (done > 0 && seconds > 0.5) {
        const double rate = done / seconds;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "  %.1f/s", rate);
        text += buffer;
        // With 64 of 128 done in 5.12 s, the rate is 12.5/s and 64/12.5 = 5.12 s are left, which
        // rounds to 5. The max() clamps a negative time left when done exceeds max.
        const double left = (max - done) / rate;
        text += "  " + common::FormatDuration(static_cast<uint32_t>(std::lround(std::max(left, 0.0)))) + " left";
    }
    return text;
}

void ProgressView::Show(const std::string& caption, int32_t position, int32_t max, Clock::time_point now) {
    if (caption.empty()) return;
    // The step is identified only by its caption text. A new caption restarts the clock used for
    // the rate, and resets the last position so the first poll of the step counts as a change.
    const bool newStep = caption != caption_;
    if (newStep) {
        caption_ = caption;
        stepStart_ = now;
        lastPosition_ = -1;
    }
    const int32_t done = position < 0 ? 0 : position;
    const double seconds = std::chrono::duration<double>(now - stepStart_).count();
    const bool records = position >= 0 && max > 0;
    if (!terminal_) {
        // A plain line is written for each new step, and otherwise at most once every ten seconds,
        // and only if the position moved. Polls that show no progress write nothing.
        if (newStep || (records && position != lastPosition_ && now - lastLine_ >= std::chrono::seconds(10))) {
            Log::Info(records ? caption + " " + RecordText(done, max, seconds) : caption);
            lastLine_ = now;
        }
        lastPosition_ = position;
        return;
    }
    // A carriage return plus the erase-line sequence redraws the bar over itself. No newline is
    // written, which is why Clear must run before any other output.
    std::string line = "\r\x1b[2K" + caption;
    if (records) {
        constexpr int kWidth = 30;
        // Widened to 64 bits because 30*done can overflow int32 for large counts. With 64 of 128
        // done, 15 cells are filled.
        const int filled = static_cast<int>(static_cast<int64_t>(kWidth) * done / max);
        line += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + RecordText(done, max, seconds);
    }
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
}

void ProgressView::Clear() {
    // Does nothing if no bar was drawn, so calling it in non-terminal mode or twice leaves the
    // output untouched.
    if (!drawn_) return;
    std::fputs("\r\x1b[2K", out_);
    std::fflush(out_);
    drawn_ = false;
}

} // namespace adrelon::cli
