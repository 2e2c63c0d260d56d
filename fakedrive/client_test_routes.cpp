// Routes for the HTTP client's tests: cookies, redirects, status codes, declared
// charsets, oversized header blocks, NUL bytes in a body, slow and dropped answers.

#include "fakedrive/server_state.h"

#include <chrono>
#include <thread>

namespace fakedrive {
namespace {


// "中文" in the named charset, as far as this server knows it.
std::string sample_words(const std::string& charset) {
    // Only the spellings listed here are matched, case-sensitively. Any other name, including one
    // the page itself declares, gets the ASCII fallback.
    if (charset == "utf-8" || charset == "UTF-8") return "\xE4\xB8\xAD\xE6\x96\x87";
    if (charset == "gbk" || charset == "gb2312" || charset == "GBK") return "\xD6\xD0\xCE\xC4";
    return "zw";
}

}  // namespace

// Each handler answers from its own request alone.
void add_client_test_routes(httplib::Server& server, ServerState&) {
    server.Get("/test/set-cookie", [](const httplib::Request& req, httplib::Response& res) {
        // lower=1 sends the header name in lower case. Each c parameter becomes its own header
        // line, so ?c=a=1&c=b=2 gives two lines; emplace into the multimap keeps them apart.
        const std::string header = req.get_param_value("lower") == "1" ? "set-cookie" : "Set-Cookie";
        for (std::size_t i = 0; i < req.get_param_value_count("c"); ++i) {
            res.headers.emplace(header, req.get_param_value("c", i));
        }
        res.set_content("cookies set", "text/plain");
    });

    server.Get("/test/cookies", [](const httplib::Request& req, httplib::Response& res) {
        // Echoes the Cookie header as received, or sends an empty body when the request has none.
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });

    // Shared by GET and POST. It sets the cookies given as c, then redirects to the to parameter
    // with the given code, which is 302 when code is absent or not a number.
    const auto redirect = [](const httplib::Request& req, httplib::Response& res) {
        for (std::size_t i = 0; i < req.get_param_value_count("c"); ++i) {
            res.headers.emplace("Set-Cookie", req.get_param_value("c", i));
        }
        res.set_redirect(req.get_param_value("to"), int_param(req, "code", 302));
        res.set_content("moved", "text/plain");
    };
    server.Get("/test/redirect", redirect);
    server.Post("/test/redirect", redirect);

    // Every request header line as it arrived, one per line, in a stable order.
    server.Get("/test/headers", [](const httplib::Request& req, httplib::Response& res) {
        std::string lines;
        // The multimap keeps headers sorted by name, so lines with the same name come out together
        // whatever their arrival order.
        for (const auto& [name, value] : req.headers) lines += name + ": " + value + "\r\n";
        res.set_content(lines, "text/plain");
    });

    server.Get("/test/status", [](const httplib::Request& req, httplib::Response& res) {
        // Any number is sent as given; ?code=503 answers with status 503 and the body "status
        // 503".
        res.status = int_param(req, "code", 200);
        res.set_content("status " + std::to_string(res.status), "text/plain");
    });

    server.Get("/test/charset", [](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        // late=1 puts 1100 spaces after <head>, so the meta declaration begins at byte 1112 of the
        // page instead of byte 12.
        const std::string padding = req.get_param_value("late") == "1" ? std::string(1100, ' ') : "";
        std::string page = "<html><head>" + padding;
        // Without a name there is no declaration at all, and the body carries the ASCII fallback.
        if (!name.empty()) {
            page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + name + "\">";
        }
        page += "</head><body>" + sample_words(name) + "</body></html>";
        res.set_content(page, "text/html");
    });

    server.Get("/test/page", [](const httplib::Request& req, httplib::Response& res) {
        // Sends the body parameter verbatim, declared as UTF-8 by the Content-Type header.
        res.set_content(req.get_param_value("body"), "text/html; charset=utf-8");
    });

    server.Get("/test/big-headers", [](const httplib::Request& req, httplib::Response& res) {
        // Sends one header value of size bytes, 6000 by default, in the same header block as a
        // Set-Cookie line.
        res.set_header("X-Filler", std::string(static_cast<std::size_t>(int_param(req, "size", 6000)), 'x'));
        res.headers.emplace("Set-Cookie", "LATE=1; path=/");
        res.set_content("big headers", "text/plain");
    });

    server.Get("/test/nul-body", [](const httplib::Request&, httplib::Response& res) {
        // The length argument keeps the bytes after the NUL; built from the literal alone, the
        // string would stop at "ab".
        res.set_content(std::string("ab\0cd", 5), "application/octet-stream");
    });

    server.Get("/test/slow", [](const httplib::Request& req, httplib::Response& res) {
        // Sleeps for ms milliseconds, 1000 by default, blocking only this request's worker thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(int_param(req, "ms", 1000)));
        res.set_content("slow", "text/plain");
    });

    server.Get("/test/drop", [](const httplib::Request&, httplib::Response& res) {
        // Content-Length says 1000, but the first call writes only 100 bytes. The next call, at
        // offset 100, returns false, which makes the server stop writing and end the response
        // short.
        res.set_content_provider(1000, "text/plain", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // promised 1000 bytes, delivers 100
            return sink.write(std::string(100, 'd').data(), 100);
        });
    });
}

}  // namespace fakedrive
