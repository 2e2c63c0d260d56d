#include "behaviours/transfer_queue.h"

#include "behaviours/daemon_tasks.h"
#include "ground/text.h"
#include "platform/qt/ui.h"
#include "service/download_lines.h"
#include "service/listing_answer.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <algorithm>

namespace {

constexpr int kStatus = 5;

// The service's code for a path that names no file.
constexpr const char* kNoSuchFile = "31066";

void show_status(DriveWindow& window, std::size_t row, const char* utf8) {
    window.download_list()->set_cell_text(static_cast<int>(row), kStatus, utf8_to_ansi(utf8));
}

// A record could not be written: the download goes on, but would not come back after a
// restart. Said once per run, not at every change.
void note_unsaved(AppState& state, bool saved) {
    static bool said = false;
    if (saved || said) return;
    said = true;
    platform::show_message(utf8_to_ansi("无法保存下载列表到 ") + state.downloads.file().string() +
                           utf8_to_ansi("：下载会继续，但程序重新启动后不会恢复。"));
}

// Asks the service for fresh addresses of the row's file. Empty when there are none; the
// row is then dropped (the file is gone) or paused (the service cannot answer now).
Text fresh_address(AppState& state, DriveWindow& window, std::size_t row) {
    const DownloadRecord record = state.downloads.records()[row];
    const DownloadLines lines = locate_download(state.config, record.drive_path);
    if (!lines.urls.empty()) {
        const std::size_t line = static_cast<std::size_t>(std::clamp<int>(record.line, 1, static_cast<int>(lines.urls.size())));
        return lines.urls[line - 1];
    }
    if (lines.answer.find(kNoSuchFile) != Text::npos) {
        drop_download_row(state, window, row);
        platform::show_message(record.name + utf8_to_ansi(" 无法继续下载：网盘中已没有这个文件（") + record.drive_path +
                                   utf8_to_ansi("），已从下载列表中移除。"),
                               utf8_to_ansi("下载器提示"));
        return {};
    }
    state.task_queue[row] = QueueState::paused;
    note_unsaved(state, state.downloads.set_paused(row, true));
    show_status(window, row, "暂停中");
    platform::show_message(record.name + utf8_to_ansi(" 暂时无法获取下载地址，已暂停；稍后可右键“继续”。错误代码 :") +
                               lines.answer,
                           utf8_to_ansi("下载器提示"));
    return {};
}

// The daemon could not take the row's download: the row is paused with a message that names
// the cause. When the daemon as a whole is at fault, every other download waiting for it
// is paused with it, so one message says it instead of one per file.
void hold_for_daemon(AppState& state, DriveWindow& window, std::size_t row, const remote::RpcError& error) {
    const bool whole = daemon_down_cause(error);
    for (std::size_t i = 0; i < state.task_queue.size(); ++i) {
        if (i != row && !(whole && on_daemon(state, i) && state.task_queue[i] == QueueState::waiting)) continue;
        state.task_queue[i] = QueueState::paused;
        note_unsaved(state, state.downloads.set_paused(i, true));
        show_status(window, i, "暂停中");
    }
    platform::show_message(state.downloads.records()[row].name + utf8_to_ansi(" 无法交给 aria2 服务下载，已暂停；稍后可右键“继续”。") +
                               remote::rpc_error_text(error),
                           utf8_to_ansi("下载器提示"));
}

// begin_transfer for a row the daemon fetches: its task found again by its id (and
// continued when paused there), or handed over afresh.
bool begin_on_daemon(AppState& state, DriveWindow& window, std::size_t row) {
    remote::Aria2Client client = daemon_client(state);
    const std::string gid = state.downloads.records()[row].gid;
    if (!gid.empty()) {
        auto found = client.status(gid);
        if (found && found.value().stat == remote::kStatPaused) {
            auto continued = client.unpause(gid);
            if (!continued) {
                hold_for_daemon(state, window, row, continued.error());
                return false;
            }
        }
        if (found) {
            state.task_queue[row] = QueueState::running;
            return true;
        }
        if (found.error().kind != remote::RpcErrorKind::UnknownTask) {
            hold_for_daemon(state, window, row, found.error());
            return false;
        }
        // The daemon no longer knows it (restarted without its session): handed over again.
        note_unsaved(state, state.downloads.set_gid(row, {}));
    }
    Text url = state.task_urls[row];
    if (url.empty()) {
        if (state.bdstoken.empty()) return false;  // the service would refuse: wait for the sign-in
        url = fresh_address(state, window, row);
        if (url.empty()) return false;
    }
    auto added = client.add(daemon_download(state.downloads.records()[row], url));
    if (!added) {
        hold_for_daemon(state, window, row, added.error());
        return false;
    }
    note_unsaved(state, state.downloads.set_gid(row, added.value()));
    state.task_queue[row] = QueueState::running;
    state.task_urls[row].clear();  // the daemon has it now; a later hand-over asks afresh
    return true;
}

void append_row(AppState& state, DriveWindow& window, const DownloadRecord& record, const Text& url, QueueState queue) {
    state.task_handles.push_back(0);
    state.task_queue.push_back(queue);
    state.task_urls.push_back(url);
    platform::ReportList& list = *window.download_list();
    list.insert_item(list.item_count(), record.name);
    if (queue == QueueState::paused) show_status(window, state.task_handles.size() - 1, "暂停中");
    if (queue == QueueState::waiting) show_status(window, state.task_handles.size() - 1, "等待中");
}

}  // namespace

