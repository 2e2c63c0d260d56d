#pragma once
// The start of every command that talks to the service: the addresses, the sign-in the
// windows left, and the session's token; what is missing is said in one line.

#include "ground/gbk_text.h"
#include "service/service_config.h"

#include <optional>

struct SignedIn {
    ServiceConfig config;
    Text token;
};

// The signed-in session, or nothing with `exit_code` set (2 not signed in, 1 unreachable)
// after one line on stderr.
std::optional<SignedIn> start_session(int& exit_code);
