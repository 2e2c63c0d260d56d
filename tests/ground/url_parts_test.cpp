/*
 * Table test of url_host, url_port and url_path, where each case gives an address and what the
 * three return for it. The cases fix the defaults: no scheme counts as port 80 and https gives
 * 443. The scheme and host lose their case while the path keeps it. A missing path is "/", a port
 * that is not a number gives 0, and the second argument of url_host keeps an explicit port.
 */
#include "ground/url_parts.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlParts, SplitsAddresses) {
    struct Case {
        const char* url;
        const char* host;
        const char* host_with_port;
        int port;
        const char* path;
    } cases[] = {
        {"host/dir?x=1", "host", "host", 80, "/dir?x=1"},
        {"HTTPS://Host:8443/A/b?q", "host", "host:8443", 8443, "/A/b?q"},
        {"http://host", "host", "host", 80, "/"},
        {"https://pan.example.com/api/list?dir=%2F", "pan.example.com", "pan.example.com", 443, "/api/list?dir=%2F"},
        {"http://127.0.0.1:5000/a#frag", "127.0.0.1", "127.0.0.1:5000", 5000, "/a#frag"},
        {"http://h:x/", "h", "h:x", 0, "/"},
        {"", "", "", 80, "/"},
        // "://" later in the address is no scheme.
        {"host/a?u=https://x", "host", "host", 80, "/a?u=https://x"},
        {"host:81/a?u=http://x/y", "host", "host:81", 81, "/a?u=http://x/y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_host(c.url), c.host) << c.url;
        EXPECT_EQ(url_host(c.url, true), c.host_with_port) << c.url;
        EXPECT_EQ(url_port(c.url), c.port) << c.url;
        EXPECT_EQ(url_path(c.url), c.path) << c.url;
    }
}

}  // namespace
