#pragma once
// Runs the sign-in program (`tarrow-signin`) as a process of its own, so this program
// never loads the browser: its window loop goes on while the user signs in.

#include "ground/gbk_text.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QProcess;

// $TARROW_SIGNIN_PROGRAM when it is set, else tarrow-signin beside this program.
std::filesystem::path sign_in_program_path();

class SignInProgram : public QObject {
    Q_OBJECT
public:
    explicit SignInProgram(QObject* parent = nullptr);
    ~SignInProgram() override;

    bool running() const { return process_ != nullptr; }

    struct Outcome {
        Text token;  // empty when it was closed without signing in, or could not run
        std::vector<std::string> session_cookies;  // Netscape lines of the cookies kept in memory only
    };

    // Starts the program unless it runs already; `done` runs once it has ended.
    void start(std::function<void(const Outcome&)> done);

private:
    void finish(const Outcome& outcome);

    QProcess* process_ = nullptr;
    std::function<void(const Outcome&)> done_;
};
