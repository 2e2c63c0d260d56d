/*
 * Cookie text is parsed into parallel name and value lists by splitting at ";". merge_cookies
 * parses both sides, overwrites or appends by exact name, then rewrites `stored` as "name=value;"
 * entries. Names already stored keep their place; new names follow in incoming order.
 */
#include "http/cookie_text.h"

#include <vector>

namespace {

struct CookieList {
    // names[i] and values[i] always belong to one entry.
    std::vector<Text> names;
    std::vector<Text> values;
};

CookieList parse_cookie_list(std::string_view text) {
    CookieList list;
    for (const Text& piece : gbk::split(text, ";")) {
        list.names.push_back(cookie_name(piece));
        list.values.push_back(cookie_value(piece));
    }
    return list;
}

}  // namespace

Text merge_cookies(Text& stored, Text& incoming) {
    stored = gbk::remove_blanks(stored);
    incoming = gbk::remove_blanks(incoming);
    if (incoming.empty()) return stored;

    const CookieList fresh = parse_cookie_list(incoming);
    CookieList merged = parse_cookie_list(stored);
    for (std::size_t i = 0; i < fresh.names.size(); ++i) {
        std::size_t at = 0;
        while (at < merged.names.size() && merged.names[at] != fresh.names[i]) ++at;
        if (at < merged.names.size()) {
            merged.values[at] = fresh.values[i];
        } else {
            merged.names.push_back(fresh.names[i]);
            merged.values.push_back(fresh.values[i]);
        }
    }

    stored.clear();
    for (std::size_t i = 0; i < merged.names.size(); ++i) {
        // The filter runs on the merged list, so an incoming "deleted" or empty value removes a
        // stored cookie.
        if (merged.values[i] == "deleted" || merged.names[i].empty() || merged.values[i].empty()) continue;
        stored += merged.names[i] + "=" + merged.values[i] + ";";
    }
    return stored;
}

Text cookie_name(std::string_view entry) {
    const std::size_t eq = gbk::find(entry, "=");
    return gbk::trim_blanks(eq == 0 ? entry : entry.substr(0, eq - 1));
}

Text cookie_value(std::string_view entry) {
    const std::size_t eq = gbk::find(entry, "=");
    // `eq` is 1-based, so index eq is the byte after "="; for example, "a=b=c" gives "b=c".
    return eq == 0 ? Text() : Text(entry.substr(eq));
}
