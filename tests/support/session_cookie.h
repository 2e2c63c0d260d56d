#pragma once
// Signing in the way the browser's sign-in leaves it: fakedrive's session cookie in the
// shared cookie store. Returns the page token that belongs to the session.

#include "fakedrive/fake_drive.h"
#include "platform/system/cookie_store.h"

#include <string>

namespace testing_support {

inline std::string sign_in_with_session_cookie(const fakedrive::FakeDrive& drive) {
    const std::string session = drive.issue_session();
    platform::Cookie cookie;
    cookie.domain = "127.0.0.1";
    cookie.name = "BDUSS";
    cookie.value = session;
    cookie.expires = 2145916800;  // persistent, as the service sets it
    platform::CookieStore::shared().set(cookie);
    return drive.token_for(session);
}

}  // namespace testing_support
