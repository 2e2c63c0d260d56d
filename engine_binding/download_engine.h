#pragma once
// The program's binding to the download engine library, loaded at run time from the
// program's own folder, or else through its run path (an installed program's private folder). When the library or one of its functions is missing, no function
// of it is ever called: every call fails softly with 0 and missing() says why (the load
// error, or the names of every missing function), so the program can tell the user once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {
class SharedLibrary;
}

class DownloadEngine {
public:
    static constexpr const char* kLibraryName = "libxldl.so";

    // Loads `library`, by default libxldl.so beside the executable or on the run path.
    explicit DownloadEngine(const std::filesystem::path& library = {});
    ~DownloadEngine();
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    bool available() const { return missing_.empty(); }
    const std::string& missing() const { return missing_; }  // empty when everything was found
    const std::filesystem::path& library_path() const { return path_; }

    std::int32_t XL_Init();
    std::int32_t XL_UnInit();
    std::int32_t XL_CreateTask(const void* task_params);
    std::int32_t XL_StartTask(std::int32_t task);
    std::int32_t XL_StopTask(std::int32_t task);
    std::int32_t XL_DeleteTask(std::int32_t task);
    std::int32_t XL_QueryTaskInfoEx(std::int32_t task, void* task_info);

    // Optional: an older library lacks it, and the seven above work without it. Further
    // addresses (lines) of a task's file, added before the task starts.
    bool has_add_task_url() const { return add_url_ != nullptr; }
    std::int32_t XL_AddTaskUrl(std::int32_t task, const void* url_utf16);

private:
    std::filesystem::path path_;
    std::unique_ptr<platform::SharedLibrary> library_;
    std::string missing_;
    std::int32_t (*init_)() = nullptr;
    std::int32_t (*uninit_)() = nullptr;
    std::int32_t (*create_)(const void*) = nullptr;
    std::int32_t (*start_)(std::int32_t) = nullptr;
    std::int32_t (*stop_)(std::int32_t) = nullptr;
    std::int32_t (*delete_)(std::int32_t) = nullptr;
    std::int32_t (*query_)(std::int32_t, void*) = nullptr;
    std::int32_t (*add_url_)(std::int32_t, const void*) = nullptr;
};
