/*
 * Builds the locating address for a drive path and fetches the answer with wininet_get_text. It
 * then pulls the download addresses out by scanning the text for url objects rather than parsing
 * it as JSON.
 */
#include "service/download_lines.h"

#include "ground/text.h"
#include "http/wininet_request.h"
#include "service/service_config.h"

namespace {

constexpr const char* kLocatePath =
    "/rest/2.0/pcs/file?method=locatedownload&app_id=508012&ver=2.0&dtype=0&esl=1&ehps=0&check_blue=1"
    "&clienttype=1&path=";

}  // namespace

Text locating_url(const ServiceConfig& config, const Text& entry_path) {
    // The path is encoded here by url_encode, so callers pass it decoded.
    return config.pcs_base + kLocatePath + url_encode(entry_path, true, true);
}

std::vector<Text> extract_download_urls(const Text& answer) {
    static const Text kOpen = "{\"url\":\"";
    std::vector<Text> urls;
    // gbk::find takes and returns 1-based positions and gives 0 for not found, which ends the
    // loop.
    std::size_t from = 1;
    while (const std::size_t at = gbk::find(answer, kOpen, static_cast<std::ptrdiff_t>(from))) {
        // The value runs to its closing quote: the first one no backslash escapes.
        std::size_t i = at - 1 + kOpen.size();
        const std::size_t start = i;
        bool closed = false;
        for (; i < answer.size(); i += gbk::char_length(answer, i)) {
            if (answer[i] == '\\') {
                ++i;
                continue;
            }
            if (answer[i] == '"') {
                closed = true;
                break;
            }
        }
        // An unterminated value stops the scan; the addresses found before it are kept.
        if (!closed) break;
        const Text url = gbk::trim_blanks(answer.substr(start, i - start));
        if (!url.empty()) urls.push_back(url);
        // i is the 0-based index of the closing quote, so i + 2 is the 1-based position just after
        // it.
        from = i + 2;
    }
    return urls;
}

DownloadLines locate_download(const ServiceConfig& config, const Text& entry_path) {
    DownloadLines lines;
    Text failure;
    lines.answer = wininet_get_text(locating_url(config, entry_path), &failure);
    // An answer refused at its limit is not "no answer": the caller shows why.
    if (failure == kAnswerTooLarge) lines.answer = failure;
    lines.urls = extract_download_urls(lines.answer);
    return lines;
}
