#pragma once
// Reading a raw response header block: every "Set-Cookie" spelled exactly so, and the
// first name=value pair of each Set-Cookie line.

#include "ground/gbk_text.h"

#include <string_view>

// The header block with each "Set-Cookie", in any letter case, rewritten to "Set-Cookie".
Text normalise_set_cookie(std::string_view headers);

// The cookie a header line sets (its first name=value pair, trimmed), or empty text when
// the line holds no "Set-Cookie".
Text set_cookie_pair(std::string_view line);

// "; " joined pairs of every Set-Cookie line of a normalised block, in header order.
Text collect_response_cookies(std::string_view normalised_headers);
