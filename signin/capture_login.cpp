/*
 * Stores the token of each navigated page and closes the sign-in window once a ready page has one.
 */
#include "signin/capture_login.h"

#include "service/stored_sign_in.h"
#include "signin/login_window.h"

void capture_login(Text& bdstoken, LoginWindow& window, const Text& page_source, bool ready) {
    bdstoken = token_in_page(page_source);
    if (ready && !bdstoken.empty()) {
        window.show_wait_overlay();
        window.close();
    }
}
