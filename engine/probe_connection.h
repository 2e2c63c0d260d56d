#pragma once
// One connection of the probe, plain or TLS over the GnuTLS that libaria2 has loaded
// anyway: a name lookup, a connect, a handshake that checks the certificate against the
// system's authorities, and bytes each way. Every wait is bounded by the silence window
// and the overall end, and gives up within 100 ms of a cancel.

#include "engine/web_address.h"

#include <gnutls/gnutls.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace xldl {

enum class NetOutcome {
    ok,
    cancelled,
    timed_out,   // the connect window passed, or silence for the whole silence window
    unresolved,  // the host name has no address
    refused,     // no address took the connection
    dropped,     // closed or broken while talking
    tls_refused, // the handshake failed: a certificate we cannot trust, or no TLS at all
};

struct NetLimits {
    std::chrono::steady_clock::time_point connected_by;  // name lookup, connect and handshake
    std::chrono::steady_clock::time_point over_by;       // everything
    std::chrono::milliseconds silence;                   // the longest wait for a byte
    const std::atomic<bool>* cancel = nullptr;
};

// The system's certificate authorities (or those of `file`), read on first use only: a
// plain http probe never pays for them.
class TrustStore {
public:
    explicit TrustStore(std::string file = {}) : file_(std::move(file)) {}
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;
    // Null when the store cannot be read or holds no authority.
    [[nodiscard]] gnutls_certificate_credentials_t credentials();

private:
    struct Free {
        void operator()(gnutls_certificate_credentials_st* c) const { gnutls_certificate_free_credentials(c); }
    };
    std::unique_ptr<gnutls_certificate_credentials_st, Free> credentials_;
    std::string file_;
    bool tried_ = false;
};

class ProbeConnection {
public:
    explicit ProbeConnection(const NetLimits& limits) : limits_(limits) {}
    ProbeConnection(const ProbeConnection&) = delete;
    ProbeConnection& operator=(const ProbeConnection&) = delete;
    ~ProbeConnection() = default;

    [[nodiscard]] NetOutcome open(const WebAddress& address, TrustStore& trust);
    // The two halves of open(), for a proxy between them: a connection to `address`
    // without TLS, and TLS with `address` over the connection there is.
    [[nodiscard]] NetOutcome connect_only(const WebAddress& address) { return connect_to(address); }
    [[nodiscard]] NetOutcome start_tls(const WebAddress& address, TrustStore& trust) { return handshake(address, trust); }
    // New bounds for the waits to come.
    void limit(const NetLimits& limits) { limits_ = limits; }
    [[nodiscard]] NetOutcome send_all(std::string_view bytes);
    // Appends what has come, at most `at_most` bytes; `dropped` once the peer has closed.
    [[nodiscard]] NetOutcome receive(std::string& into, std::size_t at_most);

private:
    // Until the socket is ready for `events` (POLLIN, POLLOUT), or `until`, or a cancel.
    [[nodiscard]] NetOutcome wait(short events, std::chrono::steady_clock::time_point until) const;
    [[nodiscard]] NetOutcome connect_to(const WebAddress& address);
    [[nodiscard]] NetOutcome handshake(const WebAddress& address, TrustStore& trust);

    struct Socket {
        int fd = -1;
        Socket() = default;
        Socket(const Socket&) = delete;
        Socket& operator=(const Socket&) = delete;
        ~Socket();
    };
    struct EndSession {
        void operator()(gnutls_session_int* s) const { gnutls_deinit(s); }
    };
    NetLimits limits_;
    Socket socket_;  // outlives the session that writes to it
    std::unique_ptr<gnutls_session_int, EndSession> tls_;
};

}  // namespace xldl
