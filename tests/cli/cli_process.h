#pragma once
// tarrow-cli run as a process: its output caught in files, its exit status, and a way to
// send it a signal midway.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

struct CliRun {
    int status = -1;  // the exit status; 128 + N when a signal N ended it, -1 when it had to be killed
    std::string out, err;
};

class CliProcess {
public:
    // Starts `program` with `args`; `env` adds to or replaces the test's own environment.
    CliProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& output_folder);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string out_so_far() const;
    void signal(int number) const;
    // Waits for the end; kills the process when `timeout` passes first.
    CliRun wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    std::filesystem::path out_file_, err_file_;
};

}  // namespace testing_support
