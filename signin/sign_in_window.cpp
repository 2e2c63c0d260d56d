/*
 * Runs the sign-in dialog modally: each navigation passes through capture_login into the local
 * token, which is returned once exec ends.
 */
#include "signin/sign_in_window.h"

#include "platform/qt/browser.h"
#include "service/service_config.h"
#include "signin/capture_login.h"
#include "signin/login_window.h"

Text run_sign_in_window(const ServiceConfig& config, const std::function<void(LoginWindow&)>& opened) {
    Text token;
    LoginWindow login;
    login.setWindowModality(Qt::ApplicationModal);
    login.browser()->on_navigation_complete = [&token, w = &login](const Text& source, bool ready) {
        capture_login(token, *w, source, ready);
    };
    login.browser()->navigate(config.home_url);
    // opened runs after navigation starts but before exec blocks.
    if (opened) opened(login);
    login.exec();
    return token;
}
