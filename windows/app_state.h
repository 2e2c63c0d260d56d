#pragma once
// The one state object of the program: created before the first window, handed to the
// code that needs it, released when the program ends.

#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "ground/gbk_text.h"
#include "platform/system/settings.h"
#include "remote/daemon_settings.h"
#include "script/json_object.h"
#include "service/listing_answer.h"
#include "service/service_config.h"
#include "transfers/download_list.h"
#include "transfers/download_queue.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// The settings key of the folder last downloaded into (UTF-8).
inline constexpr const char* kSaveFolderSetting = "save_folder";
// The settings key of the download line chosen last (1-based).
inline constexpr const char* kLineSetting = "download_line";

struct AppState {
    // The engine library is the one beside the executable unless another is named.
    explicit AppState(const std::filesystem::path& engine_library = {}) : engine(engine_library) {}

    bool navigating = false;                // a listing is on its way: other clicks are ignored
    Text bdstoken;                          // the signed-in page's token; empty when not signed in
    std::vector<Text> entry_paths;          // full paths of the listed entries, row by row
    std::vector<DriveEntry> entries;        // the same entries with their kind, size and time
    std::vector<Text> download_urls;        // the last resolved file's download lines
    Text download_name;                     // its name as listed
    Text download_path;                     // its drive path
    Text save_folder;                       // the folder last downloaded into
    // One per row of the download list, all four in step: the engine's handle (0 while the
    // download waits for its turn or its addresses), its place in the queue, an address
    // already known for it (empty: ask the service when it starts), and its record, which
    // the list file keeps across runs.
    std::vector<std::int32_t> task_handles;
    std::vector<QueueState> task_queue;
    std::vector<Text> task_urls;
    DownloadList downloads;
    JsonObject json;                        // the listing answer, variable "da"
    TaskParams task_params;
    TaskInfo task_info;

    ServiceConfig config = load_service_config();
    platform::Settings settings;  // the program's own settings, kept across runs
    int max_downloads = ::max_downloads(settings);  // how many downloads transfer at once
    remote::DaemonSettings daemon = remote::load_daemon_settings(settings);  // the aria2 daemon, when one is set
    DownloadEngine engine;  // the engine library beside the executable
};
