// The C functions of libxldl: thin, exception-free entries into the one engine.

#include "engine/xldl.h"

#include "engine/download_engine.h"
#include "engine/wide_text.h"

#include <memory>
#include <mutex>

namespace {

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex& engine_mutex() {
    static std::mutex m;
    return m;
}

// The single engine: null before XL_Init, after XL_UnInit, and after a failed start; read and
// replaced only under engine_mutex.
std::unique_ptr<xldl::DownloadEngine>& engine() {
    static std::unique_ptr<xldl::DownloadEngine> e;
    return e;
}

// Runs `call` on the running engine; 0 when there is none or anything goes wrong.
template <typename Call>
int32_t with_engine(Call call) noexcept {
    // The mutex is held for the whole call, so engine calls never overlap and XL_UnInit cannot
    // destroy the engine in the middle of one. Any exception, a failed lock included, becomes 0,
    // and noexcept keeps it from crossing into C callers.
    try {
        std::lock_guard lock(engine_mutex());
        if (!engine()) return 0;
        return call(*engine());
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t XL_Init(void) {
    try {
        std::lock_guard lock(engine_mutex());
        // A second XL_Init while running reports success without restarting anything.
        if (engine()) return 1;
        auto fresh = std::make_unique<xldl::DownloadEngine>();
        // The new engine is stored only after start succeeds; otherwise it is destroyed here and
        // engine() stays null.
        if (!fresh->start()) return 0;
        engine() = std::move(fresh);
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int32_t XL_UnInit(void) {
    try {
        std::lock_guard lock(engine_mutex());
        if (!engine()) return 0;
        // Stopped before it is destroyed, still under the lock, so no other entry can reach it in
        // between.
        engine()->stop();
        engine().reset();
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int32_t XL_CreateTask(const void* task_params) {
    // The null test comes before the lock, so a null record never touches the engine.
    if (task_params == nullptr) return 0;
    return with_engine([task_params](xldl::DownloadEngine& e) {
        return e.create_task(xldl::read_task_params(static_cast<const std::uint8_t*>(task_params)));
    });
}

__attribute__((visibility("default"))) int32_t XL_StartTask(int32_t task) {
    return with_engine([task](xldl::DownloadEngine& e) { return e.start_task(task) ? 1 : 0; });
}

__attribute__((visibility("default"))) int32_t XL_StopTask(int32_t task) {
    return with_engine([task](xldl::DownloadEngine& e) { return e.stop_task(task) ? 1 : 0; });
}

__attribute__((visibility("default"))) int32_t XL_DeleteTask(int32_t task) {
    return with_engine([task](xldl::DownloadEngine& e) { return e.delete_task(task) ? 1 : 0; });
}

__attribute__((visibility("default"))) int32_t XL_QueryTaskInfoEx(int32_t task, void* task_info) {
    if (task_info == nullptr) return 0;
    return with_engine([task, task_info](xldl::DownloadEngine& e) {
        xldl::TaskState state;
        // When the query fails, the caller's record is not written at all.
        if (!e.query(task, state)) return 0;
        xldl::write_task_info(state, static_cast<std::uint8_t*>(task_info));
        return 1;
    });
}

__attribute__((visibility("default"))) int32_t XL_AddTaskUrl(int32_t task, const void* url_utf16) {
    if (url_utf16 == nullptr) return 0;
    // 4168 bytes is 2084 units; utf8_from_field stops at the first zero unit, so at most this many
    // bytes are read from the caller's buffer.
    constexpr std::size_t kUrlBytes = 4168;  // as the address field of the task-creation record
    return with_engine([task, url_utf16](xldl::DownloadEngine& e) {
        std::string url = xldl::utf8_from_field(static_cast<const std::uint8_t*>(url_utf16), kUrlBytes);
        return e.add_line(task, std::move(url)) ? 1 : 0;
    });
}

}  // extern "C"
