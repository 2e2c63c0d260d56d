#include "app/sign_in_flow.h"

#include "app/sign_in_program.h"
#include "behaviours/folder_listing.h"
#include "platform/system/cookie_store.h"
#include "service/stored_sign_in.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <QMetaObject>
#include <QPushButton>

SignInFlow::SignInFlow(AppState& state, DriveWindow& window)
    : state_(state), window_(window), program_(new SignInProgram(this)) {}

SignInFlow::~SignInFlow() {
    if (check_.joinable()) check_.join();
}

void SignInFlow::start(std::function<void()> started) {
    started_ = std::move(started);
    if (!has_sign_in_cookies(state_.config)) {
        run_program();
        return;
    }
    // The home page carries the token only for a session it accepts; the window goes on
    // meanwhile. An unreachable service is the sign-in window's to say (with "重新加载").
    check_ = std::thread([this, config = state_.config] {
        const Session session = open_session(config);
        QMetaObject::invokeMethod(this, [this, session] {
            if (check_.joinable()) check_.join();
            if (session.state == SessionState::SignedIn) {
                signed_in(session.token);
            } else {
                run_program();
            }
        }, Qt::QueuedConnection);
    });
}

void SignInFlow::sign_in_again() {
    if (program_->running()) return;
    window_.sign_in_button()->setEnabled(false);
    run_program();
}

void SignInFlow::run_program() {
    program_->start([this](const SignInProgram::Outcome& outcome) {
        if (!outcome.token.empty()) {
            // What the sign-in program kept is on disk now; what ends with the session it
            // handed over.
            auto& store = platform::CookieStore::shared();
            store.open(platform::CookieStore::default_file());
            for (const std::string& line : outcome.session_cookies) {
                if (platform::Cookie cookie; platform::parse_netscape_cookie(line, cookie) && cookie.expires == 0) {
                    store.set(cookie);
                }
            }
        }
        signed_in(outcome.token);
    });
}

void SignInFlow::signed_in(const Text& token) {
    window_.sign_in_button()->setEnabled(true);
    if (started_) {
        state_.bdstoken = token;
        window_.offer_sign_in(token.empty());
        auto started = std::move(started_);
        started_ = nullptr;
        started();
        return;
    }
    if (token.empty()) return;  // closed again: the drive stays as it was
    state_.bdstoken = token;
    window_.offer_sign_in(false);
    refresh_root(state_, window_);
}
