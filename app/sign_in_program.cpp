/*
 * Runs the sign-in program as a child process and turns what it prints into an Outcome. start
 * keeps one callback and one QProcess. The finished signal, or a failure to start, leads to
 * finish, which clears both before calling back. So running() is already false inside the
 * callback, and a start made from it is accepted. The destructor kills a process still running.
 */
#include "app/sign_in_program.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

std::filesystem::path sign_in_program_path() {
    // An empty variable counts as unset and falls back to the file beside this program.
    if (const char* named = std::getenv("TARROW_SIGNIN_PROGRAM"); named != nullptr && *named != '\0') return named;
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "tarrow-signin";
}

SignInProgram::SignInProgram(QObject* parent) : QObject(parent) {}

SignInProgram::~SignInProgram() {
    if (process_ == nullptr) return;
    // The program is ending: its sign-in window goes with it.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(2000);
}

void SignInProgram::start(std::function<void(const Outcome&)> done) {
    if (process_ != nullptr) return;
    done_ = std::move(done);
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its messages reach the user's terminal
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        Outcome outcome;
        if (status == QProcess::NormalExit && code == 0) {
            const QByteArray said = process_->readAllStandardOutput();
            // Only a normal exit with code 0 is read; any other end gives an empty Outcome. A
            // later bdstoken= line replaces an earlier one, while cookie= lines all accumulate.
            for (const QByteArray& line : said.split('\n')) {
                if (line.startsWith("bdstoken=")) outcome.token = line.mid(9).trimmed().toStdString();
                if (line.startsWith("cookie=")) outcome.session_cookies.push_back(line.mid(7).toStdString());
            }
        }
        finish(outcome);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // the others end in finished()
        std::fprintf(stderr, "tarrow: cannot run the sign-in program %s: %s\n", sign_in_program_path().c_str(),
                     process_->errorString().toLocal8Bit().constData());
        finish({});
    });
    process_->start(QString::fromStdString(sign_in_program_path().string()), {"--session-cookies"});
}

void SignInProgram::finish(const Outcome& outcome) {
    process_->deleteLater();
    process_ = nullptr;
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(outcome);
}
