/*
 * Scans text with the 1-based gbk::find for each left marker and the next right marker after it.
 * Each piece found is wrapped and collected, and pending window events run after each pair.
 */
#include "service/extract_all_between.h"

#include "platform/system/event_pump.h"

int extract_all_between(const Text& text, const Text& left, const Text& right, std::vector<Text>& out,
                        const ExtractOptions& options) {
    out.clear();
    if (left.empty() || right.empty()) return 0;
    const bool ignore_case = !options.case_sensitive;
    std::size_t s = options.start_position;
    while (true) {
        const std::size_t l = gbk::find(text, left, static_cast<std::ptrdiff_t>(s), ignore_case);
        if (l == 0) break;
        // For text a[xy]b with markers [ and ]: l is 2, after_left is 3, r is 5, and substr(2, 2)
        // gives xy.
        const std::size_t after_left = l + left.size();
        const std::size_t r = gbk::find(text, right, static_cast<std::ptrdiff_t>(after_left), ignore_case);
        if (r == 0) break;
        Text piece = gbk::trim_blanks(text.substr(after_left - 1, r - after_left));
        piece = options.prefix + piece + options.suffix;
        if (!piece.empty()) {
            if (options.include_left) piece = left + piece;
            if (options.include_right) piece += right;
            // Length is measured after the markers are added; a piece not shorter than max_length
            // is dropped but still advances the scan.
            if (options.max_length == 0 || piece.size() < options.max_length) out.push_back(piece);
            // The next left marker is sought from the right marker's position onward.
            s = r;
        } else {
            s = after_left;
        }
        for (int i = 0; i < 3; ++i) platform::process_pending_events();
    }
    return static_cast<int>(out.size());
}
