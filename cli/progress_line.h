#pragma once
// One progress line per file: on a terminal the lines of the running files are redrawn in
// place below the finished ones; when the output is a file or a pipe, plain lines now and
// then, and always each file's last line with its outcome.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ProgressSnapshot {
    std::string name;        // UTF-8
    std::int64_t total = 0;  // bytes; 0 while unknown
    std::int64_t done = 0;
    std::int32_t speed = 0;  // bytes per second
};

// "1:02:03", "02:03", or "--:--" when no time can be told.
std::string format_time_left(std::int64_t remaining_bytes, std::int32_t speed);

// "NAME  SIZE  DONE  SPEED  PCT%  LEFT" with the name cut (at a character) so the whole
// line fits in `width` columns; width 0 leaves it whole.
std::string progress_text(const ProgressSnapshot& s, std::size_t width = 0);

// "300B", "4.0KB", "2.00MB", "1.50GB".
std::string human_size(std::int64_t bytes);

// Columns a UTF-8 text takes on a terminal: East Asian wide characters take two.
std::size_t display_width(const std::string& utf8);

class ProgressBoard {
public:
    // `terminal`: redraw in place; else print plain lines at most every `plain_interval`.
    ProgressBoard(std::FILE* out, bool terminal, std::chrono::milliseconds plain_interval = std::chrono::seconds(2));
    static bool is_terminal(std::FILE* out);

    // The lines of the files that are running now.
    void update(const std::vector<ProgressSnapshot>& running);
    // A file's last line with its outcome ("done", "paused", "failed: ..."), kept above the others.
    void finish(const ProgressSnapshot& s, const std::string& outcome);

private:
    void erase_drawn();
    std::size_t width() const;

    std::FILE* out_;
    bool terminal_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    bool printed_once_ = false;
    std::size_t drawn_ = 0;  // lines of running files on the terminal now
};
