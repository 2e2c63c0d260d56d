#pragma once
// The backend of an aria2 daemon reached over its JSON-RPC. Every call is bounded: a poll
// of all tasks is one system.multicall limited to `poll_bound`, other calls to
// `call_bound`; a daemon that does not answer costs no more than that.

#include "transfers/transfer_backend.h"

#include <chrono>
#include <memory>
#include <string>

namespace remote {
class Aria2Client;
}

class DaemonBackend final : public TransferBackend {
public:
    DaemonBackend(const std::string& address, const std::string& secret,
                  std::chrono::milliseconds poll_bound = std::chrono::milliseconds(1500),
                  std::chrono::milliseconds call_bound = std::chrono::seconds(3));
    ~DaemonBackend() override;

    TransferProblem unavailable() override { return {}; }
    StartResult start(const TransferTarget& target, const Text& url, const TaskHandle& previous) override;
    StartResult start_on_lines(const TransferTarget& target, const std::vector<Text>& urls,
                               const TaskHandle& previous) override;
    bool can_find_again(const TaskHandle& previous) const override { return !previous.empty(); }
    void pause(const TaskHandle& task) override;
    [[nodiscard]] bool proceed(const TaskHandle& task) override;
    void remove(const TaskHandle& task, const TransferTarget& target) override;
    void forget(const TaskHandle& task) override;
    PollResult poll(const std::vector<TaskHandle>& tasks) override;
    void shut_down() override {}  // the daemon goes on with its tasks

private:
    std::unique_ptr<remote::Aria2Client> poller_;
    std::unique_ptr<remote::Aria2Client> caller_;
};
