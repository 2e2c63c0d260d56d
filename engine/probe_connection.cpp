/*
 * Opens one TCP connection for a probe, wrapped in TLS when the address asks for it, and moves
 * bytes over it while watching a cancel flag and deadlines. The name lookup runs on glibc's
 * resolver thread and is checked every 50 ms. The connect tries each resolved address in turn,
 * each with a share of the connect window, and the handshake checks the server's chain against a
 * trust store that is loaded once. Every wait goes through wait(), which polls in slices of at
 * most 100 ms so that a cancel is seen quickly. open() comes before send_all() and receive(),
 * which use TLS whenever a handshake made a session.
 */
#include "engine/probe_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace xldl {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// True for a dotted IPv4 address or an IPv6 literal; the buffer is big enough for either form.
bool is_ip_literal(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// A lookup handed to glibc's resolver thread (getaddrinfo_a), so that a cancel or the
// connect window ends the wait even when DNS hangs.
struct Lookup {
    std::string host, port;
    addrinfo hints{};
    gaicb request{};
};

struct AddressList {
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
};

// Resolves host and port to stream addresses and copies them into `out`, so the resolver's list
// can be freed here. It returns unresolved when the request cannot be submitted, when the resolver
// reports an error or when no address fits; it returns cancelled or timed_out when the wait is
// given up.
NetOutcome look_up(const WebAddress& address, const NetLimits& limits, AddressList& out) {
    auto lookup = std::make_unique<Lookup>();
    lookup->host = address.host;
    lookup->port = std::to_string(address.port);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->port.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return NetOutcome::unresolved;
    int status = EAI_INPROGRESS;
    while ((status = gai_error(&lookup->request)) == EAI_INPROGRESS) {
        const bool cancelled = limits.cancel->load();
        // Checked once per slice, so a cancel or the connect deadline ends the wait within about
        // 50 ms.
        if (cancelled || Clock::now() >= limits.connected_by) {
            const int cancel_status = gai_cancel(&lookup->request);
            if (cancel_status == EAI_NOTCANCELED) {
                // The resolver thread still writes into it: it is left to that thread for
                // good (a few hundred bytes, only when a hanging lookup is given up).
                (void)lookup.release();
            } else if (cancel_status == EAI_ALLDONE && lookup->request.ar_result) {
                // EAI_ALLDONE means the lookup finished in the meantime, so its result is freed
                // here.
                freeaddrinfo(lookup->request.ar_result);
            }
            return cancelled ? NetOutcome::cancelled : NetOutcome::timed_out;
        }
        // 50 ms in nanoseconds; gai_suspend returns sooner when the lookup completes.
        const timespec slice{0, 50'000'000};
        gai_suspend(list, 1, &slice);
    }
    if (status != 0) return NetOutcome::unresolved;
    for (const addrinfo* a = lookup->request.ar_result; a; a = a->ai_next) {
        // An address too large for the storage is skipped rather than cut short.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage storage{};
        std::memcpy(&storage, a->ai_addr, a->ai_addrlen);
        out.addresses.push_back(storage);
        out.lengths.push_back(a->ai_addrlen);
    }
    freeaddrinfo(lookup->request.ar_result);
    return out.addresses.empty() ? NetOutcome::unresolved : NetOutcome::ok;
}

}  // namespace

// Loads on the first call only: the system trust when file_ is empty, else that PEM file. If
// allocation fails or no certificate is loaded, the result stays null for good, and every
// handshake then ends as tls_refused.
gnutls_certificate_credentials_t TrustStore::credentials() {
    if (!tried_) {
        tried_ = true;
        gnutls_certificate_credentials_t c = nullptr;
        if (gnutls_certificate_allocate_credentials(&c) == GNUTLS_E_SUCCESS) {
            credentials_.reset(c);
            const int loaded = file_.empty()
                                   ? gnutls_certificate_set_x509_system_trust(c)
                                   : gnutls_certificate_set_x509_trust_file(c, file_.c_str(), GNUTLS_X509_FMT_PEM);
            if (loaded <= 0) credentials_.reset();
        }
    }
    return credentials_.get();
}

ProbeConnection::Socket::~Socket() {
    if (fd >= 0) ::close(fd);
}

NetOutcome ProbeConnection::wait(short events, Clock::time_point until) const {
    until = std::min(until, limits_.over_by);
    for (;;) {
        if (limits_.cancel->load()) return NetOutcome::cancelled;
        const auto now = Clock::now();
        if (now >= until) return NetOutcome::timed_out;
        const auto slice = std::min<milliseconds>(milliseconds(100), std::chrono::ceil<milliseconds>(until - now));
        pollfd p{socket_.fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(slice.count()));
        if (ready > 0) return NetOutcome::ok;  // errors and hang-ups show in the next call
        if (ready < 0 && errno != EINTR) return NetOutcome::dropped;
    }
}

