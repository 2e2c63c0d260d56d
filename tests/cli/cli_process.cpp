/*
 * Runs a program as a child process through posix_spawn, with stdin from /dev/null and stdout and
 * stderr written to two files in the given folder. The constructor merges the parent's environment
 * with the overrides and spawns. wait polls until the child ends, kills it on timeout, reaps it
 * and reads both files. The destructor kills and reaps a child that wait has not reaped. pid_ is
 * -1 after a failed spawn and after wait, so signal, wait and the destructor then leave the
 * process alone.
 */
#include "cli/cli_process.h"

#include "support/temp_dir.h"

#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

CliProcess::CliProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::filesystem::path& output_folder)
    : out_file_(output_folder / "stdout"), err_file_(output_folder / "stderr") {
    // A std::map keeps one value per name, so the env loop below replaces inherited values rather
    // than adding duplicates, and the child's environment comes out sorted by name.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) merged[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The char pointers point into env_text and arg_text, so those vectors must not grow and must
    // outlive the posix_spawn call.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text{program.string()};
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn, unlike posix_spawnp, does not search PATH, so the program path must work as
    // given.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string CliProcess::out_so_far() const { return read_file(out_file_); }

void CliProcess::signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
}

CliRun CliProcess::wait(std::chrono::milliseconds timeout) {
    CliRun run;
    if (pid_ <= 0) return run;
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // For example, exit(3) gives 3 and death by SIGINT (2) gives 130.
    if (status != -1) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out_file_);
    run.err = read_file(err_file_);
    return run;
}

}  // namespace testing_support
