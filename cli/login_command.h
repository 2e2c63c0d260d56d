#pragma once
// `tarrow-cli login`: the sign-in window of `tarrow-signin`, or, without a display, a
// browser's exported cookies (`--cookies FILE`).

#include <filesystem>

// The folder this program runs from (the engine and the sign-in program stand there).
std::filesystem::path own_folder();

// Runs the sign-in program and waits: 0 when signed in, 2 when the window was closed
// without signing in or there is no display (said in one line), 1 when it cannot be run.
int run_login();

// Imports the service's cookies from a Netscape cookies.txt into the cookie store, after
// the service has shown (by the home page's token) that it takes them: 0 stored, 2 not
// taken or none there (nothing stored), 1 unreadable file or unreachable service.
int run_cookie_import(const std::filesystem::path& file);
