/*
 * Loads the engine library at construction and resolves its seven required C functions into
 * pointers. When the load fails or any required function is missing, all seven pointers are null
 * and missing_ holds the loader's error or the missing names. Each wrapper method calls through
 * its pointer, or returns 0 when it is null, so an incomplete library is never entered. The
 * optional XL_AddTaskUrl is looked up only when all seven were found, and its absence is not added
 * to missing_.
 */
#include "engine_binding/download_engine.h"

#include "platform/system/shared_library.h"

namespace {

// Stores the symbol in `slot`; on a miss adds the name to `missing`, after the message prefix for
// the first miss and after a list separator for each later one, e.g. the prefix, then XL_Init, the
// separator, XL_UnInit.
template <typename Function>
void look_up(const platform::SharedLibrary& library, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(library.symbol(name));
    if (slot != nullptr) return;
    missing += missing.empty() ? "缺少函数 " : "、";
    missing += name;
}

}  // namespace

namespace {

// Beside the program in the build tree; otherwise by name, through the program's run path
// (the installed programs carry their private library folder there).
std::filesystem::path default_library() {
    const std::filesystem::path beside = platform::executable_folder() / DownloadEngine::kLibraryName;
    // With an error_code an inaccessible folder counts as no file there instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(beside, ec) ? beside : std::filesystem::path(DownloadEngine::kLibraryName);
}

}  // namespace

DownloadEngine::DownloadEngine(const std::filesystem::path& library)
    : path_(library.empty() ? default_library() : library),
      library_(std::make_unique<platform::SharedLibrary>(path_)) {
    // Records the file the loader reports having opened, so library_path shows the resolved file
    // even when only a bare name was given.
    if (library_->loaded() && !library_->file().empty()) path_ = library_->file();
    if (!library_->loaded()) {
        // All function pointers keep their null defaults, so every wrapper returns 0.
        missing_ = library_->error();
        return;
    }
    look_up(*library_, "XL_Init", init_, missing_);
    look_up(*library_, "XL_UnInit", uninit_, missing_);
    look_up(*library_, "XL_CreateTask", create_, missing_);
    look_up(*library_, "XL_StartTask", start_, missing_);
    look_up(*library_, "XL_StopTask", stop_, missing_);
    look_up(*library_, "XL_DeleteTask", delete_, missing_);
    look_up(*library_, "XL_QueryTaskInfoEx", query_, missing_);
    // An incomplete engine is never called at all, not even XL_Init: a task could be
    // neither created nor ended through it.
    if (missing_.empty()) {
        // Optional: a null result only makes has_add_task_url false.
        add_url_ = reinterpret_cast<std::int32_t (*)(std::int32_t, const void*)>(library_->symbol("XL_AddTaskUrl"));
    } else {
        // Functions that were found are cleared as well, so none of them is ever called, XL_Init
        // included.
        init_ = nullptr;
        uninit_ = nullptr;
        create_ = nullptr;
        start_ = nullptr;
        stop_ = nullptr;
        delete_ = nullptr;
        query_ = nullptr;
    }
}

// Defined here, where SharedLibrary is a complete type, which the unique_ptr member needs for its
// deletion.
DownloadEngine::~DownloadEngine() = default;

std::int32_t DownloadEngine::XL_Init() { return init_ ? init_() : 0; }
std::int32_t DownloadEngine::XL_UnInit() { return uninit_ ? uninit_() : 0; }
std::int32_t DownloadEngine::XL_CreateTask(const void* p) { return create_ ? create_(p) : 0; }
std::int32_t DownloadEngine::XL_StartTask(std::int32_t t) { return start_ ? start_(t) : 0; }
std::int32_t DownloadEngine::XL_StopTask(std::int32_t t) { return stop_ ? stop_(t) : 0; }
std::int32_t DownloadEngine::XL_DeleteTask(std::int32_t t) { return delete_ ? delete_(t) : 0; }
std::int32_t DownloadEngine::XL_QueryTaskInfoEx(std::int32_t t, void* info) { return query_ ? query_(t, info) : 0; }
std::int32_t DownloadEngine::XL_AddTaskUrl(std::int32_t t, const void* url) { return add_url_ ? add_url_(t, url) : 0; }
