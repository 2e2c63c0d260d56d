#pragma once
// One complete, synchronous HTTP or HTTPS exchange with its own cookie handling (it never
// touches the per-user store), returning the body as Text, re-decoded when the page
// declares a character set other than GBK. Failures are reported only through
// status_text, as numbered messages 700 to 714 (714: an answer past 16 MiB, refused while it arrived).

#include "ground/gbk_text.h"

//  method 0 GET, 1 POST, 2 HEAD, 3 PUT, anything else GET; post_data is sent as the body
//  with any method. cookies: nullptr when absent; when present it is sent and comes back
//  merged with the response's cookies. timeout_seconds 0 or less means 30.
Text web_request(const Text& url, int method = 0, const Text& post_data = {}, Text* cookies = nullptr,
                 Text* response_cookies = nullptr, const Text& extra_headers = {}, Text* response_headers = nullptr,
                 bool no_redirect = false, const Text& user_name = {}, const Text& password = {},
                 const Text& proxy = {}, const Text& proxy_user_name = {}, const Text& proxy_password = {},
                 int timeout_seconds = 0, Text* location = nullptr, Text* status_text = nullptr,
                 Bytes* response_bytes = nullptr);
