#pragma once
// A real aria2 daemon for one test: aria2c with its RPC on a free loopback port, a secret
// and a folder of its own, stopped (and waited for) when the object goes.

#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace remote_testing {

// A port nothing listens on at this moment: the system's choice for a socket bound to port 0.
inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

class Aria2Daemon {
public:
    explicit Aria2Daemon(std::string secret) : secret_(std::move(secret)) {}
    ~Aria2Daemon() { stop(); }
    Aria2Daemon(const Aria2Daemon&) = delete;
    Aria2Daemon& operator=(const Aria2Daemon&) = delete;

    // Starts aria2c; `answers` tells whether it serves RPC yet. False when it never did.
    template <class Answers>
    bool start(Answers answers) {
        // Another program may take the chosen port before aria2 binds it: then try another.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = free_port();
            if (port_ == 0 || !spawn()) continue;
            if (testing_support::wait_for([&] { return answers(address()) || !running(); },
                                          std::chrono::seconds(10)) &&
                running()) {
                return true;
            }
            stop();
        }
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // aria2 ends its downloads first; a daemon that does not end in time is killed.
        if (!testing_support::wait_for([&] { return !running(); }, std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }
    const std::string& secret() const { return secret_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    int port() const { return port_; }

private:
    bool spawn() {
        std::vector<std::string> args = {
            "aria2c", "--enable-rpc", "--rpc-listen-port=" + std::to_string(port_), "--rpc-secret=" + secret_,
            "--dir=" + folder_.path().string(), "--no-conf", "--rpc-listen-all=false", "--quiet=true",
            // Gone with the test even when it crashes.
            "--stop-with-process=" + std::to_string(::getpid()),
            // A refused address fails at once instead of being retried for minutes.
            "--max-tries=1", "--retry-wait=0", "--enable-dht=false", "--auto-file-renaming=false"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "aria2c", nullptr, nullptr, argv.data(), environ) != 0) return false;
        pid_ = pid;
        return true;
    }

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return false;
        }
        return r == 0;
    }

    std::string secret_;
    testing_support::TempDir folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace remote_testing
