/*
 * Stores the bdstoken found in the page source on every call, empty when absent, and closes the
 * login window only once the page is ready and a token was found.
 */
#include "behaviours/capture_login.h"

#include "ground/text.h"
#include "windows/app_state.h"
#include "windows/login_window.h"

void capture_login(AppState& state, LoginWindow& window, const Text& page_source, bool ready) {
    state.bdstoken = text_between(page_source, "bdstoken\":\"", "\",\"is_vip");
    if (ready && !state.bdstoken.empty()) {
        window.show_wait_overlay();
        window.close();
    }
}
