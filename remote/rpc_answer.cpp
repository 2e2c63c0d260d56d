/*
 * Builds aria2 JSON-RPC request bodies and reads the daemon's answers into values. read_rpc_answer
 * checks the envelope (size, JSON, id, error object) and hands back the raw "result". The read_*
 * functions then turn that result into a gid, task state, version or "OK". Every unexpected shape
 * becomes a Malformed RpcError rather than an exception. Error messages are sorted into
 * Unauthorized, UnknownTask or Rejected the same way for a single call and for a multicall entry.
 */
#include "remote/rpc_answer.h"

#include "ground/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace remote {
namespace {

using nlohmann::json;

// The HTTP status defaults to 0 for results read after the envelope; a status of 0 is left out of
// the shown text.
RpcError malformed(int http_status = 0) { return RpcError{RpcErrorKind::Malformed, http_status, {}}; }

// aria2 writes every number of a status as a decimal string.
bool read_count(const json& object, const char* key, std::int64_t& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;  // a key aria2 leaves out keeps its default
    if (!it->is_string()) return false;
    const std::string& digits = it->get_ref<const std::string&>();
    if (digits.empty()) return false;
    std::int64_t value = 0;
    const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (fault != std::errc() || end != digits.data() + digits.size() || value < 0) return false;
    out = value;
    return true;
}

// No indentation and no ASCII escaping. Invalid UTF-8, for example GBK bytes in a secret, is
// replaced with U+FFFD instead of making dump throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// A function-local static, built once on the first call; each call returns the same array.
const nlohmann::json& task_state_keys() {
    static const json keys = {"gid",           "status",    "totalLength",  "completedLength",
                              "downloadSpeed", "errorCode", "errorMessage", "files"};
    return keys;
}

// The token goes first, then each element of `params` in order. For example, secret "s" and params
// ["g"] give "params":["token:s","g"].
std::string rpc_request_body(std::string_view id, std::string_view method, const std::string& secret,
                             const nlohmann::json& params) {
    json all = json::array();
    if (!secret.empty()) all.push_back("token:" + secret);
    for (const json& p : params) all.push_back(p);
    return dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(all)}});
}

RpcResult<nlohmann::json> read_rpc_answer(std::string_view body, std::string_view id, int http_status) {
    // The JSON library takes a NUL byte for the end of the input and would overlook what follows.
    if (body.size() > kMaxAnswerBytes || body.find('\0') != std::string_view::npos) return malformed(http_status);
    // With exceptions off, invalid JSON yields a discarded value instead of throwing.
    json answer = json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return malformed(http_status);
    // aria2 answers a call it could not read with a null id; any other id is not ours.
    const auto answer_id = answer.find("id");
    // The id must be a JSON string equal to ours; a numeric id with the same digits does not
    // match.
    const bool our_id = answer_id != answer.end() && answer_id->is_string() && answer_id->get_ref<const std::string&>() == id;
    const auto error = answer.find("error");
    if (error != answer.end()) {
        if (!error->is_object()) return malformed(http_status);
        const auto code = error->find("code");
        const auto message = error->find("message");
        if (code == error->end() || !code->is_number_integer() || message == error->end() || !message->is_string()) {
            return malformed(http_status);
        }
        const std::string& text = message->get_ref<const std::string&>();
        // The code is clamped to ±1,000,000 so the conversion to int cannot overflow.
        const int number = static_cast<int>(std::clamp<std::int64_t>(code->get<std::int64_t>(), -1000000, 1000000));
        // Unauthorized is reported whatever id the answer carries.
        if (text == "Unauthorized") return RpcError{RpcErrorKind::Unauthorized, number, {}};
        if (!our_id && !(answer_id != answer.end() && answer_id->is_null())) return malformed(http_status);
        // aria2's words for an id it does not hold: "GID ... is not found", "No such download for GID#...".
        const bool unknown = text.find("is not found") != std::string::npos || text.rfind("No such download", 0) == 0;
        return RpcError{unknown ? RpcErrorKind::UnknownTask : RpcErrorKind::Rejected, number, utf8_to_ansi(text)};
    }
    const auto result = answer.find("result");
    // An answer holding both "error" and "result" has already been read as an error above.
    if (!our_id || result == answer.end()) return malformed(http_status);
    return json(std::move(*result));
}

