// An aria2 daemon's answers, read as the client reads them: any bytes give a value or a
// named error, and what is read stays within the list's terms.

#include "fuzz/fuzz_check.h"
#include "fuzz/json_check.h"
#include "remote/rpc_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto answer = remote::read_rpc_answer(body, "tarrow-1", 200);
    if (!answer) {
        FUZZ_CHECK(answer.error().kind != remote::RpcErrorKind::BadAddress);
        (void)remote::rpc_error_text(answer.error());
        return 0;
    }
    // Only JSON is read (a short input cannot pass the grammar check's depth limit; the
    // JSON library steps over a byte-order mark, which is harmless).
    const std::string_view text = body.substr(body.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    if (size < 1000) FUZZ_CHECK(fuzz::JsonGrammar::valid(text));

    const nlohmann::json& result = answer.value();
    const auto check_state = [](const remote::RpcResult<remote::RemoteTaskState>& state) {
        if (!state) return;
        const remote::RemoteTaskState& s = state.value();
        FUZZ_CHECK(s.stat >= remote::kStatFailed && s.stat <= remote::kStatWaiting);
        FUZZ_CHECK(s.total_bytes >= 0 && s.done_bytes >= 0 && s.bytes_per_second >= 0);
        FUZZ_CHECK((s.fail_code != 0) == (s.stat == remote::kStatFailed));
        FUZZ_CHECK(s.fraction() >= 0.0f);
        FUZZ_CHECK(s.gid.empty() || remote::is_gid(s.gid));
    };
    check_state(remote::read_task_state(result));
    // system.multicall: one entry per call, a one-element array or a fault.
    if (result.is_array()) {
        for (const nlohmann::json& entry : result) {
            const auto state = remote::read_multicall_state(entry);
            check_state(state);
            if (!state) FUZZ_CHECK(state.error().kind != remote::RpcErrorKind::BadAddress);
        }
    }
    if (const auto gid = remote::read_gid(result)) FUZZ_CHECK(remote::is_gid(gid.value()));
    (void)remote::read_version(result);
    (void)remote::read_ok(result);
    return 0;
}
