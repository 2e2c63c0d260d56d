/*
 * Signs in by running a separate sign-in program and reporting how it ended. run_login first
 * refuses when there is no display and no Qt platform is named. It then locates the program
 * through an environment variable or next to this executable, and spawns it with stdout sent to
 * /dev/null. It then waits for it and maps exit 0 to ok, 2 to not signed in, and anything else to
 * failed.
 */
#include "cli/login_command.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/sign_in.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Either variable set and non-empty counts as a display.
bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

std::filesystem::path sign_in_program() {
    // The environment variable, when set and non-empty, overrides the default location.
    if (const char* named = std::getenv("TARROW_SIGNIN_PROGRAM"); named != nullptr && *named != '\0') return named;
    return own_folder() / "tarrow-signin";
}

}  // namespace

std::filesystem::path own_folder() {
    std::error_code ec;
    // The executable's own folder; when the link cannot be read, the current directory is used
    // instead.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : self.parent_path();
}

int run_login() {
    // Qt's own plugin error would not say what to do instead.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!has_display() && (platform == nullptr || *platform == '\0')) {
        std::fprintf(stderr, "tarrow-cli: signing in needs a window and there is no display here; "
                             "sign in with a browser elsewhere, export its cookies.txt and run "
                             "`tarrow-cli login --cookies FILE`\n");
        return kExitNotSignedIn;
    }
    const std::filesystem::path program = sign_in_program();
    // The program must exist and be executable by this user.
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, _("tarrow-cli: cannot sign in: the sign-in program %s is not there\n"), program.c_str());
        return kExitFailed;
    }
    std::string path = program.string();
    // argv holds only the program path, null-terminated; posix_spawn needs non-const pointers,
    // hence `data()`.
    char* args[] = {path.data(), nullptr};
    // Its "bdstoken=" line is for programs, not for the terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn returns the error number rather than setting errno, so that number goes to
    // strerror.
    const int error = posix_spawn(&child, path.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, _("tarrow-cli: cannot start %s: %s\n"), path.c_str(), std::strerror(error));
        return kExitFailed;
    }
    int status = 0;
    // A signal that interrupts the wait restarts it; any other error gives up with failed.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kExitFailed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::printf("%s", _("signed in\n"));
        return kExitOk;
    }
    // Exit status 2 from the sign-in program means its window closed before signing in.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        std::fprintf(stderr, "%s", _("tarrow-cli: the sign-in window closed before signing in\n"));
        return kExitNotSignedIn;
    }
    return kExitFailed;  // the sign-in program said why
}
