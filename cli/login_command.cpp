#include "cli/login_command.h"

#include "cli/messages.h"
#include "cli/sign_in.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::filesystem::path own_folder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : self.parent_path();
}

int run_login() {
    const std::filesystem::path program = own_folder() / "tarrow";
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, _("tarrow-cli: cannot sign in: the windows program %s is not there\n"), program.c_str());
        return 1;
    }
    std::string path = program.string();
    std::string option = "--sign-in-only";
    char* args[] = {path.data(), option.data(), nullptr};
    pid_t child = 0;
    if (const int error = posix_spawn(&child, path.c_str(), nullptr, nullptr, args, environ); error != 0) {
        std::fprintf(stderr, _("tarrow-cli: cannot start %s: %s\n"), path.c_str(), std::strerror(error));
        return 1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::printf("%s", _("signed in\n"));
        return 0;
    }
    std::fprintf(stderr, "%s", _("tarrow-cli: the sign-in window closed before signing in\n"));
    return 2;
}
