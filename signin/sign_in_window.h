#pragma once
// The whole sign-in: the window on the service's home page until a signed-in page shows
// or the user closes it. The browser shares the cookie store, so what the page sets is
// kept for every program of the user, and a sign-in still valid closes it by itself.

#include "ground/gbk_text.h"

#include <functional>

class LoginWindow;
struct ServiceConfig;

// Shows the window and waits; returns the signed-in page's token, empty when the window
// was closed without signing in. `opened` runs once the window is up (tests drive it).
Text run_sign_in_window(const ServiceConfig& config, const std::function<void(LoginWindow&)>& opened = {});
