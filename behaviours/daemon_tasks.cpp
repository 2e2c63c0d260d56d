/*
 * Lets the download code treat rows fetched by the aria2 daemon apart from the engine's. It tells
 * which rows those are, builds a client and a request, and turns RPC errors into a daemon-wide
 * verdict or a status word.
 */
#include "behaviours/daemon_tasks.h"

#include "ground/text.h"
#include "windows/app_state.h"

#include <string>

bool on_daemon(const AppState& state, std::size_t row) {
    // A row past the end counts as not on the daemon, so records() is never indexed out of range.
    return row < state.downloads.size() && state.downloads.records()[row].backend == DownloadBackend::daemon;
}

remote::Aria2Client daemon_client(const AppState& state, std::chrono::milliseconds timeout) {
    return remote::Aria2Client(state.daemon.address, state.daemon.secret, timeout);
}

remote::RemoteDownload daemon_download(const DownloadRecord& record, const Text& url) {
    remote::RemoteDownload download;
    download.url = url;
    download.folder = record.folder;
    download.file_name = record.name;
    return download;
}

Text failure_message(const Text& name, int code) {
    return name + utf8_to_ansi(" 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：") + std::to_string(code);
}

bool daemon_down_cause(const remote::RpcError& error) {
    using remote::RpcErrorKind;
    // UnknownTask, BadRequest and Rejected concern a single task, so they give false.
    return error.kind == RpcErrorKind::Unreachable || error.kind == RpcErrorKind::Unauthorized ||
           error.kind == RpcErrorKind::BadAddress || error.kind == RpcErrorKind::Malformed;
}

Text daemon_status_text(const remote::RpcError& error) {
    using remote::RpcErrorKind;
    switch (error.kind) {
    case RpcErrorKind::Unreachable: return utf8_to_ansi("无法连接");
    case RpcErrorKind::Unauthorized: return utf8_to_ansi("密钥错误");
    case RpcErrorKind::BadAddress: return utf8_to_ansi("地址无效");
    case RpcErrorKind::UnknownTask: return utf8_to_ansi("远程任务已不存在");
    case RpcErrorKind::Malformed: return utf8_to_ansi("不是 aria2");
    case RpcErrorKind::BadRequest:
    // These two fall through to the generic 远程出错 below, as would any value the switch does not
    // name.
    case RpcErrorKind::Rejected: break;
    }
    return utf8_to_ansi("远程出错");
}
