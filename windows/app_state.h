#pragma once
// The one state object of the program: created before the first window, handed to the
// code that needs it, released when the program ends.

#include "engine_binding/download_engine.h"
#include "engine_binding/task_records.h"
#include "ground/gbk_text.h"
#include "platform/system/settings.h"
#include "script/json_object.h"
#include "service/service_config.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// The settings key of the folder last downloaded into (UTF-8).
inline constexpr const char* kSaveFolderSetting = "save_folder";

struct AppState {
    // The engine library is the one beside the executable unless another is named.
    explicit AppState(const std::filesystem::path& engine_library = {}) : engine(engine_library) {}

    bool navigating = false;                // a listing is on its way: other clicks are ignored
    Text bdstoken;                          // the signed-in page's token; empty when not signed in
    std::vector<Text> entry_paths;          // full paths of the listed entries, row by row
    std::vector<Text> download_urls;        // the last resolved file's download lines
    Text download_name;                     // its name as listed
    Text save_folder;                       // the folder last downloaded into
    std::vector<std::int32_t> task_handles; // one per row of the download list
    JsonObject json;                        // the listing answer, variable "da"
    TaskParams task_params;
    TaskInfo task_info;

    ServiceConfig config = load_service_config();
    platform::Settings settings;  // the program's own settings, kept across runs
    DownloadEngine engine;  // the engine library beside the executable
};
