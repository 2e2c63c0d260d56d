// `tarrow-cli login --cookies FILE`: a sign-in made in a browser on another machine.

#include "cli/exit_codes.h"
#include "cli/login_command.h"
#include "cli/messages.h"
#include "cli/sign_in.h"
#include "platform/system/cookie_store.h"
#include "service/service_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A folder of our own for the trial store, gone with this object.
class PrivateTempFolder {
public:
    // mkdtemp creates the folder readable only by its owner; on failure `path_` stays empty, which
    // run_cookie_import checks before using it.
    PrivateTempFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "tarrow-cookies-XXXXXX").string();
        if (mkdtemp(name.data()) != nullptr) path_ = name;
    }
    ~PrivateTempFolder() {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing when removal fails.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Not copyable, so two objects never remove the same folder.
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

// Reads a cookie file, keeps the service's unexpired lasting cookies, tries them in a throwaway
// store by opening a session, and only when the service accepts them writes them to the default
// store. Returns kExitFailed for an unreadable file, no temporary folder or an unreachable
// service, kExitNotSignedIn when nothing is usable or the service refuses them, kExitOk when
// stored.
int run_cookie_import(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, _("tarrow-cli: cannot read %s: %s\n"), file.c_str(), std::strerror(errno));
        return kExitFailed;
    }
    const ServiceConfig config = load_service_config();
    const std::string host = host_of(config.home_url);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // Only what the service's own pages get, and only what outlives the browser's session:
    // the store keeps nothing else across runs.
    std::vector<platform::Cookie> kept;
    // Counted only to explain, in the message below, why nothing was kept.
    int session_only = 0;
    std::string line;
    while (std::getline(in, line)) {
        platform::Cookie cookie;
        // Lines the parser rejects and cookies that would not be sent to the service's host are
        // skipped.
        if (!platform::parse_netscape_cookie(line, cookie) || !cookie_goes_to(host, cookie.domain)) continue;
        // An expiry of 0 marks a cookie that ends with the browser: counted, never kept. Cookies
        // already expired are dropped without being counted.
        if (cookie.expires == 0) {
            ++session_only;
        } else if (cookie.expires > now) {
            kept.push_back(cookie);
        }
    }
    if (kept.empty()) {
        std::fprintf(stderr, _("tarrow-cli: %s holds no unexpired cookies of %s%s; export them from a browser "
                             "signed in on %s\n"),
                     file.c_str(), host.c_str(), session_only > 0 ? _(" (only ones that end with the browser)") : "",
                     config.home_url.c_str());
        return kExitNotSignedIn;
    }

    // Tried first in a store of their own: cookies the service does not take replace nothing.
    auto& store = platform::CookieStore::shared();
    PrivateTempFolder trial;
    if (trial.path().empty()) {
        std::fprintf(stderr, _("tarrow-cli: cannot make a temporary folder: %s\n"), std::strerror(errno));
        return kExitFailed;
    }
    // From here set() and open_session() use the trial file, so the real store is untouched while
    // the cookies are tested.
    store.open(trial.path() / "cookies.txt");
    for (const platform::Cookie& cookie : kept) store.set(cookie);
    const Session session = open_session(config);
    // Switched back before any of the returns below, so every outcome leaves the shared store on
    // its default file.
    store.open(platform::CookieStore::default_file());
    if (session.state == SessionState::Unreachable) {
        std::fprintf(stderr, _("tarrow-cli: cannot reach the service at %s to check the cookies; nothing was stored\n"),
                     config.home_url.c_str());
        return kExitFailed;
    }
    if (session.state == SessionState::NotSignedIn) {
        std::fprintf(stderr, _("tarrow-cli: the service does not take the cookies of %s (signed out or expired); "
                             "nothing was stored\n"), file.c_str());
        return kExitNotSignedIn;
    }
    // Written to the default store only once the service has shown the cookies sign in.
    for (const platform::Cookie& cookie : kept) store.set(cookie);
    std::printf(_("signed in: %zu cookie(s) of %s kept in %s\n"), kept.size(), host.c_str(),
                platform::CookieStore::default_file().c_str());
    return kExitOk;
}
