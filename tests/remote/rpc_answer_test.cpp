// aria2's answers read into values: every status into the engine's stat values, and
// answers that are not what they should be into Malformed rather than a guess.

#include "ground/text.h"
#include "remote/daemon_address.h"
#include "remote/rpc_answer.h"

#include <gtest/gtest.h>

namespace {

using remote::RpcErrorKind;

// Wraps a bare result in a full JSON-RPC answer with id "t1" and HTTP status 200, so each case
// goes through read_rpc_answer and then read_task_state; an error from the first step is returned
// unchanged.
remote::RpcResult<remote::RemoteTaskState> state_of(const std::string& result_json) {
    auto result = remote::read_rpc_answer(R"({"id":"t1","jsonrpc":"2.0","result":)" + result_json + "}", "t1", 200);
    if (!result) return result.error();
    return remote::read_task_state(result.value());
}

// Each case pairs an aria2 status and errorCode with the expected stat and fail_code: "error"
// keeps aria2's code, except that code "0" still becomes 1, and "removed" becomes kFailRemoved.
TEST(RpcAnswer, StatusesBecomeTheEnginesStatValues) {
    struct Case {
        const char* status;
        const char* code;
        std::int32_t stat, fail_code;
    } cases[] = {
        {"active", "0", remote::kStatDownloading, 0}, {"waiting", "0", remote::kStatWaiting, 0},
        {"paused", "0", remote::kStatPaused, 0},      {"complete", "0", remote::kStatFinished, 0},
        {"error", "3", remote::kStatFailed, 3},       {"error", "0", remote::kStatFailed, 1},
        {"removed", "0", remote::kStatFailed, remote::kFailRemoved},
    };
    for (const Case& c : cases) {
        // Only status and errorCode change between cases, so the size, the bytes done, the speed,
        // the escaped path and the message are checked under every status.
        const auto s = state_of(std::string(R"({"gid":"2089b05ecca3d829","status":")") + c.status +
                                R"(","totalLength":"34896138","completedLength":"101","downloadSpeed":"5000000000",)"
                                R"("errorCode":")" + c.code + R"(","errorMessage":"找不到","files":[{"path":"\/srv\/下载\/a.bin"}]})");
        ASSERT_TRUE(s.ok()) << c.status;
        EXPECT_EQ(s.value().stat, c.stat) << c.status;
        EXPECT_EQ(s.value().fail_code, c.fail_code) << c.status;
        EXPECT_EQ(s.value().total_bytes, 34896138);
        EXPECT_EQ(s.value().done_bytes, 101);
        // The speed "5000000000" is above INT32_MAX (2147483647), so it is expected to be clamped
        // to that value rather than wrapped.
        EXPECT_EQ(s.value().bytes_per_second, INT32_MAX);  // the list's speed column is 32 bits wide
        EXPECT_EQ(s.value().file, utf8_to_ansi("/srv/下载/a.bin"));
        // errorMessage is sent in every case, yet failure is expected to be filled only when the
        // status is "error".
        EXPECT_EQ(s.value().failure.empty(), std::string(c.status) != "error") << c.status;
    }
    // Before aria2 knows a size or a name it leaves them out or empty.
    const auto early = state_of(R"({"status":"waiting","files":[]})");
    ASSERT_TRUE(early.ok());
    EXPECT_EQ(early.value().total_bytes, 0);
    // With no total size known, fraction() stays 0.
    EXPECT_EQ(early.value().fraction(), 0.0f);
    EXPECT_TRUE(early.value().file.empty());
}

// Two layers are checked: result values that read_task_state must refuse, and whole bodies that
// read_rpc_answer must refuse before any result is looked at.
TEST(RpcAnswer, AnswersThatAreNotAria2sAreMalformed) {
    // Lengths must be strings of digits that fit: "-1", "12a" and a 20-digit number are all
    // refused, as is a gid holding path characters.
    const char* results[] = {
        R"("2089b05ecca3d829")",                          // not an object
        R"({"totalLength":"1"})",                         // no status
        R"({"status":"sleeping"})",                       // a status aria2 has not
        R"({"status":"active","totalLength":1})",         // a number where aria2 writes a string
        R"({"status":"active","totalLength":"-1"})",
        R"({"status":"active","totalLength":"12a"})",
        R"({"status":"active","totalLength":"99999999999999999999"})",
        R"({"status":"active","files":{"path":"a"}})",
        R"({"status":"active","files":[{"path":7}]})",
        R"({"status":"active","gid":"../../etc"})",
    };
    for (const char* result : results) {
        const auto s = state_of(result);
        ASSERT_FALSE(s.ok()) << result;
        EXPECT_EQ(s.error().kind, RpcErrorKind::Malformed) << result;
    }
    // Empty text, HTML, a JSON array, an answer with no result, an answer to another id, malformed
    // error objects and a truncated object are all refused.
    const char* bodies[] = {
        "", "<html>502 Bad Gateway</html>", "[]", R"({"id":"t1"})",
        R"({"id":"other","result":"OK"})",                 // an answer to another call
        R"({"id":"t1","error":"Unauthorized"})",           // an error that is not an error object
        R"({"id":"t1","error":{"code":"1","message":"x"}})",
        R"({"id":"t1","result":"OK")",                     // cut short
    };
    for (const char* body : bodies) {
        // The HTTP status passed in, here 502, is expected back as error().code for every
        // malformed body.
        const auto r = remote::read_rpc_answer(body, "t1", 502);
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_EQ(r.error().kind, RpcErrorKind::Malformed) << body;
        EXPECT_EQ(r.error().code, 502) << body;
    }
    // The JSON library stops at a NUL byte: what follows it must not be overlooked.
    static constexpr char kNulTail[] = "{\"id\":\"t1\",\"result\":\"OK\"}\0{\"more\":1}";
    // sizeof counts the array's closing NUL, so subtracting 1 drops only that terminator and keeps
    // the inner NUL and the object after it.
    const std::string nul_tail(kNulTail, sizeof kNulTail - 1);
    EXPECT_EQ(remote::read_rpc_answer(nul_tail, "t1", 200).error().kind, RpcErrorKind::Malformed);
    // Each typed reader refuses a result of the wrong shape: the gid reader given "OK", the OK
    // reader given a gid, the version reader given an empty object.
    EXPECT_FALSE(remote::read_gid(nlohmann::json("OK")).ok());
    EXPECT_FALSE(remote::read_ok(nlohmann::json("2089b05ecca3d829")).ok());
    EXPECT_FALSE(remote::read_version(nlohmann::json::object()).ok());
}

