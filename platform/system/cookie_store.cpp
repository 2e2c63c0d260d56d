/*
 * Keeps every cookie in one libcurl share handle and edits it through a single easy handle, the
 * editor: lines go in with CURLOPT_COOKIELIST and come back out with CURLINFO_COOKIELIST, each
 * parsed by parse_netscape_cookie. set, remove and response_set_cookies, and apply_changes only
 * when something changed, are each followed by save, which writes the persistent cookies, and then
 * by notify. editor_mutex guards the editor and the file path, save_mutex the saved text, and
 * listener_mutex the listener. open nests the editor lock inside the save lock, while save takes
 * the two one after the other. The listener is only ever called with no lock held, so it may call
 * back into the store.
 */
#include "platform/system/cookie_store.h"

#include "platform/system/curl_global.h"
#include "platform/system/private_file.h"
#include "platform/system/user_folders.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

constexpr const char* kHttpOnlyPrefix = "#HttpOnly_";

// Builds the line that libcurl and the file both take, putting a dot back in front when subdomains
// are included: {domain d, subdomains, empty path, expires 0, name a, value b} gives ".d", "TRUE",
// "/", "FALSE", "0", "a", "b" joined by tabs.
std::string netscape_line(const Cookie& c) {
    std::string domain = c.domain;
    if (c.include_subdomains && !domain.empty() && domain[0] != '.') domain = "." + domain;
    return (c.http_only ? kHttpOnlyPrefix : "") + domain + "\t" + (c.include_subdomains ? "TRUE" : "FALSE") + "\t" +
           (c.path.empty() ? "/" : c.path) + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(c.expires) +
           "\t" + c.name + "\t" + c.value;
}

}  // namespace

