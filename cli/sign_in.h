#pragma once
// Whether the windows left a sign-in this program can use, and the session's token.
// The terminal program never signs in itself: the service's own page in `tarrow` does.

#include "cli/messages.h"
#include "ground/gbk_text.h"

#include <string>

struct ServiceConfig;

// How to sign in, for the one line said when there is no sign-in.
inline constexpr const char* kSignInHow =
    N_("open `tarrow` once (or run `tarrow-cli login`) and sign in on the service's page");

// The scheme-less host of an address: "https://pan.baidu.com/x" gives "pan.baidu.com".
std::string host_of(const std::string& url);

// Whether the cookie store holds a cookie for the service's host that outlives the
// session and has not expired yet.
bool has_sign_in_cookies(const ServiceConfig& config);

enum class SessionState { SignedIn, NotSignedIn, Unreachable };

struct Session {
    SessionState state = SessionState::NotSignedIn;
    Text token;  // the signed-in page's token, which every listing carries
};

// Reads the home page with the stored cookies and takes the token from it.
Session open_session(const ServiceConfig& config);
