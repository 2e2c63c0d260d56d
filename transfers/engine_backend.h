#pragma once
// The backend of this machine's download engine (libxldl through its binding). The engine
// is loaded and started on first use, on the manager's worker; when it is missing or does
// not start, every start says why and nothing takes a place.

#include "transfers/transfer_backend.h"

#include <filesystem>
#include <memory>

class DownloadEngine;

class EngineBackend final : public TransferBackend {
public:
    // `library`: the engine's file; empty: beside the executable.
    explicit EngineBackend(std::filesystem::path library = {});
    ~EngineBackend() override;

    TransferProblem unavailable() override;
    StartResult start(const TransferTarget& target, const Text& url, const TaskHandle& previous) override;
    StartResult start_on_lines(const TransferTarget& target, const std::vector<Text>& urls,
                               const TaskHandle& previous) override;
    void pause(const TaskHandle& task) override;
    [[nodiscard]] bool proceed(const TaskHandle& task) override;
    void remove(const TaskHandle& task, const TransferTarget& target) override;
    void forget(const TaskHandle& task) override;
    PollResult poll(const std::vector<TaskHandle>& tasks) override;
    void shut_down() override;

private:
    bool ready();

    std::filesystem::path library_;
    std::unique_ptr<DownloadEngine> engine_;
    TransferProblem problem_;
    bool tried_ = false;
    bool started_ = false;
};
