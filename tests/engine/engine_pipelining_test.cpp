// Requests sent back to back on one connection: a big file whose server answers them in
// turn gets them, one piece a request; a server that answers only the first never does, and
// one that breaks them once the transfer runs still ends with the whole file.

#include "engine_fixture.h"
#include "support/loopback_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace engine_testing {
namespace {

// One file's ranges on a free loopback port, each connection on a thread of its own and
// kept open between requests.
class RangeServer {
public:
    enum class Pipelining {
        in_turn,         // every request is answered in the order it came
        first_only,      // the requests that came behind the first are lost, as with many servers
        broken_pieces,   // a request for a piece that came behind another gets the whole file
        refused_pieces,  // a request for a piece that came behind another is refused
    };

    // `rate`: bytes a second for each connection, 0 for as fast as it goes; `latency`:
    // how long each answer takes to start, as from a far server.
    RangeServer(std::string body, Pipelining mode, std::size_t rate = 0,
                std::chrono::milliseconds latency = std::chrono::milliseconds(0))
        : body_(std::move(body)), mode_(mode), rate_(rate), latency_(latency) {
        listener_ = testing_support::listen_on_loopback(port_);
        if (listener_ < 0) return;
        acceptor_ = std::thread([this] { accept_all(); });
    }
    ~RangeServer() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : connections_) t.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }
    std::size_t body_bytes_sent() const { return sent_; }
    // The ranges asked for, and whether each came behind another request.
    std::vector<std::pair<std::string, bool>> ranges() {
        std::lock_guard lock(mutex_);
        return ranges_;
    }

private:
    void accept_all() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string buffer;
        char chunk[4096];
        bool open = true, behind = false;
        while (open && !stop_) {
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                buffer.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            const std::string request = buffer.substr(0, end + 4);
            buffer.erase(0, end + 4);
            open = answer(fd, request, behind) && request.find("Connection: close") == std::string::npos;
            if (mode_ == Pipelining::first_only) lose(buffer);
            // Whatever is already here came before this answer was out.
            behind = buffer.find("\r\n\r\n") != std::string::npos;
        }
        ::close(fd);
    }

    // The requests that came behind the one answered are dropped, but noted.
    void lose(std::string& buffer) {
        std::lock_guard lock(mutex_);
        for (std::size_t at = 0; (at = buffer.find("Range: bytes=", at)) != std::string::npos; ++at) {
            ranges_.emplace_back(buffer.substr(at + 13, buffer.find("\r\n", at) - at - 13), true);
        }
        buffer.clear();
    }

    bool answer(int fd, const std::string& request, bool behind) {
        std::this_thread::sleep_for(latency_);
        const std::size_t at = request.find("Range: bytes=");
        std::int64_t first = 0, last = static_cast<std::int64_t>(body_.size()) - 1;
        std::string range = "-";
        if (at != std::string::npos) {
            range = request.substr(at + 13, request.find("\r\n", at) - at - 13);
            first = std::stoll(range);
            const std::string tail = range.substr(range.find('-') + 1);
            if (!tail.empty()) last = std::min<std::int64_t>(last, std::stoll(tail));
        }
        {
            std::lock_guard lock(mutex_);
            ranges_.emplace_back(range, behind);
        }
        if (mode_ == Pipelining::refused_pieces && behind && last > first) {
            send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return false;
        }
        if (mode_ == Pipelining::broken_pieces && behind && last > first) {
            // The range of a request that came behind another is lost: the whole file.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                     "\r\nETag: \"v1\"\r\n\r\n";
            return send_all(fd, head) && send_all(fd, body_);
        }
        const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                                 std::to_string(last) + "/" + std::to_string(body_.size()) +
                                 "\r\nContent-Length: " + std::to_string(last - first + 1) +
                                 "\r\nETag: \"v1\"\r\nAccept-Ranges: bytes\r\n\r\n";
        return send_all(fd, head) && send_all(fd, std::string_view(body_).substr(first, last - first + 1));
    }

    bool send_all(int fd, std::string_view bytes) {
        constexpr std::size_t kChunk = 64 * 1024;
        while (!bytes.empty() && !stop_) {
            const ssize_t sent = ::send(fd, bytes.data(), std::min(bytes.size(), kChunk), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            sent_ += static_cast<std::size_t>(sent);
            if (rate_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(sent * 1'000'000 / rate_));
        }
        return bytes.empty();
    }

    std::string body_;
    Pipelining mode_;
    std::size_t rate_;
    std::chrono::milliseconds latency_;
    std::atomic<std::size_t> sent_{0};
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::list<std::thread> connections_;  // the acceptor's only, joined at the end
    std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> ranges_;
};

std::string big_file() {
    std::string body(40u << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) ^ (i >> 12));
    return body;
}

