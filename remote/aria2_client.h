#pragma once
// A client of an aria2 daemon's JSON-RPC over HTTP(S) (aria2c --enable-rpc), one blocking
// call at a time per method, each a whole exchange with its own connection. Every call
// sends the secret as aria2's token; the secret is never put into an error or a log.

#include "ground/gbk_text.h"
#include "remote/remote_task.h"
#include "remote/rpc_result.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace remote {

// One download to hand to the daemon, with what a download line may need. Texts are GBK.
struct RemoteDownload {
    Text url;                   // the http(s) address to fetch, as a download line gives it ("\/" too)
    std::vector<Text> more_urls;  // further lines of the same file; aria2 spreads its connections over them
    Text folder;                // aria2's "dir": a folder on the daemon's machine; empty: the daemon's own
    Text file_name;             // aria2's "out": a bare name; empty: aria2 names the file
    Text referer;               // "referer"; empty: none
    Text user_agent;            // "user-agent"; empty: aria2's own
    std::vector<Text> headers;  // "header": whole "Name: value" lines (a cookie line goes here)
};

class Aria2Client {
public:
    // `address` as parse_daemon_address reads it; an unusable one makes every call give
    // BadAddress. `timeout` bounds each exchange as a whole (remove() also waits up to it for the task to stop).
    Aria2Client(const std::string& address, std::string secret,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~Aria2Client();
    Aria2Client(const Aria2Client&) = delete;
    Aria2Client& operator=(const Aria2Client&) = delete;

    // aria2.getVersion: the daemon's version text. A cheap check of address and secret.
    RpcResult<std::string> version();

    // aria2.addUri with `url` and every usable further line: the new task's id (gid). A
    // further line that is not an http(s) address is left out; a bad `url` refuses the whole.
    RpcResult<std::string> add(const RemoteDownload& download);

    // aria2.tellStatus, read into the list's terms.
    RpcResult<RemoteTaskState> status(const std::string& gid);

    // aria2.tellStatus of every task in one request (system.multicall): one result per
    // gid, in order. The whole call fails only when the daemon as a whole does.
    RpcResult<std::vector<RpcResult<RemoteTaskState>>> statuses(const std::vector<std::string>& gids);

    // aria2.pause and aria2.unpause.
    RpcStatus pause(const std::string& gid);
    RpcStatus unpause(const std::string& gid);

    // aria2.remove, then aria2.removeDownloadResult once the task has stopped, so nothing of
    // it is left in the daemon's lists. A task that had already stopped (finished, failed)
    // only loses its result. Files on the daemon's disk stay.
    RpcStatus remove(const std::string& gid);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace remote