bool add_download(AppState& state, DriveWindow& window, const DownloadRecord& record, const Text& url) {
    if (state.downloads.find_target(record.name, record.folder, record.backend)) return false;
    note_unsaved(state, state.downloads.add(record));
    append_row(state, window, record, url, QueueState::waiting);
    const std::size_t row = state.task_handles.size() - 1;
    if (has_free_place(state.task_queue, state.max_downloads)) {
        show_status(window, row, "");  // the monitor fills it in, as for any running download
        if (!begin_transfer(state, window, row) && row < state.task_queue.size() &&
            state.task_queue[row] == QueueState::waiting) {
            show_status(window, row, "等待中");
        }
    }
    return true;
}

bool begin_transfer(AppState& state, DriveWindow& window, std::size_t row) {
    if (row >= state.task_handles.size()) return false;
    if (on_daemon(state, row)) return begin_on_daemon(state, window, row);
    if (state.task_handles[row] != 0) {
        state.engine.XL_StartTask(state.task_handles[row]);
        state.task_queue[row] = QueueState::running;
        return true;
    }
    Text url = state.task_urls[row];
    if (url.empty()) {
        if (state.bdstoken.empty()) return false;  // the service would refuse: wait for the sign-in
        url = fresh_address(state, window, row);
        if (url.empty()) return false;
    }
    const DownloadRecord& record = state.downloads.records()[row];
    if (state.task_params.build(url, record.name, record.folder, std::nullopt, std::nullopt, false, true, true) ==
        nullptr) {
        return false;
    }
    state.task_handles[row] = state.engine.XL_CreateTask(state.task_params.address());
    state.engine.XL_StartTask(state.task_handles[row]);
    state.task_info.build();
    state.task_queue[row] = QueueState::running;
    state.task_urls[row].clear();  // it lives in the engine's task now; a later start asks afresh
    return true;
}

void start_due_downloads(AppState& state, DriveWindow& window) {
    // A start may drop a row (a file that is gone): decide again after every one.
    for (std::size_t attempts = state.task_queue.size(); attempts > 0; --attempts) {
        std::vector<QueueState> states = state.task_queue;
        if (state.bdstoken.empty()) {
            // Rows that need the service wait for the sign-in; they do not take a place meanwhile.
            for (std::size_t i = 0; i < states.size(); ++i) {
                if (states[i] == QueueState::waiting && state.task_urls[i].empty() && state.task_handles[i] == 0 &&
                    !(on_daemon(state, i) && !state.downloads.records()[i].gid.empty())) {
                    states[i] = QueueState::ended;
                }
            }
        }
        const std::vector<std::size_t> due = due_to_start(states, state.max_downloads);
        if (due.empty()) return;
        const std::size_t row = due.front();
        if (state.task_queue[row] == QueueState::waiting) show_status(window, row, "");
        if (!begin_transfer(state, window, row) && row < state.task_queue.size() &&
            state.task_queue[row] == QueueState::waiting) {
            show_status(window, row, "等待中");
            return;  // cannot start now; try again at a later tick
        }
    }
}

void restore_downloads(AppState& state, DriveWindow& window) {
    // At start the list is empty and takes the file's records as they are: adding them one
    // by one would write a shorter file first, and a crash then would lose the rest.
    const std::size_t shown = state.downloads.size();
    const LoadedDownloads loaded = shown == 0 ? state.downloads.load() : load_download_list(state.downloads.file());
    if (loaded.skipped_lines > 0) {
        platform::show_message(utf8_to_ansi("下载列表中有 ") + std::to_string(loaded.skipped_lines) +
                               utf8_to_ansi(" 行无法读取，已跳过；原文件保存在 ") + loaded.kept_aside.string());
    }
    for (const DownloadRecord& record : loaded.records) {
        if (shown != 0) {
            if (state.downloads.find_target(record.name, record.folder, record.backend)) continue;
            note_unsaved(state, state.downloads.add(record));
        }
        append_row(state, window, record, {}, record.paused ? QueueState::paused : QueueState::waiting);
    }
    if (!state.task_handles.empty() && window.poll_timer()->period() == 0) window.poll_timer()->set_period(1000);
    start_due_downloads(state, window);
}

void drop_download_row(AppState& state, DriveWindow& window, std::size_t row) {
    if (row >= state.task_handles.size()) return;
    if (row < state.downloads.size()) {
        // A download that leaves this way no longer holds its selection's report back.
        const DownloadRecord& record = state.downloads.records()[row];
        const SelectionReports::Ended ended = state.reports.forget(record.folder + "/" + record.name);
        if (ended.report) platform::show_message_later(*ended.report, utf8_to_ansi("下载器提示"), {});
    }
    const auto at = static_cast<std::ptrdiff_t>(row);
    state.task_handles.erase(state.task_handles.begin() + at);
    state.task_queue.erase(state.task_queue.begin() + at);
    state.task_urls.erase(state.task_urls.begin() + at);
    note_unsaved(state, state.downloads.remove(row));
    window.download_list()->delete_row(static_cast<int>(row));
}
