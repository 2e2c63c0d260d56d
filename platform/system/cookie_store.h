#pragma once
// The per-user cookie store that the browser and the drive requests share. Cookies live
// in one libcurl share handle, safe to use from several threads; persistent cookies
// (those with an expiry) are kept in a Netscape cookies.txt (mode 0600) and written
// whenever the store changes. Session cookies live in memory only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Cookie {
    std::string domain;  // without a leading dot
    bool include_subdomains = false;
    std::string path = "/";
    bool secure = false;
    bool http_only = false;
    std::int64_t expires = 0;  // seconds since the epoch; 0 for a session cookie
    std::string name;
    std::string value;
};

// One line of a Netscape cookies.txt ("#HttpOnly_" lines included); false for a comment,
// a blank line or a line without the seven fields, a name and a domain.
bool parse_netscape_cookie(std::string line, Cookie& cookie);

class CookieStore {
public:
    // The store of this user, loaded from the default file on first use:
    // $XDG_DATA_HOME/tarrow/cookies.txt, else ~/.local/share/tarrow/cookies.txt.
    static CookieStore& shared();
    static std::filesystem::path default_file();

    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // Drops every cookie in memory and loads the persistent ones of `file`.
    void open(const std::filesystem::path& file);
    // Saves, then forgets every cookie (as the end of the program would).
    void close();

    std::vector<Cookie> list() const;
    void set(const Cookie& cookie);
    void remove(const std::string& domain, const std::string& path, const std::string& name);

    // Called (on the thread that made the change) after a response or a call changed the store.
    void set_change_listener(std::function<void()> listener);

    // For the request layer: the share handle to attach, and the note that a response
    // carried cookies.
    void* share_handle() const;
    void response_set_cookies();

    // For a request that works on a copy of the store (libcurl's Netscape lines): the
    // copy, and what changed in it (`before` to `after`) written back in one step.
    std::vector<std::string> netscape_lines() const;
    void apply_changes(const std::vector<std::string>& before, const std::vector<std::string>& after);

private:
    CookieStore();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    void save() const;
    void notify();
};

}  // namespace platform