bool parse_netscape_cookie(std::string line, Cookie& c) {
    c = Cookie{};
    while (!line.empty() && line.back() == '\r') line.pop_back();  // a file saved with CRLF line ends
    // A control character would end up in a request's Cookie header: no such cookie.
    if (std::any_of(line.begin(), line.end(), [](char ch) {
            const auto byte = static_cast<unsigned char>(ch);
            return (byte < 0x20 && ch != '\t') || byte == 0x7f;
        })) {
        return false;
    }
    // A "#HttpOnly_" line is a cookie, not a comment, and its prefix is cut before the fields are
    // split; any other '#' line, or an empty one, is rejected.
    if (line.rfind(kHttpOnlyPrefix, 0) == 0) {
        c.http_only = true;
        line.erase(0, std::char_traits<char>::length(kHttpOnlyPrefix));
    } else if (line.empty() || line[0] == '#') {
        return false;
    }
    std::array<std::string, 7> fields;
    std::size_t start = 0;
    // The first six fields each end at a tab and the seventh takes the rest of the line, so a
    // missing tab fails here and an extra one lands in the value, which is checked below.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t tab = i + 1 < fields.size() ? line.find('\t', start) : std::string::npos;
        if (tab == std::string::npos && i + 1 < fields.size()) return false;
        fields[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        start = tab + 1;
    }
    // Exactly seven fields, the expiry a plain number: anything else is not such a file.
    const std::string& expiry = fields[4];
    // A limit of 18 digits keeps strtoll below the int64 maximum, which has 19.
    if (fields[6].find('\t') != std::string::npos || expiry.empty() || expiry.size() > 18 ||
        !std::all_of(expiry.begin(), expiry.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return false;
    }
    c.domain = fields[0];
    // One leading dot is dropped; an empty domain, one that still starts with a dot, or an empty
    // name is rejected by the return.
    if (!c.domain.empty() && c.domain[0] == '.') c.domain.erase(0, 1);
    c.include_subdomains = fields[1] == "TRUE";
    c.path = fields[2];
    c.secure = fields[3] == "TRUE";
    c.expires = std::strtoll(fields[4].c_str(), nullptr, 10);
    c.name = fields[5];
    c.value = fields[6];
    return !c.name.empty() && !c.domain.empty() && c.domain[0] != '.';
}

struct ShareDeleter {
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct CookieStore::Impl {
    // Declared in the order they may be torn down in reverse: the share calls the locks
    // while it is cleaned up, and the editor is attached to the share.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::unique_ptr<CURLSH, ShareDeleter> share;
    // One easy handle attached to the share, for reading and editing the store.
    std::mutex editor_mutex;
    std::unique_ptr<CURL, EasyDeleter> editor;
    std::filesystem::path file;
    std::mutex save_mutex;
    std::string saved;  // what the file holds, so an unchanged store is not written again
    std::mutex listener_mutex;
    std::function<void()> listener;

    // One mutex per kind of shared data; the access kind is ignored, so shared and exclusive
    // access both lock exclusively.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }

    // "ALL" empties the store, session cookies included; a Netscape line adds that cookie.
    void command(const char* what) {  // caller holds editor_mutex
        curl_easy_setopt(editor.get(), CURLOPT_COOKIELIST, what);
    }

    std::vector<Cookie> list_locked() const {
        std::vector<Cookie> cookies;
        curl_slist* lines = nullptr;
        // The caller owns the returned list and frees it below; lines that do not parse are
        // dropped, and a failed call yields no cookies.
        if (curl_easy_getinfo(editor.get(), CURLINFO_COOKIELIST, &lines) != CURLE_OK) return cookies;
        for (curl_slist* l = lines; l != nullptr; l = l->next) {
            Cookie c;
            if (parse_netscape_cookie(l->data, c)) cookies.push_back(std::move(c));
        }
        curl_slist_free_all(lines);
        return cookies;
    }
};

CookieStore::CookieStore() : impl_(std::make_unique<Impl>()) {
    ensure_curl_initialised();
    impl_->share.reset(curl_share_init());
    CURLSH* share = impl_->share.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // Impl's address stays fixed behind impl_, so the lock callbacks cast this user data back to
    // reach the mutexes.
    curl_share_setopt(share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    impl_->editor.reset(curl_easy_init());
    curl_easy_setopt(impl_->editor.get(), CURLOPT_SHARE, share);
    // An empty cookie file name turns the cookie engine on without reading any file; loading is
    // left to open.
    curl_easy_setopt(impl_->editor.get(), CURLOPT_COOKIEFILE, "");
}

CookieStore::~CookieStore() = default;

CookieStore& CookieStore::shared() {
    // Made once, even under concurrent first calls, as a function-local static, and never deleted,
    // so no destructor runs at exit.
    static CookieStore* store = [] {
        auto* s = new CookieStore();  // lives for the whole process, like the system's store
        s->open(default_file());
        return s;
    }();
    return *store;
}

std::filesystem::path CookieStore::default_file() { return data_folder() / "cookies.txt"; }

void CookieStore::open(const std::filesystem::path& file) {
    {
        std::lock_guard save_lock(impl_->save_mutex);
        // Forgetting the saved text makes the next save write the new file even when its bytes
        // match the old file's.
        impl_->saved.clear();  // a new file: nothing known about what it holds
        std::lock_guard lock(impl_->editor_mutex);
        impl_->file = file;
        impl_->command("ALL");
        // A missing file reads as no lines and leaves the store empty; each cookie is
        // re-serialised, so only lines that pass the parser reach libcurl.
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            Cookie c;
            if (parse_netscape_cookie(line, c)) impl_->command(netscape_line(c).c_str());
        }
    }
    notify();
}

void CookieStore::close() {
    // The order matters: a save after "ALL" would write a file with no cookies.
    save();
    std::lock_guard lock(impl_->editor_mutex);
    impl_->command("ALL");
}

std::vector<Cookie> CookieStore::list() const {
    std::lock_guard lock(impl_->editor_mutex);
    return impl_->list_locked();
}

void CookieStore::set(const Cookie& cookie) {
    {
        std::lock_guard lock(impl_->editor_mutex);
        impl_->command(netscape_line(cookie).c_str());
    }
    save();
    notify();
}

void CookieStore::remove(const std::string& domain, const std::string& path, const std::string& name) {
    {
        std::lock_guard lock(impl_->editor_mutex);
        // libcurl cannot drop a single cookie: rebuild the store without it.
        const std::vector<Cookie> all = impl_->list_locked();
        impl_->command("ALL");
        for (const Cookie& c : all) {
            // Every cookie with exactly this domain, path and name is dropped and the rest are fed
            // back; saving and notifying follow even when none matched.
            if (c.domain == domain && c.path == path && c.name == name) continue;
            impl_->command(netscape_line(c).c_str());
        }
    }
    save();
    notify();
}

void CookieStore::set_change_listener(std::function<void()> listener) {
    std::lock_guard lock(impl_->listener_mutex);
    impl_->listener = std::move(listener);
}

void* CookieStore::share_handle() const { return impl_->share.get(); }

void CookieStore::response_set_cookies() {
    save();
    notify();
}

std::vector<std::string> CookieStore::netscape_lines() const {
    std::vector<std::string> lines;
    std::lock_guard lock(impl_->editor_mutex);
    for (const Cookie& c : impl_->list_locked()) lines.push_back(netscape_line(c));
    return lines;
}

// Merges a request's edited copy into the current store by key, so cookies that others changed and
// the copy left alone stay as they are. A key in `before` but not in `after` is erased; an `after`
// cookie whose line matches no `before` line replaces its key. Example: before {a=1}, after {a=2}:
// a is kept, then replaced by a=2.
void CookieStore::apply_changes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    auto key = [](const Cookie& c) { return c.domain + '\t' + c.path + '\t' + c.name; };
    std::vector<Cookie> old_cookies, new_cookies;
    for (const auto& line : before) {
        if (Cookie c; parse_netscape_cookie(line, c)) old_cookies.push_back(c);
    }
    for (const auto& line : after) {
        if (Cookie c; parse_netscape_cookie(line, c)) new_cookies.push_back(c);
    }
    bool changed = false;
    {
        std::lock_guard lock(impl_->editor_mutex);
        std::vector<Cookie> all = impl_->list_locked();
        for (const Cookie& gone : old_cookies) {
            const bool kept = std::any_of(new_cookies.begin(), new_cookies.end(),
                                          [&](const Cookie& c) { return key(c) == key(gone); });
            if (kept) continue;
            std::erase_if(all, [&](const Cookie& c) { return key(c) == key(gone); });
            changed = true;
        }
        for (const Cookie& c : new_cookies) {
            const std::string line = netscape_line(c);
            const bool same = std::any_of(old_cookies.begin(), old_cookies.end(),
                                          [&](const Cookie& o) { return netscape_line(o) == line; });
            if (same) continue;
            std::erase_if(all, [&](const Cookie& o) { return key(o) == key(c); });
            all.push_back(c);
            changed = true;
        }
        // Rebuilt only on a change; with none, the method returns without saving or notifying.
        if (changed) {
            impl_->command("ALL");
            for (const Cookie& c : all) impl_->command(netscape_line(c).c_str());
        }
    }
    if (!changed) return;
    save();
    notify();
}

void CookieStore::save() const {
    std::filesystem::path file;
    std::ostringstream text;
    {
        std::lock_guard lock(impl_->editor_mutex);
        file = impl_->file;
        // Before any file is opened there is nowhere to write.
        if (file.empty()) return;
        text << "# Netscape HTTP Cookie File\n# Tarrow's sign-in cookies. Delete this file to sign out.\n\n";
        for (const Cookie& c : impl_->list_locked()) {
            if (c.expires != 0) text << netscape_line(c) << "\n";
        }
    }
    const std::string bytes = text.str();
    std::lock_guard lock(impl_->save_mutex);
    std::error_code ec;
    // Skipped only when the bytes match the last successful write and the file still exists, so a
    // deleted file is written again; saved changes only after a write succeeds, so a failed write
    // is retried next time.
    if (bytes == impl_->saved && std::filesystem::exists(file, ec)) return;
    // Only a folder made here for the store is made private: a folder given with the file
    // (the user's own, or a shared one) keeps its mode. A crash never leaves half a store.
    if (write_file_atomically(file, bytes, 0600)) impl_->saved = bytes;
}

void CookieStore::notify() {
    std::function<void()> listener;
    {
        std::lock_guard lock(impl_->listener_mutex);
        // Copied under the lock and called outside it, so the listener can replace itself without
        // deadlock.
        listener = impl_->listener;
    }
    if (listener) listener();
}

}  // namespace platform
