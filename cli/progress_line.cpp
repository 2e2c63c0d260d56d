/*
 * Builds the per-file progress lines of downloads and draws them. progress_text joins a snapshot's
 * name to a fixed-width tail of size, done, speed, percent and time left, cutting the name to the
 * terminal width and counting wide East Asian characters as two columns. On a terminal,
 * ProgressBoard remembers in drawn_ how many running lines it printed last, moves the cursor up
 * over them and clears to the end before each redraw. finish clears them the same way and prints a
 * line that stays, so finished lines pile up above the running block. Off a terminal, update
 * prints at most once per interval, while finish always prints.
 */
#include "cli/progress_line.h"

#include "cli/terminal_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The code point of the UTF-8 sequence at `i`, and its length; a stray byte counts as one.
char32_t decode(const std::string& s, std::size_t i, std::size_t& length) {
    // The lead byte alone picks the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4.
    // A continuation byte or any other byte counts as 1, and the following bytes are not checked.
    const auto b = static_cast<unsigned char>(s[i]);
    length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short at the end of the string falls back to one byte, so reading never goes
    // past the end.
    if (i + length > s.size()) length = 1;
    if (length == 1) return b;
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
    char32_t c = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

// Fixed code-point ranges count as two columns. Every other code point, including stray bytes and
// combining marks, counts as one.
bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// `name` cut to at most `columns` columns, with "…" at the cut.
std::string fit(const std::string& name, std::size_t columns) {
    // A name that already fits is returned unchanged.
    if (display_width(name) <= columns) return name;
    if (columns == 0) return {};
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0, n = 0; i < name.size(); i += n) {
        const char32_t c = decode(name, i, n);
        const std::size_t w = is_wide(c) ? 2 : 1;
        // One column is held back for the ellipsis. For example, "abcdefg" at 5 columns gives
        // "abcd…". Three wide characters at 4 columns give one of them and "…", because a second
        // would need 2+2+1 = 5.
        if (used + w + 1 > columns) break;
        out.append(name, i, n);
        used += w;
    }
    return out + "\xE2\x80\xA6";
}

}  // namespace

std::string human_size(std::int64_t bytes) {
    char text[32];
    const double b = static_cast<double>(bytes);
    // For example, 300 gives "300B", 1536 gives "1.5KB" and 3145728 gives "3.00MB".
    if (bytes < 1024) std::snprintf(text, sizeof text, "%lldB", static_cast<long long>(bytes));
    else if (bytes < (1 << 20)) std::snprintf(text, sizeof text, "%.1fKB", b / 1024);
    else if (bytes < (1LL << 30)) std::snprintf(text, sizeof text, "%.2fMB", b / (1 << 20));
    else std::snprintf(text, sizeof text, "%.2fGB", b / (1LL << 30));
    return text;
}

std::size_t display_width(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0, n = 0; i < utf8.size(); i += n) width += is_wide(decode(utf8, i, n)) ? 2 : 1;
    return width;
}

std::string format_time_left(std::int64_t remaining_bytes, std::int32_t speed) {
    if (speed <= 0 || remaining_bytes < 0) return "--:--";
    // Rounds up: 1000 bytes left at 300 B/s gives 4 seconds, shown as "00:04". From 100 hours on,
    // "--:--" is shown instead.
    const std::int64_t seconds = (remaining_bytes + speed - 1) / speed;
    if (seconds >= 100 * 3600) return "--:--";
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

std::string progress_text(const ProgressSnapshot& s, std::size_t width) {
    // While the total is unknown (0), the line shows 0.0% and "--:--".
    const double percent = s.total > 0 ? 100.0 * static_cast<double>(s.done) / static_cast<double>(s.total) : 0.0;
    const std::string left = s.total > 0 ? format_time_left(s.total - s.done, s.speed) : "--:--";
    char tail[128];
    std::snprintf(tail, sizeof tail, "  %9s  %9s  %10s  %5.1f%%  %8s", human_size(s.total).c_str(),
                  human_size(s.done).c_str(), (human_size(s.speed) + "/s").c_str(), percent, left.c_str());
    const std::size_t tail_width = std::char_traits<char>::length(tail);
    const std::string shown = terminal_text(s.name);  // a drive name: never raw on the terminal
    // The name gets what the tail leaves, but never fewer than 8 columns. The tail is about 52
    // ASCII columns, so a width of 79 leaves 27 for the name.
    const std::string name = width == 0 ? shown : fit(shown, width > tail_width + 8 ? width - tail_width : 8);
    return name + tail;
}

ProgressBoard::ProgressBoard(std::FILE* out, bool terminal, std::chrono::milliseconds plain_interval)
    : out_(out), terminal_(terminal), interval_(plain_interval) {}

bool ProgressBoard::is_terminal(std::FILE* out) { return isatty(fileno(out)) == 1; }

std::size_t ProgressBoard::width() const {
    winsize size{};
    // One column less than the reported width. When the size cannot be read, or the width is 1 or
    // less, 79 is used.
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1u;
    return 79;
}

void ProgressBoard::erase_drawn() {
    // Up to the first running line, then clear from there to the end of the screen.
    if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA", drawn_);
    std::fprintf(out_, "\r\x1b[J");
    drawn_ = 0;
}

void ProgressBoard::update(const std::vector<ProgressSnapshot>& running) {
    if (terminal_) {
        erase_drawn();
        for (const ProgressSnapshot& s : running) std::fprintf(out_, "%s\n", progress_text(s, width()).c_str());
        // Records exactly the lines just printed, so the next erase moves up by that many.
        drawn_ = running.size();
    } else {
        const auto now = std::chrono::steady_clock::now();
        // The first non-empty update always prints. An empty list leaves printed_once_ false, so
        // it does not hold back the next update.
        if (printed_once_ && now - last_ < interval_) return;
        for (const ProgressSnapshot& s : running) std::fprintf(out_, "%s\n", progress_text(s).c_str());
        printed_once_ = !running.empty() || printed_once_;
        last_ = now;
    }
    std::fflush(out_);
}

void ProgressBoard::finish(const ProgressSnapshot& s, const std::string& outcome) {
    if (terminal_) {
        erase_drawn();
        // Room for the outcome and two spaces. If the outcome takes the whole width, room is 0,
        // which leaves the name uncut.
        const std::size_t room = width() > outcome.size() + 2 ? width() - outcome.size() - 2 : 0;
        std::fprintf(out_, "%s  %s\n", progress_text(s, room).c_str(), outcome.c_str());
        // The running lines come back at the next update.
    } else {
        // Not throttled: every file's final line reaches a file or a pipe.
        std::fprintf(out_, "%s  %s\n", progress_text(s).c_str(), outcome.c_str());
    }
    std::fflush(out_);
}
