// The folder listing API and the download-locating API, answered the way the service
// answers: JSON with \uXXXX escapes and "\/", refusals as JSON error codes.

#include "fakedrive/json_text.h"
#include "fakedrive/server_state.h"

#include <chrono>
#include <thread>

namespace fakedrive {
namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

// Steady-clock ticks reduced below 1000000007 and written as a bare JSON number; two calls differ
// only as far as the clock has moved between them.
std::string request_id() {
    return std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
}

// For example, list_error(-6) gives {"errno":-6,"request_id":N}. Callers leave the HTTP status at
// 200.
std::string list_error(int code) {
    return "{\"errno\":" + std::to_string(code) + ",\"request_id\":" + request_id() + "}";
}

// One listing object. All four time fields carry the same mtime, and category is 6 for a folder
// and 4 for a file.
std::string entry_json(const DriveEntry& e, std::uint64_t fs_id) {
    const std::string t = std::to_string(e.mtime);
    return "{\"server_filename\":" + json_string(e.name) + ",\"isdir\":" + (e.is_dir ? "1" : "0") +
           ",\"category\":" + (e.is_dir ? "6" : "4") + ",\"size\":" + std::to_string(e.size) +
           ",\"fs_id\":" + std::to_string(fs_id) + ",\"path\":" + json_string(e.path) +
           ",\"local_ctime\":" + t + ",\"local_mtime\":" + t + ",\"server_ctime\":" + t +
           ",\"server_mtime\":" + t + ",\"unlist\":0,\"oper_id\":0}";
}


// A slow service: the answer waits, the server goes on serving others meanwhile.
void api_delay(const ServerState& state) {
    // A zero or negative delay skips the wait; the sleep holds only the handler's own thread.
    if (const int ms = state.faults.api_delay_ms; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void add_drive_api_routes(httplib::Server& server, ServerState& state) {
    server.Get("/api/list", [&state](const httplib::Request& req, httplib::Response& res) {
        // The delay comes before any check, so refusals are delayed too.
        api_delay(state);
        const std::string session = state.session_of(req);
        // Needs both a correctly signed session cookie and a bdstoken equal to token_for(session).
        // Failing either gives errno -6 with status 200.
        if (session.empty() || req.get_param_value("bdstoken") != state.token_for(session)) {
            res.set_content(list_error(-6), kJsonType);  // not signed in
            return;
        }
        // Only desc=1 sorts newest first; any other value, or none, lists oldest first.
        const bool newest_first = req.get_param_value("desc") == "1";
        const auto entries = state.drive.list(req.get_param_value("dir"), newest_first);
        if (!entries) {
            // A missing path, a path that would leave the root, or a file rather than a folder all
            // give errno -9.
            res.set_content(list_error(-9), kJsonType);  // no such folder
            return;
        }
        // num is clamped to 1..1000 (default 100) and page to at least 1. With page=3 and num=100,
        // entries 200 to 299 are sent; a page past the end gives an empty list with errno 0.
        const int num = std::max(1, std::min(int_param(req, "num", 100), 1000));
        const int page = std::max(1, int_param(req, "page", 1));
        std::string body = "{\"errno\":0,\"guid_info\":\"\",\"list\":[";
        const std::size_t first = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(num);
        for (std::size_t i = first; i < entries->size() && i < first + static_cast<std::size_t>(num); ++i) {
            if (i != first) body += ",";
            // fs_id is the path's hash reduced to at most twelve digits. It stays the same for a
            // given path while the process runs, and two paths may share one.
            body += entry_json((*entries)[i], std::hash<std::string>{}((*entries)[i].path) % 1000000000000ull);
        }
        body += "],\"request_id\":" + request_id() + ",\"guid\":0}";
        res.set_content(body, kJsonType);
    });

    server.Get("/rest/2.0/pcs/file", [&state](const httplib::Request& req, httplib::Response& res) {
        api_delay(state);
        // Only method=locatedownload is served; anything else gets a 400 before sign-in is
        // checked.
        if (req.get_param_value("method") != "locatedownload") {
            res.status = 400;
            res.set_content("{\"error_code\":31023,\"error_msg\":\"param error\"}", kJsonType);
            return;
        }
        // Only the session cookie is checked here; bdstoken is not required.
        if (!state.signed_in(req)) {
            res.status = 403;
            res.set_content("{\"error_code\":31045,\"error_msg\":\"user not exists\",\"request_id\":" +
                                request_id() + "}",
                            kJsonType);
            return;
        }
        const std::string path = req.get_param_value("path");
        const auto file = state.drive.locate(path);
        std::error_code ec;
        // Folders count as missing. A file-system error only sets ec, and is_regular_file then
        // reports false.
        if (!file || !std::filesystem::is_regular_file(*file, ec)) {
            res.status = 404;
            res.set_content("{\"error_code\":31066,\"error_msg\":\"file does not exist\",\"request_id\":" +
                                request_id() + "}",
                            kJsonType);
            return;
        }
        std::string body = "{\"urls\":[";
        // One object per line from 1 to options.lines, each with its own signed link. A value of 0
        // or less gives an empty urls array.
        for (int line = 1; line <= state.options.lines; ++line) {
            const std::string url = state.signed_link(path, line);
            if (line > 1) body += ",";
            body += "{\"url\":" + json_string(url, state.options.escape_slashes) + "}";
        }
        body += "],\"rank_param\":{\"max_continuous_failure\":5,\"bak_rank_slice_num\":3},"
                "\"max_timeout\":15,\"min_timeout\":3,\"sl\":79,\"request_id\":" + request_id() + "}";
        res.set_content(body, kJsonType);
    });
}

}  // namespace fakedrive
