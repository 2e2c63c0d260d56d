#include "windows/app_state.h"

#include "transfers/engine_backend.h"

namespace {

std::unique_ptr<TransferManager> make_transfers(const std::filesystem::path& engine_library, int max_downloads,
                                                const remote::DaemonSettings& daemon) {
    TransferManagerOptions options;
    options.max_downloads = max_downloads;
    options.daemon = DaemonTarget{daemon.address, daemon.secret};
    options.backends = [engine_library](DownloadBackend kind) -> std::unique_ptr<TransferBackend> {
        if (kind == DownloadBackend::engine) return std::make_unique<EngineBackend>(engine_library);
        return nullptr;  // the manager's own daemon backend, for the daemon in the settings
    };
    return std::make_unique<TransferManager>(std::move(options));
}

}  // namespace

AppState::AppState(const std::filesystem::path& engine_library)
    : engine(engine_library), transfers(make_transfers(engine_library, max_downloads, daemon)) {}

AppState::~AppState() = default;  // the manager shuts down: running downloads stay for the next run
