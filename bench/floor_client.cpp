// The floor for the engine benchmark: what 16 connections can take from a server when
// nothing is written. Each connection asks for the next free 1 MiB range as soon as it
// is done with one (so none idles while another still has work), and throws the bytes
// away.
//   floor_client URL SIZE_BYTES
// Built by bench/engine_bench.sh with g++ and libcurl; exits 0 when every byte arrived.

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kConnections = 16;
constexpr std::int64_t kPiece = 1 << 20;

struct Connection {
    CURL* easy = nullptr;
    std::string range;
    std::int64_t got = 0;
};

std::size_t discard(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Connection*>(user)->got += static_cast<std::int64_t>(size * count);
    return size * count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_client URL SIZE_BYTES\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::int64_t size = std::atoll(argv[2]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    std::vector<Connection> connections(kConnections);
    std::int64_t next = 0, received = 0;
    int running_pieces = 0;
    auto hand_out = [&](Connection& c) {
        if (next >= size) return false;
        const std::int64_t last = std::min(size, next + kPiece) - 1;
        c.range = std::to_string(next) + "-" + std::to_string(last);
        next = last + 1;
        curl_easy_setopt(c.easy, CURLOPT_RANGE, c.range.c_str());
        curl_multi_add_handle(multi, c.easy);
        ++running_pieces;
        return true;
    };
    for (auto& c : connections) {
        c.easy = curl_easy_init();
        curl_easy_setopt(c.easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c.easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(c.easy, CURLOPT_WRITEDATA, &c);
        curl_easy_setopt(c.easy, CURLOPT_PRIVATE, &c);
        curl_easy_setopt(c.easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        hand_out(c);
    }
    bool failed = false;
    while (running_pieces > 0) {
        int still = 0;
        curl_multi_perform(multi, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Connection* c = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &c);
            failed = failed || msg->data.result != CURLE_OK;
            curl_multi_remove_handle(multi, msg->easy_handle);
            --running_pieces;
            received += c->got;
            c->got = 0;
            hand_out(*c);  // the same connection, kept alive, takes the next range
        }
        if (running_pieces > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    for (auto& c : connections) curl_easy_cleanup(c.easy);
    curl_multi_cleanup(multi);
    if (failed || received != size) {
        std::fprintf(stderr, "floor_client: got %lld of %lld bytes\n", static_cast<long long>(received),
                     static_cast<long long>(size));
        return 1;
    }
    return 0;
}
