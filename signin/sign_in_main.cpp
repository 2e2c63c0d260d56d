#include "signin/sign_in_main.h"

#include "platform/qt/program_icon.h"
#include "platform/qt/ui.h"
#include "platform/system/cookie_store.h"
#include "service/service_config.h"
#include "signin/sign_in_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

int sign_in_main(int& argc, char** argv, const std::function<void(LoginWindow&)>& opened) {
    // Qt would stop with a plugin error that names none of this.
    if (!has_display()) {
        std::fprintf(stderr, "tarrow-signin: signing in needs a window and there is no display here; "
                             "or sign in with a browser's cookies: tarrow-cli login --cookies FILE\n");
        return 1;
    }
    QApplication app(argc, argv);
    platform::install_chinese_translations();
    platform::install_program_icon();
    const Text token = run_sign_in_window(load_service_config(), opened);
    if (token.empty()) return 2;
    std::printf("bdstoken=%s\n", token.c_str());
    // Cookies that end with the browser's session are never written to the file; the
    // caller that asks for them keeps them in memory, as a browser would.
    if (argc == 2 && std::string(argv[1]) == "--session-cookies") {
        for (const std::string& line : platform::CookieStore::shared().netscape_lines()) {
            platform::Cookie cookie;
            if (platform::parse_netscape_cookie(line, cookie) && cookie.expires == 0) {
                std::printf("cookie=%s\n", line.c_str());
            }
        }
    }
    std::fflush(stdout);
    return 0;
}