// Each address gets an equal share of the time left. With 3 addresses and 9 s left, the first gets
// 3 s; if it is refused after 1 s, the second gets 8/2 = 4 s. The result is timed_out when any
// attempt ran out of time, else refused.
NetOutcome ProbeConnection::connect_to(const WebAddress& address) {
    AddressList list;
    if (const NetOutcome found = look_up(address, limits_, list); found != NetOutcome::ok) return found;
    bool timed_out = false;
    for (std::size_t i = 0; i < list.addresses.size(); ++i) {
        if (limits_.cancel->load()) return NetOutcome::cancelled;
        const auto now = Clock::now();
        if (now >= limits_.connected_by) return NetOutcome::timed_out;
        // Each address left gets its share of the window, so one that swallows packets
        // does not use it all.
        const auto share = (limits_.connected_by - now) / static_cast<long>(list.addresses.size() - i);
        const auto* sa = reinterpret_cast<const sockaddr*>(&list.addresses[i]);
        Socket attempt;
        attempt.fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (attempt.fd < 0) continue;
        // The new socket moves into socket_ so that wait() polls it. A failure swaps it back into
        // `attempt`, whose destructor closes it; a success keeps it in socket_.
        std::swap(socket_.fd, attempt.fd);
        if (::connect(socket_.fd, sa, list.lengths[i]) == 0) return NetOutcome::ok;
        if (errno == EINPROGRESS) {
            const NetOutcome ready = wait(POLLOUT, now + share);
            if (ready == NetOutcome::cancelled) return ready;
            int error = 0;
            socklen_t length = sizeof error;
            if (ready == NetOutcome::ok && ::getsockopt(socket_.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == 0) {
                return NetOutcome::ok;
            }
            timed_out = timed_out || ready == NetOutcome::timed_out;
        }
        std::swap(socket_.fd, attempt.fd);  // the failed socket closes with `attempt`
    }
    return timed_out ? NetOutcome::timed_out : NetOutcome::refused;
}

// tls_ holds the session from gnutls_init on, so every early return below leaves it there.
NetOutcome ProbeConnection::handshake(const WebAddress& address, TrustStore& trust) {
    gnutls_certificate_credentials_t credentials = trust.credentials();
    if (!credentials) return NetOutcome::tls_refused;
    gnutls_session_t session = nullptr;
    if (gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NONBLOCK | GNUTLS_NO_SIGNAL) != GNUTLS_E_SUCCESS) {
        return NetOutcome::tls_refused;
    }
    tls_.reset(session);
    if (gnutls_set_default_priority(session) != GNUTLS_E_SUCCESS ||
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials) != GNUTLS_E_SUCCESS) {
        return NetOutcome::tls_refused;
    }
    // SNI is sent only for host names; an IP literal is still checked against the certificate
    // below.
    if (!is_ip_literal(address.host) &&
        gnutls_server_name_set(session, GNUTLS_NAME_DNS, address.host.data(), address.host.size()) !=
            GNUTLS_E_SUCCESS) {
        return NetOutcome::tls_refused;
    }
    // The chain must lead to a system authority and name this host (or this IP address).
    gnutls_session_set_verify_cert(session, address.host.c_str(), 0);
    gnutls_transport_set_int(session, socket_.fd);
    gnutls_handshake_set_timeout(session, 0);  // the waits below keep the time
    for (;;) {
        const int result = gnutls_handshake(session);
        if (result == GNUTLS_E_SUCCESS) return NetOutcome::ok;
        if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED) {
            // gnutls tells whether it blocked on writing or on reading. Each wait lasts at most
            // the silence limit and ends by the connect deadline.
            const short events = gnutls_record_get_direction(session) ? POLLOUT : POLLIN;
            const auto until = std::min(limits_.connected_by, Clock::now() + limits_.silence);
            if (const NetOutcome ready = wait(events, until); ready != NetOutcome::ok) return ready;
        } else if (gnutls_error_is_fatal(result)) {
            return NetOutcome::tls_refused;
        } else if (limits_.cancel->load()) {
            return NetOutcome::cancelled;
        } else if (Clock::now() >= limits_.connected_by) {
            return NetOutcome::timed_out;
        }
    }
}

NetOutcome ProbeConnection::open(const WebAddress& address, TrustStore& trust) {
    if (const NetOutcome connected = connect_to(address); connected != NetOutcome::ok) return connected;
    return address.tls ? handshake(address, trust) : NetOutcome::ok;
}

// Sends every byte, over TLS when a session exists. MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE. A would-block waits for writability up to the silence limit; any other failure,
// including a send of zero bytes, returns dropped.
NetOutcome ProbeConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = tls_ ? gnutls_record_send(tls_.get(), bytes.data(), bytes.size())
                                  : ::send(socket_.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const bool again = tls_ ? sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED
                                : sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (!again) return NetOutcome::dropped;
        if (const NetOutcome ready = wait(POLLOUT, Clock::now() + limits_.silence); ready != NetOutcome::ok) {
            return ready;
        }
    }
    return NetOutcome::ok;
}

// Appends the bytes of one successful read and returns, taking at most min(at_most, 4096) bytes; a
// request for 0 bytes reads nothing. A closed connection returns dropped; a would-block waits for
// data up to the silence limit and then reads again.
NetOutcome ProbeConnection::receive(std::string& into, std::size_t at_most) {
    char buffer[4096];
    at_most = std::min(at_most, sizeof buffer);
    if (at_most == 0) return NetOutcome::ok;
    for (;;) {
        const ssize_t got = tls_ ? gnutls_record_recv(tls_.get(), buffer, at_most)
                                 : ::recv(socket_.fd, buffer, at_most, 0);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            return NetOutcome::ok;
        }
        if (got == 0) return NetOutcome::dropped;
        const bool again = tls_ ? got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED
                                : errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (!again && tls_ && !gnutls_error_is_fatal(static_cast<int>(got))) {
            // A warning alert and the like: read on, but a server sending only these ends too.
            if (limits_.cancel->load()) return NetOutcome::cancelled;
            if (Clock::now() >= limits_.over_by) return NetOutcome::timed_out;
            continue;
        }
        if (!again) return NetOutcome::dropped;
        if (const NetOutcome ready = wait(POLLIN, Clock::now() + limits_.silence); ready != NetOutcome::ok) {
            return ready;
        }
    }
}

}  // namespace xldl
