#include "service/drive_listing.h"

#include "http/wininet_request.h"
#include "script/json_object.h"
#include "service/extract_all_between.h"
#include "service/service_config.h"

namespace {

constexpr const char* kListingQuery =
    "&logid=QJL0NUTpHGd3BEK1JJYbTHj2FXHfGxTmNfglBwZ6Oj==&num=100&order=time&desc=1&clienttype=0&showempty=0"
    "&web=1&page=1&channel=chunlei&web=1&app_id=508012";

// The serialised document keeps a path's quotes and backslashes escaped; a name holding
// them must be shown and opened as it is.
Text unescape_path(const Text& escaped) {
    Text out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); i += gbk::char_length(escaped, i)) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == '"' || escaped[i + 1] == '\\')) {
            out += escaped[++i];
            continue;
        }
        out.append(escaped, i, gbk::char_length(escaped, i));
    }
    return out;
}

}  // namespace

Text listing_url(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path) {
    return config.api_base + "/api/list?dir=" + encoded_path + "&bdstoken=" + bdstoken + kListingQuery;
}

std::vector<Text> read_listing_paths(JsonObject& json, const Text& answer) {
    (void)json.parse(answer);
    std::vector<Text> paths;
    extract_all_between(json.to_text(), "\"path\":\"", "\",\"local_ctime", paths);
    for (Text& entry : paths) entry = unescape_path(entry);
    return paths;
}

std::vector<Text> fetch_listing(const ServiceConfig& config, const Text& bdstoken, const Text& encoded_path,
                                JsonObject& json) {
    return read_listing_paths(json, wininet_get_text(listing_url(config, bdstoken, encoded_path)));
}

Text entry_caption(const Text& entry_path, const Text& folder) {
    return folder != "/" ? gbk::replace_all(entry_path, folder + "/", "") : gbk::replace_all(entry_path, "/", "");
}
