#pragma once
// The sign-in kept in the cookie store: whether there is one, and the session's token read
// from the service's home page with it (the page carries the token only when signed in).

#include "ground/gbk_text.h"

#include <string>

struct ServiceConfig;

namespace platform {
struct Cookie;
}

// The scheme-less host of an address: "https://pan.baidu.com/x" gives "pan.baidu.com".
std::string host_of(const std::string& url);

// Whether a cookie of `domain` (without a leading dot) goes to `host`.
bool cookie_goes_to(const std::string& host, std::string domain);

// Whether the cookie store holds a cookie for the service's host that outlives the
// session and has not expired yet.
bool has_sign_in_cookies(const ServiceConfig& config);

enum class SessionState { SignedIn, NotSignedIn, Unreachable };

struct Session {
    SessionState state = SessionState::NotSignedIn;
    Text token;  // the signed-in page's token, which every listing carries
};

// The token between these markers of the signed-in home page; empty when it holds none.
Text token_in_page(const Text& page);

// Reads the home page with the stored cookies and takes the token from it.
Session open_session(const ServiceConfig& config);