// The secret, quote included, is expected as "token:" plus the secret ahead of the call's own
// parameters; with an empty secret no token parameter is added at all.
TEST(RpcAnswer, TheSecretGoesOnlyAsTheFirstParameter) {
    const auto body = nlohmann::json::parse(
        remote::rpc_request_body("t9", "aria2.pause", "p\"w", nlohmann::json::array({"2089b05ecca3d829"})));
    EXPECT_EQ(body["params"], nlohmann::json::array({"token:p\"w", "2089b05ecca3d829"}));
    EXPECT_EQ(body["id"], "t9");
    const auto open = nlohmann::json::parse(remote::rpc_request_body("t9", "aria2.getVersion", "", nlohmann::json::array()));
    EXPECT_TRUE(open["params"].empty());
}

// Each text is either normalised to its full form or refused (nullptr): scheme and host are
// lowercased, a missing scheme becomes http, and a missing port or path becomes 6800 and /jsonrpc,
// while an explicit port and path are kept.
TEST(DaemonAddress, ShortAndFullFormsAndWhatIsRefused) {
    struct Case {
        const char* text;
        const char* full;  // nullptr: refused
    } cases[] = {
        {"http://192.168.1.5:6800/jsonrpc", "http://192.168.1.5:6800/jsonrpc"},
        {"  nas.local  ", "http://nas.local:6800/jsonrpc"},
        {"NAS.local:6801", "http://nas.local:6801/jsonrpc"},
        {"HTTPS://nas.local/", "https://nas.local:6800/jsonrpc"},
        {"https://nas.local:443/rpc/aria2", "https://nas.local:443/rpc/aria2"},
        {"[::1]:6800", "http://[::1]:6800/jsonrpc"},
        {"http://[fe80::1]/jsonrpc", "http://[fe80::1]:6800/jsonrpc"},
        {"", nullptr}, {"ws://nas:6800/jsonrpc", nullptr}, {"http://", nullptr}, {"nas:", nullptr},
        {"nas:0", nullptr}, {"nas:65536", nullptr}, {"nas:68oo", nullptr}, {"u:p@nas", nullptr},
        {"nas?x", nullptr}, {"na s", nullptr}, {"nas\r\n:6800", nullptr}, {"[::1", nullptr}, {"[]:1", nullptr},
        {"[::1]x", nullptr}, {"[::1]:", nullptr}, {"主机:6800", nullptr},
    };
    // Refused forms include other schemes, empty or out-of-range ports (0, 65536), non-digit
    // ports, user info, queries, spaces, CR/LF, broken or empty brackets and non-ASCII hosts.
    for (const Case& c : cases) {
        const auto address = remote::parse_daemon_address(c.text);
        if (c.full == nullptr) {
            EXPECT_FALSE(address.has_value()) << c.text;
        } else {
            ASSERT_TRUE(address.has_value()) << c.text;
            EXPECT_EQ(remote::daemon_address_text(*address), c.full) << c.text;
        }
    }
}

// A multicall result has one entry per call: a one-element array that wraps a state, or an error
// object; anything else is Malformed.
TEST(RpcAnswer, EachEntryOfAMulticallIsAStateOrItsFault) {
    const auto answer = remote::read_rpc_answer(
        R"({"id":"m","jsonrpc":"2.0","result":[[{"gid":"2089b05ecca3d829","status":"paused","totalLength":"100",)"
        R"("completedLength":"40","downloadSpeed":"0","errorCode":"0","files":[]}],)"
        R"({"code":1,"message":"GID 0000000000000001 is not found"},{"code":1,"message":"Unauthorized"},"x"]})",
        "m", 200);
    ASSERT_TRUE(answer.ok());
    const nlohmann::json& entries = answer.value();
    ASSERT_EQ(entries.size(), 4u);
    const auto paused = remote::read_multicall_state(entries[0]);
    ASSERT_TRUE(paused.ok());
    EXPECT_EQ(paused.value().stat, remote::kStatPaused);
    EXPECT_EQ(paused.value().done_bytes, 40);
    // Both error objects carry code 1, so telling UnknownTask apart from Unauthorized has to rest
    // on the message text.
    EXPECT_EQ(remote::read_multicall_state(entries[1]).error().kind, RpcErrorKind::UnknownTask);
    EXPECT_EQ(remote::read_multicall_state(entries[2]).error().kind, RpcErrorKind::Unauthorized);
    EXPECT_EQ(remote::read_multicall_state(entries[3]).error().kind, RpcErrorKind::Malformed);
}

}  // namespace
