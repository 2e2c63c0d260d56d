/*
 * Builds listing addresses from the configured base, the token and an encoded folder.
 * fetch_whole_listing reads answers page by page into DriveEntry lists through read_listing_page,
 * appending entries until a short page, a repeated page, a refusal, the progress callback or the
 * page limit ends it. read_listing_paths instead cuts the paths of one answer out of a
 * JsonObject's serialised text.
 */
#include "service/drive_listing.h"

#include "http/wininet_request.h"
#include "script/json_object.h"
#include "service/extract_all_between.h"
#include "service/service_config.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// The query around the page number; num=100 is kListingPageSize.
constexpr const char* kListingQueryHead =
    "&logid=QJL0NUTpHGd3BEK1JJYbTHj2FXHfGxTmNfglBwZ6Oj==&num=100&order=time&desc=1&clienttype=0&showempty=0"
    "&web=1&page=";
constexpr const char* kListingQueryTail = "&channel=chunlei&web=1&app_id=508012";

// The serialised document keeps a path's quotes and backslashes escaped; a name holding
// them must be shown and opened as it is.
Text unescape_path(const Text& escaped) {
    Text out;
    out.reserve(escaped.size());
    // Stepping by whole GBK characters keeps a trail byte equal to a backslash from being read as
    // an escape. Only a backslash before a quote or another backslash is removed: a, backslash,
    // quote, b becomes a, quote, b; other escapes stay as written.
    for (std::size_t i = 0; i < escaped.size(); i += gbk::char_length(escaped, i)) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == '"' || escaped[i + 1] == '\\')) {
            // The escaped byte is copied, and the loop's step then moves past it.
            out += escaped[++i];
            continue;
        }
        out.append(escaped, i, gbk::char_length(escaped, i));
    }
    return out;
}

}  // namespace

Text listing_url(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path) {
    return listing_page_url(config, bdstoken, encoded_path, 1);
}

Text listing_page_url(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path, int page) {
    return config.api_base + "/api/list?dir=" + encoded_path + "&bdstoken=" + bdstoken + kListingQueryHead +
           std::to_string(std::max(1, page)) + kListingQueryTail;
}

FolderListing fetch_whole_listing(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path,
                                  const ListingProgress& progress) {
    constexpr int kMaxPages = 20000;
    FolderListing listing;
    Text previous_first;
    for (int page = 1; page <= kMaxPages; ++page) {
        Text failure;
        ListingPage answer =
            read_listing_page(wininet_get_text(listing_page_url(config, bdstoken, encoded_path, page), &failure));
        if (!answer.ok) {
            listing.error = answer.error;
            listing.failure = failure;
            // Entries of earlier pages are kept, and complete stays false.
            return listing;
        }
        ++listing.pages;
        const std::size_t brought = answer.entries.size();
        // The repeated page's entries are not appended.
        if (page > 1 && brought > 0 && answer.entries.front().path == previous_first) {
            listing.complete = true;  // the same page again: there is no more
            return listing;
        }
        if (brought > 0) previous_first = answer.entries.front().path;
        listing.entries.insert(listing.entries.end(), std::make_move_iterator(answer.entries.begin()),
                               std::make_move_iterator(answer.entries.end()));
        // For example, a page of 37 entries is short of 100 and so is the last.
        const bool last = brought < static_cast<std::size_t>(kListingPageSize);
        if (last) listing.complete = true;
        if (progress && !progress(listing)) {
            // Stopping right after the last page still counts as complete.
            listing.complete = last;
            return listing;
        }
        if (last) return listing;
    }
    // Reached only after kMaxPages full pages, with complete left false.
    return listing;
}

std::vector<Text> read_listing_paths(JsonObject& json, const Text& answer) {
    (void)json.parse(answer);
    std::vector<Text> paths;
    // Paths are cut from the serialised text, so only a path whose next member in that text is
    // local_ctime is found; extract_all_between also trims blanks from each.
    extract_all_between(json.to_text(), "\"path\":\"", "\",\"local_ctime", paths);
    for (Text& entry : paths) entry = unescape_path(entry);
    return paths;
}

std::vector<Text> fetch_listing(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path,
                                JsonObject& json) {
    return read_listing_paths(json, wininet_get_text(listing_url(config, bdstoken, encoded_path)));
}

Text entry_caption(const Text& entry_path, const Text& folder) {
    // Under a folder every "folder/" is removed, so /a/b/c.txt in /a/b shows as c.txt; at the root
    // every slash is removed, so /x shows as x.
    return folder != "/" ? gbk::replace_all(entry_path, folder + "/", "") : gbk::replace_all(entry_path, "/", "");
}
