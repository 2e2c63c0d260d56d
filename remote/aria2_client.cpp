#include "remote/aria2_client.h"

#include "ground/text.h"
#include "platform/system/net.h"
#include "remote/daemon_address.h"
#include "remote/rpc_answer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <optional>
#include <thread>

namespace remote {
namespace {

using nlohmann::json;

RpcError bad_request(const char* utf8_why) { return RpcError{RpcErrorKind::BadRequest, 0, utf8_to_ansi(utf8_why)}; }

// "HTTP/1.1 200 OK\r\n..." gives 200; 0 when there is no status line.
int status_of(const std::string& raw_headers) {
    const std::size_t space = raw_headers.find(' ');
    if (raw_headers.rfind("HTTP/", 0) != 0 || space == std::string::npos) return 0;
    int status = 0;
    std::from_chars(raw_headers.data() + space + 1, raw_headers.data() + raw_headers.size(), status);
    return status;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// GBK to UTF-8 for the wire; nothing when a non-empty text cannot be converted.
std::optional<std::string> wire_text(const Text& text) {
    if (text.empty()) return std::string();
    std::string utf8 = ansi_to_utf8(text);
    if (utf8.empty()) return std::nullopt;
    return utf8;
}

// The address as the engine fetches it: JSON's escaped slashes ("\/") undone, other
// backslashes made slashes, blanks, controls and non-ASCII bytes (UTF-8) percent-encoded.
std::string wire_address(const std::string& utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\\' && i + 1 < utf8.size() && utf8[i + 1] == '/') continue;
        if (c == '\\') {
            out += '/';
        } else if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// The options of addUri, or why the download cannot be handed over. aria2 joins "out"
// to "dir" as it is, so a name with a folder in it could land outside the folder.
RpcResult<json> add_options(const RemoteDownload& d) {
    json options = json::object();
    const auto folder = wire_text(d.folder);
    const auto name = wire_text(d.file_name);
    const auto referer = wire_text(d.referer);
    const auto agent = wire_text(d.user_agent);
    if (!folder || !name || !referer || !agent) return bad_request("文件夹、文件名或请求头无法转换为 UTF-8");
    if (has_line_break(*folder)) return bad_request("文件夹名含有换行");
    if (!folder->empty()) options["dir"] = *folder;
    if (!name->empty()) {
        if (name->find_first_of("/\\") != std::string::npos || *name == "." || *name == ".." ||
            has_line_break(*name)) {
            return bad_request("文件名不能含有文件夹");
        }
        options["out"] = *name;
    }
    if (has_line_break(*referer) || has_line_break(*agent)) return bad_request("请求头含有换行");
    if (!referer->empty()) options["referer"] = *referer;
    if (!agent->empty()) options["user-agent"] = *agent;
    json headers = json::array();
    for (const Text& line : d.headers) {
        const auto utf8 = wire_text(line);
        if (!utf8) return bad_request("文件夹、文件名或请求头无法转换为 UTF-8");
        if (utf8->empty()) continue;
        // A line break would let one header write further ones into aria2's request.
        if (has_line_break(*utf8) || utf8->find(':') == std::string::npos || utf8->front() == ':') {
            return bad_request("请求头不是一行“名称: 值”");
        }
        headers.push_back(*utf8);
    }
    if (!headers.empty()) options["header"] = std::move(headers);
    return options;
}

}  // namespace

struct Aria2Client::Impl {
    std::optional<DaemonAddress> address;
    std::string secret;
    std::chrono::milliseconds timeout;
    std::unique_ptr<platform::net::Session> session;
    std::atomic<unsigned> next_id{1};

    // One call: the request sent, the answer read into its result or its error.
    RpcResult<json> call(const char* method, const json& params) {
        if (!address) return RpcError{RpcErrorKind::BadAddress, 0, {}};
        if (!session) return RpcError{RpcErrorKind::Unreachable, 0, {}};
        const auto connection = platform::net::connect(*session, address->host, address->port);
        if (!connection) return RpcError{RpcErrorKind::BadAddress, 0, {}};
        platform::net::RequestSettings settings;
        settings.secure = address->secure;
        settings.follow_redirects = false;
        settings.cookies = platform::net::CookieMode::Off;
        settings.timeout_ms = static_cast<long>(timeout.count());
        // An answer is a few hundred bytes: a daemon that takes the call and stays silent
        // is as unreachable as one that refuses it.
        settings.total_timeout_ms = static_cast<long>(timeout.count());
        settings.max_body_bytes = kMaxAnswerBytes;  // an endless answer is cut off as it arrives
        auto request = platform::net::Request::open(*connection, "POST", address->path, settings);
        if (!request || !request->add_headers("Content-Type: application/json\r\nAccept: application/json", true)) {
            return RpcError{RpcErrorKind::BadAddress, 0, {}};
        }
        const std::string id = "tarrow-" + std::to_string(next_id++);
        if (request->send(rpc_request_body(id, method, secret, params)) != platform::net::SendResult::Ok) {
            return RpcError{RpcErrorKind::Unreachable, 0, {}};
        }
        const int http_status = status_of(request->raw_headers());
        std::string body, chunk;
        for (;;) {
            if (!request->read(chunk, 1 << 16)) {
                if (request->body_too_large()) {
                    return RpcError{RpcErrorKind::Malformed, http_status, utf8_to_ansi("回答超过 8 MiB，已拒绝")};
                }
                return RpcError{RpcErrorKind::Unreachable, 0, {}};
            }
            if (chunk.empty()) break;
            body += chunk;
            if (body.size() > kMaxAnswerBytes) return RpcError{RpcErrorKind::Malformed, http_status, {}};
        }
        return read_rpc_answer(body, id, http_status);
    }

    RpcResult<json> call_on_task(const char* method, const std::string& gid, json more = json::array()) {
        if (!is_gid(gid)) return bad_request("任务编号不是 aria2 的 16 位编号");
        json params = json::array({gid});
        for (json& p : more) params.push_back(std::move(p));
        return call(method, params);
    }
};

Aria2Client::Aria2Client(const std::string& address, std::string secret, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
    impl_->address = parse_daemon_address(address);
    impl_->secret = std::move(secret);
    impl_->timeout = timeout;
    // Straight to the daemon: a proxy of the environment has no business with a machine of the user's own.
    impl_->session = platform::net::open_session("Tarrow", "");
}

Aria2Client::~Aria2Client() = default;

RpcResult<std::string> Aria2Client::version() {
    auto answer = impl_->call("aria2.getVersion", json::array());
    if (!answer) return answer.error();
    return read_version(answer.value());
}

namespace {

// The address as aria2 takes it, or empty when it is not an http(s) one.
std::string http_address(const Text& line) {
    const auto utf8 = wire_text(line);
    std::string url = utf8 ? wire_address(*utf8) : std::string();
    const bool http = starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://");
    return http ? url : std::string();
}

}  // namespace

RpcResult<std::string> Aria2Client::add(const RemoteDownload& download) {
    const std::string url = http_address(download.url);
    if (url.empty()) return bad_request("下载地址不是 http(s) 地址");
    json uris = json::array({url});
    for (const Text& more : download.more_urls) {
        std::string line = http_address(more);
        if (!line.empty() && std::find(uris.begin(), uris.end(), line) == uris.end()) uris.push_back(std::move(line));
    }
    auto options = add_options(download);
    if (!options) return options.error();
    auto answer = impl_->call("aria2.addUri", json::array({std::move(uris), std::move(options.value())}));
    if (!answer) return answer.error();
    return read_gid(answer.value());
}

RpcResult<RemoteTaskState> Aria2Client::status(const std::string& gid) {
    auto answer = impl_->call_on_task("aria2.tellStatus", gid, json::array({task_state_keys()}));
    if (!answer) return answer.error();
    auto state = read_task_state(answer.value());
    if (state && state.value().gid.empty()) state.value().gid = gid;
    return state;
}

RpcResult<std::vector<RpcResult<RemoteTaskState>>> Aria2Client::statuses(const std::vector<std::string>& gids) {
    json calls = json::array();
    for (const std::string& gid : gids) {
        json params = json::array();
        if (!impl_->secret.empty()) params.push_back("token:" + impl_->secret);
        params.push_back(gid);
        params.push_back(task_state_keys());
        calls.push_back(json{{"methodName", "aria2.tellStatus"}, {"params", std::move(params)}});
    }
    std::vector<RpcResult<RemoteTaskState>> states;
    if (gids.empty()) return states;
    // The secret travels inside each call; system.multicall itself takes none.
    const std::string secret = std::exchange(impl_->secret, std::string());
    auto answer = impl_->call("system.multicall", json::array({std::move(calls)}));
    impl_->secret = secret;
    if (!answer) return answer.error();
    const json& results = answer.value();
    if (!results.is_array() || results.size() != gids.size()) return RpcError{RpcErrorKind::Malformed, 0, {}};
    states.reserve(gids.size());
    for (std::size_t i = 0; i < gids.size(); ++i) {
        auto state = is_gid(gids[i]) ? read_multicall_state(results[i])
                                     : RpcResult<RemoteTaskState>(bad_request("任务编号不是 aria2 的 16 位编号"));
        if (!state && state.error().kind == RpcErrorKind::Unauthorized) return state.error();
        if (state && state.value().gid.empty()) state.value().gid = gids[i];
        states.push_back(std::move(state));
    }
    return states;
}

RpcStatus Aria2Client::pause(const std::string& gid) {
    auto answer = impl_->call_on_task("aria2.pause", gid);
    if (!answer) return answer.error();
    auto id = read_gid(answer.value());
    if (!id) return id.error();
    return Done{};
}

RpcStatus Aria2Client::unpause(const std::string& gid) {
    auto answer = impl_->call_on_task("aria2.unpause", gid);
    if (!answer) return answer.error();
    auto id = read_gid(answer.value());
    if (!id) return id.error();
    return Done{};
}

RpcStatus Aria2Client::remove(const std::string& gid) {
    auto removed = impl_->call_on_task("aria2.remove", gid);
    // A task that has stopped already cannot be removed, only its result; every other
    // error (the daemon gone, the secret refused, an unknown id) is the answer.
    if (!removed && removed.error().kind != RpcErrorKind::Rejected) return removed.error();
    // aria2 stops an active task on its own time: its result appears once it has.
    const auto until = std::chrono::steady_clock::now() + impl_->timeout;
    for (;;) {
        auto state = status(gid);
        // A task removed before it ever ran (waiting, paused) leaves no result behind.
        if (!state && removed && state.error().kind == RpcErrorKind::UnknownTask) return Done{};
        if (!state) return state.error();
        const std::int32_t stat = state.value().stat;
        if (stat == kStatFinished || stat == kStatFailed) break;
        if (!removed || std::chrono::steady_clock::now() > until) {
            return removed ? RpcError{RpcErrorKind::Rejected, 0, utf8_to_ansi("任务未能停止")} : removed.error();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto purged = impl_->call_on_task("aria2.removeDownloadResult", gid);
    if (!purged) return purged.error();
    return read_ok(purged.value());
}

}  // namespace remote
