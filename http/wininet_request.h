#pragma once
// One complete HTTP exchange through the internet layer with the per-user cookie store,
// the request operation of the drive API calls. Nothing persists between calls except the
// cookie store itself.

#include "ground/gbk_text.h"

// Sends one request and returns the whole response body (empty on any failure).
//  method           0 GET, 1 POST, 2 HEAD; anything else is GET
//  post_data        body text of a POST or HEAD, used when post_bytes is empty
//  cookies          in/out; nullptr when not supplied. When supplied, the store is left
//                   out, this text is the only cookie source and it comes back merged
//                   with what the response set
//  response_cookies out: the cookies this response set ("a=1; b=2"), or the merged text
//  extra_headers    in/out: the caller's header lines; on return the block that was sent
//  response_headers out: the raw response header block
//  no_redirect      do not follow redirects
//  post_bytes       in/out: the body as bytes; on return of a POST or HEAD the body sent
//  proxy            "host:port", empty for none
Bytes wininet_request(const Text& url, int method = 0, const Text& post_data = {}, Text* cookies = nullptr,
                      Text* response_cookies = nullptr, Text* extra_headers = nullptr,
                      Text* response_headers = nullptr, bool no_redirect = false, Bytes* post_bytes = nullptr,
                      const Text& proxy = {});

// A plain GET; the body as Text up to its first NUL, without any conversion. Empty when it
// fails, and then `failure` (when given) says why in one line: no answer, or an answer
// larger than the 16 MiB any page of the service needs (refused while it arrived).
Text wininet_get_text(const Text& url, Text* failure = nullptr);

// The failure of an answer refused at its limit.
inline constexpr const char* kAnswerTooLarge = "the answer passed 16 MiB and was refused";
