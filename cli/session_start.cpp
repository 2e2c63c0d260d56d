/*
 * Checks the sign-in in three steps, stopping at the first that fails with one line on stderr and
 * an exit status: stored cookies present, service reachable, cookies still accepted. The session's
 * token is copied into the result only after all three pass.
 */
#include "cli/session_start.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/sign_in.h"

#include <cstdio>

std::optional<SignedIn> start_session(int& exit_code) {
    SignedIn signed_in{load_service_config(), {}};
    if (!has_sign_in_cookies(signed_in.config)) {
        std::fprintf(stderr, _("tarrow-cli: not signed in: %s\n"), _(kSignInHow));
        exit_code = kExitNotSignedIn;
        return std::nullopt;
    }
    const Session session = open_session(signed_in.config);
    if (session.state == SessionState::Unreachable) {
        std::fprintf(stderr, _("tarrow-cli: cannot reach the service at %s\n"), signed_in.config.home_url.c_str());
        exit_code = kExitFailed;
        return std::nullopt;
    }
    if (session.state == SessionState::NotSignedIn) {
        // Cookies are there but the service no longer takes them: the sign-in ran out.
        std::fprintf(stderr, _("tarrow-cli: the sign-in has expired: %s\n"), _(kSignInHow));
        exit_code = kExitNotSignedIn;
        return std::nullopt;
    }
    signed_in.token = session.token;
    return signed_in;
}