RpcResult<RemoteTaskState> read_multicall_state(const nlohmann::json& entry) {
    // A successful multicall entry is a one-element array. Any other array is not an object and
    // falls through to Malformed.
    if (entry.is_array() && entry.size() == 1) return read_task_state(entry[0]);
    if (!entry.is_object()) return malformed();
    const auto code = entry.find("code");
    const auto message = entry.find("message");
    if (code == entry.end() || !code->is_number_integer() || message == entry.end() || !message->is_string()) {
        return malformed();
    }
    const std::string& text = message->get_ref<const std::string&>();
    // Read like an error in read_rpc_answer, but without an id check, since multicall entries
    // carry no id.
    const int number = static_cast<int>(std::clamp<std::int64_t>(code->get<std::int64_t>(), -1000000, 1000000));
    if (text == "Unauthorized") return RpcError{RpcErrorKind::Unauthorized, number, {}};
    const bool unknown = text.find("is not found") != std::string::npos || text.rfind("No such download", 0) == 0;
    return RpcError{unknown ? RpcErrorKind::UnknownTask : RpcErrorKind::Rejected, number, utf8_to_ansi(text)};
}

bool is_gid(std::string_view text) {
    // Exactly 16 characters, with hex digits in either case.
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

RpcResult<std::string> read_gid(const nlohmann::json& result) {
    if (!result.is_string() || !is_gid(result.get_ref<const std::string&>())) return malformed();
    return result.get<std::string>();
}

// "gid" is optional because tellStatus returns only the keys asked for; "status" is required, and
// an unknown status is Malformed.
RpcResult<RemoteTaskState> read_task_state(const nlohmann::json& result) {
    if (!result.is_object()) return malformed();
    RemoteTaskState state;
    const auto gid = result.find("gid");
    if (gid != result.end()) {
        if (!gid->is_string() || !is_gid(gid->get_ref<const std::string&>())) return malformed();
        state.gid = gid->get<std::string>();
    }
    const auto status = result.find("status");
    if (status == result.end() || !status->is_string()) return malformed();
    const std::string& s = status->get_ref<const std::string&>();
    if (s == "active") state.stat = kStatDownloading;
    else if (s == "waiting") state.stat = kStatWaiting;
    else if (s == "paused") state.stat = kStatPaused;
    else if (s == "complete") state.stat = kStatFinished;
    else if (s == "error" || s == "removed") state.stat = kStatFailed;
    else return malformed();

    // A count that is absent stays 0; the speed and error code go through temporaries first.
    std::int64_t speed = 0, code = 0;
    if (!read_count(result, "totalLength", state.total_bytes) ||
        !read_count(result, "completedLength", state.done_bytes) || !read_count(result, "downloadSpeed", speed) ||
        !read_count(result, "errorCode", code)) {
        return malformed();
    }
    // The speed is capped at INT32_MAX so the narrowing cast cannot wrap.
    state.bytes_per_second = static_cast<std::int32_t>(std::min<std::int64_t>(speed, std::numeric_limits<std::int32_t>::max()));
    // "removed" always gets kFailRemoved, whatever errorCode says. For "error", errorCode "3"
    // gives 3 and "0" or a missing code gives 1.
    if (s == "removed") {
        state.fail_code = kFailRemoved;
    } else if (s == "error") {
        // An error without a code is still a failure: aria2's "unknown error".
        state.fail_code = code > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(code, 1000000)) : 1;
        const auto message = result.find("errorMessage");
        // The message is read only for "error". A message that is not a string is ignored rather
        // than made Malformed.
        if (message != result.end() && message->is_string()) state.failure = utf8_to_ansi(message->get_ref<const std::string&>());
    }

    // Only the first file's path is taken. A missing files key, an empty list or a missing path
    // leaves `file` empty, but a wrong type is Malformed.
    const auto files = result.find("files");
    if (files != result.end()) {
        if (!files->is_array()) return malformed();
        if (!files->empty()) {
            const json& first = files->front();
            if (!first.is_object()) return malformed();
            const auto path = first.find("path");
            if (path != first.end()) {
                if (!path->is_string()) return malformed();
                state.file = utf8_to_ansi(path->get_ref<const std::string&>());
            }
        }
    }
    return state;
}

RpcResult<std::string> read_version(const nlohmann::json& result) {
    if (!result.is_object()) return malformed();
    const auto version = result.find("version");
    if (version == result.end() || !version->is_string()) return malformed();
    return version->get<std::string>();
}

RpcStatus read_ok(const nlohmann::json& result) {
    // Only the exact string "OK" counts as success.
    if (!result.is_string() || result.get_ref<const std::string&>() != "OK") return malformed();
    return Done{};
}

}  // namespace remote
