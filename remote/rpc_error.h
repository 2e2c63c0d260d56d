#pragma once
// What went wrong in a call to the aria2 daemon, as a value that names the cause, and the
// Chinese text the windows and the command line show for it.

#include "ground/gbk_text.h"

namespace remote {

enum class RpcErrorKind {
    BadAddress,    // the daemon's address is empty or not an http(s) address
    BadRequest,    // the download itself cannot be handed over (a file name with a folder in it, ...)
    Unreachable,   // connection refused, no route, or no answer in time
    Unauthorized,  // the daemon refused the secret
    Rejected,      // a JSON-RPC error: aria2 refused the call (a bad URL, a task in the wrong state)
    UnknownTask,   // the daemon does not know the task's id (any more)
    Malformed,     // the answer is not a JSON-RPC answer of aria2
};

struct RpcError {
    RpcErrorKind kind = RpcErrorKind::Malformed;
    int code = 0;    // aria2's JSON-RPC error code for Rejected and UnknownTask, the HTTP status for Malformed
    Text detail;     // aria2's own message (GBK) or what was wrong locally; never the secret
};

// One line for a message box or a terminal (GBK), naming the cause and what to check.
Text rpc_error_text(const RpcError& error);

}  // namespace remote
