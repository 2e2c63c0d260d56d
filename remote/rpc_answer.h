#pragma once
// aria2's JSON-RPC on the wire: the request body of a call, and the answers read into
// values. Everything that comes from the daemon is outside bytes: any answer gives a
// value or an RpcError, never an exception or a crash.

#include "remote/remote_task.h"
#include "remote/rpc_result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace remote {

// The largest answer read; a bigger one is Malformed.
inline constexpr std::size_t kMaxAnswerBytes = 8u << 20;

// The keys tellStatus is asked for: what RemoteTaskState holds.
const nlohmann::json& task_state_keys();

// {"jsonrpc":"2.0","id":id,"method":method,"params":["token:SECRET", params...]}; without
// a secret the token is left out. `params` is an array.
std::string rpc_request_body(std::string_view id, std::string_view method, const std::string& secret,
                             const nlohmann::json& params);

// The "result" of an answer to the call with `id`, or the error it names: "Unauthorized"
// is Unauthorized, an unknown id UnknownTask, any other error Rejected with aria2's
// message. A body that is not such an answer is Malformed with the HTTP status.
RpcResult<nlohmann::json> read_rpc_answer(std::string_view body, std::string_view id, int http_status);

// A result that is a task id (addUri, pause, unpause, remove).
RpcResult<std::string> read_gid(const nlohmann::json& result);
// tellStatus's result.
RpcResult<RemoteTaskState> read_task_state(const nlohmann::json& result);
// One entry of system.multicall's result for a tellStatus: [result], or a fault
// {"code":..,"message":..} read as read_rpc_answer reads an error.
RpcResult<RemoteTaskState> read_multicall_state(const nlohmann::json& entry);
// getVersion's result: the version text.
RpcResult<std::string> read_version(const nlohmann::json& result);
// removeDownloadResult's result: "OK".
RpcStatus read_ok(const nlohmann::json& result);

// aria2's task ids are 16 hex digits.
bool is_gid(std::string_view text);

}  // namespace remote
