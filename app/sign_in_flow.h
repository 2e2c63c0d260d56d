#pragma once
// The sign-in of the drive window: at start the one kept from before, read from the home
// page over HTTP on a thread of its own, else the sign-in program; later "登录", when the
// service no longer takes the session.

#include "ground/gbk_text.h"

#include <QObject>

#include <functional>
#include <thread>

struct AppState;
class DriveWindow;
class SignInProgram;

class SignInFlow : public QObject {
    Q_OBJECT
public:
    SignInFlow(AppState& state, DriveWindow& window);
    ~SignInFlow() override;

    // The start: signed in already, or through the sign-in program; then `started` runs
    // once, on the interface thread, with bdstoken set (empty when the user gave up).
    void start(std::function<void()> started);

    // "登录": the sign-in program again; once signed in, the root is listed.
    void sign_in_again();

private:
    void run_program();
    void signed_in(const Text& token);

    AppState& state_;
    DriveWindow& window_;
    SignInProgram* program_;
    std::thread check_;  // reads the home page; joined before this goes
    std::function<void()> started_;
};