// Requests for a whole piece, and how many of them came behind another request.
std::pair<std::size_t, std::size_t> piece_requests(const std::vector<std::pair<std::string, bool>>& ranges) {
    std::size_t pieces = 0, behind = 0;
    for (const auto& [range, queued] : ranges) {
        const std::size_t dash = range.find('-');
        if (dash == 0 || dash == std::string::npos || dash + 1 == range.size()) continue;
        if (std::stoll(range.substr(dash + 1)) - std::stoll(range) + 1 != (1 << 20)) continue;
        ++pieces;
        behind += queued;
    }
    return {pieces, behind};
}

using EnginePipelining = Engine;

// Only a near server that answers in turn gets them; one that loses them, or one so far
// that asking would hold the start up, never does.
TEST_F(EnginePipelining, OnlyANearServerThatAnswersInTurnGetsThem) {
    const std::string body = big_file();
    struct Case {
        const char* what;
        RangeServer::Pipelining mode;
        std::chrono::milliseconds latency;
        bool pipelined;
    } cases[] = {
        {"in_turn", RangeServer::Pipelining::in_turn, 0ms, true},
        {"first_only", RangeServer::Pipelining::first_only, 0ms, false},
        {"far", RangeServer::Pipelining::in_turn, 150ms, false},
    };
    for (const auto& c : cases) {
        RangeServer server(body, c.mode, 0, c.latency);
        const fs::path folder = save_.path() / c.what;
        const std::int32_t task = start_url(server.url(), "big.bin", folder, false);
        ASSERT_EQ(wait_end(task, 60s), 4) << c.what << " fail_code " << info_.fail_code();
        EXPECT_TRUE(read_file(folder / "big.bin") == body) << c.what;
        const auto [pieces, behind] = piece_requests(server.ranges());
        if (c.pipelined) {
            EXPECT_GE(pieces, 40u) << c.what << ": every piece asked for on its own";
        } else {
            EXPECT_LT(pieces, 20u) << c.what;
        }
        if (c.mode == RangeServer::Pipelining::first_only) EXPECT_EQ(behind, 0u) << "a server that loses them never gets them";
    }
}

// Servers that answer the question right but break pipelined requests once the transfer
// runs: the range of one is lost (the whole file comes where a piece was asked for), or it
// is refused. (One that loses them altogether costs aria2's 30 s timeout on those
// connections, and ends whole too.)
TEST_F(EnginePipelining, AServerThatBreaksThemMidWayStillGivesTheWholeFile) {
    const std::string body = big_file();
    for (const auto mode : {RangeServer::Pipelining::broken_pieces, RangeServer::Pipelining::refused_pieces}) {
        RangeServer server(body, mode);
        const fs::path folder = save_.path() / (mode == RangeServer::Pipelining::broken_pieces ? "broken" : "refused");
        const std::int32_t task = start_url(server.url(), "big.bin", folder, false);
        ASSERT_EQ(wait_end(task, 120s), 4) << "fail_code " << info_.fail_code();
        EXPECT_TRUE(read_file(folder / "big.bin") == body) << "bytes of another range are never kept";
        EXPECT_GT(piece_requests(server.ranges()).second, 0u) << "the transfer did start with them";
    }
}

TEST_F(EnginePipelining, PauseQuitAndContinueFetchOnlyTheRest) {
    const std::string body = big_file();
    std::int32_t task = 0;
    std::size_t had = 0;
    {
        RangeServer server(body, RangeServer::Pipelining::in_turn, 2u << 20);  // 40 MiB in about 1.3 s
        task = start_url(server.url(), "big.bin", save_.path());
        ASSERT_TRUE(wait_for([&] { return query(task) && info_.nTotalDownload() > (24 << 20); }, 30s));
        ASSERT_EQ(engine_.XL_StopTask(task), 1);
        ASSERT_TRUE(wait_for([&] { return query(task) && info_.stat() == 2; }, 5s));
        had = static_cast<std::size_t>(info_.nTotalDownload());
        EXPECT_GT(piece_requests(server.ranges()).first, 16u) << "one piece a request before the pause";
    }
    restart_engine();
    RangeServer server(body, RangeServer::Pipelining::in_turn);  // a new server: every byte it sends counts
    task = start_url(server.url(), "big.bin", save_.path());
    ASSERT_EQ(wait_end(task), 4) << "fail_code " << info_.fail_code();
    EXPECT_TRUE(read_file(save_.path() / "big.bin") == body);
    // The rest, the probe's and the question's few bytes, what was in flight at the pause, and
    // what the last pipelined answers had under way as the file became whole (3 to 6 MiB on
    // sixteen connections here). Fetching the file again would be well over 20 MiB more.
    EXPECT_LT(server.body_bytes_sent(), body.size() - had + (8u << 20)) << "fetched only the rest";
}

}  // namespace
}  // namespace engine_testing
