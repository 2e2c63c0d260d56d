/*
 * Reads Set-Cookie lines out of a raw header block; the searches are case-sensitive, so a block is
 * normalised before collect_response_cookies splits it into lines and joins each line's pair.
 */
#include "http/response_cookies.h"

#include "ground/text.h"

Text normalise_set_cookie(std::string_view headers) {
    return gbk::replace_all(headers, "Set-Cookie", "Set-Cookie", true);
}

Text set_cookie_pair(std::string_view line) {
    if (!gbk::contains(line, "Set-Cookie")) return {};
    // The pair is what lies between "Set-Cookie:" and the next ";"; without a ";" the whole rest
    // of the line is taken.
    if (gbk::contains(line, ";")) return gbk::trim_blanks(text_between(line, "Set-Cookie:", ";"));
    return gbk::trim_blanks(gbk::replace_all(line, "Set-Cookie:", "", true));
}

Text collect_response_cookies(std::string_view normalised_headers) {
    Text cookies;
    for (const Text& line : gbk::split(normalised_headers, "\r\n")) {
        if (gbk::contains(line, "Set-Cookie")) cookies += set_cookie_pair(line) + "; ";
    }
    // Drops the final "; " separator; no pairs leave empty text.
    if (cookies.size() >= 2) cookies.resize(cookies.size() - 2);
    return cookies;
}
