// The secret is said to travel in clear only over plain http to another machine.

#include "remote/secret_exposure.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// Names and addresses of this machine do not count as sending in clear: its host name, 127.x.x.x,
// ::1, and "localhost" in any case, with a trailing dot or as a parent domain. https never counts
// either.
TEST(SecretExposure, OnlyPlainHttpToAnotherMachine) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const std::string own = name;
    struct Case {
        std::string address;
        bool in_clear;
    } cases[] = {
        {"http://192.0.2.7:6800/jsonrpc", true},
        {"192.0.2.7", true},  // the scheme left out is http
        {"http://nas.example:6800/jsonrpc", true},
        {"http://[2001:db8::1]:6800/jsonrpc", true},
        {"https://192.0.2.7:6800/jsonrpc", false},
        {"http://127.0.0.1:6800/jsonrpc", false},
        {"http://127.8.9.10:6800/jsonrpc", false},
        {"http://localhost:6800/jsonrpc", false},
        {"http://LocalHost.:6800/jsonrpc", false},
        {"http://aria2.localhost/jsonrpc", false},
        {"http://[::1]:6800/jsonrpc", false},
        {"http://" + own + ":6800/jsonrpc", false},
        {"not an address", false},
    };
    // The cases are copied into a vector so that this machine's interface addresses found below
    // can be appended to them.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // An address of one of this machine's own interfaces, beside loopback, when it has one.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            // Only IPv4 interface addresses are added; entries that have no address are skipped.
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            all.push_back({"http://" + std::string(text) + ":6800/jsonrpc", false});
        }
        freeifaddrs(list);
    }
    for (const Case& c : all) {
        EXPECT_EQ(remote::secret_sent_in_clear(c.address, "s3cret"), c.in_clear) << c.address;
        // With an empty secret every address reports false, including those that would otherwise
        // send it in clear.
        EXPECT_FALSE(remote::secret_sent_in_clear(c.address, "")) << "no secret, nothing to read: " << c.address;
    }
}

}  // namespace
