#pragma once
// The rows of the download list that an aria2 daemon fetches: which they are, the client
// that reaches the daemon, and the download handed to it. The monitor, the queue and the
// task menu branch here, once per operation, between the engine and the daemon.

#include "ground/gbk_text.h"
#include "remote/aria2_client.h"
#include "transfers/download_record.h"

#include <chrono>
#include <cstddef>

struct AppState;

// Whether row `row` is fetched by the daemon.
bool on_daemon(const AppState& state, std::size_t row);

// A client for the daemon in the settings. A tick asks with a shorter bound than a click,
// so a daemon that does not answer holds the window less.
remote::Aria2Client daemon_client(const AppState& state,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

// What the daemon fetches for `record` from `url`: into the record's folder on its
// machine, under the record's name.
remote::RemoteDownload daemon_download(const DownloadRecord& record, const Text& url);

// Whether the error is the daemon's as a whole (not reached, secret refused, not aria2),
// not one task's: then no other task can be handed to it either.
bool daemon_down_cause(const remote::RpcError& error);

// A few words for the row's state column: "无法连接", "密钥错误", ...
Text daemon_status_text(const remote::RpcError& error);

// "NAME 已取消下载或下载失败…代码：N": the message of a failed or deleted download.
Text failure_message(const Text& name, int code);
