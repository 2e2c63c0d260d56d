#pragma once
// How the terminal program gets a sign-in: from the sign-in window (`tarrow-signin`, which
// `tarrow` and `tarrow-cli login` open), or from a browser's exported cookies.

#include "cli/messages.h"
#include "service/stored_sign_in.h"

// How to sign in, for the one line said when there is no sign-in.
inline constexpr const char* kSignInHow =
    N_("run `tarrow-cli login` (a window) or `tarrow-cli login --cookies FILE` (a browser's cookies.txt)");
