#pragma once
// The one state object of the program: created before the first window, handed to the
// code that needs it, released when the program ends.

#include "engine_binding/download_engine.h"
#include "ground/gbk_text.h"
#include "platform/qt/background_worker.h"
#include "platform/system/settings.h"
#include "remote/daemon_settings.h"
#include "script/json_object.h"
#include "service/listing_answer.h"
#include "service/service_config.h"
#include "transfers/download_queue.h"
#include "transfers/transfer_manager.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

// The settings key of the folder last downloaded into (UTF-8).
inline constexpr const char* kSaveFolderSetting = "save_folder";
// The settings key of the download line chosen last (1-based).
inline constexpr const char* kLineSetting = "download_line";

struct AppState {
    // The engine library is the one beside the executable unless another is named.
    explicit AppState(const std::filesystem::path& engine_library = {});
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    bool navigating = false;                // a listing is on its way: other clicks are ignored
    Text bdstoken;                          // the signed-in page's token; empty when not signed in
    std::vector<Text> entry_paths;          // full paths of the listed entries, row by row
    std::vector<DriveEntry> entries;        // the same entries with their kind, size and time
    std::vector<Text> download_urls;        // the last resolved file's download lines
    Text download_name;                     // its name as listed
    Text download_path;                     // its drive path
    std::int64_t download_size = -1;        // its size as listed; -1 when not known
    Text save_folder;                       // the folder last downloaded into
    JsonObject json;                        // the listing answer, variable "da"

    ServiceConfig config = load_service_config();
    platform::Settings settings;  // the program's own settings, kept across runs
    int max_downloads = ::max_downloads(settings);  // how many downloads transfer at once
    remote::DaemonSettings daemon = remote::load_daemon_settings(settings);  // the aria2 daemon, when one is set
    // Only to tell the user at once, in the dialog, that the engine is missing: the
    // downloads themselves run in the transfer manager's own engine backend.
    DownloadEngine engine;
    // Every download: the list file shared with other programs, the queue, the backends.
    // Its listener is the progress monitor; it runs on a thread of its own.
    std::unique_ptr<TransferManager> transfers;
    // Listings, folder expansions and address requests: never on the interface thread.
    // Last, so it stops first, before what its results would be written into.
    platform::BackgroundWorker worker;
};
