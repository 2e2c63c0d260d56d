// File content at the signed addresses the locating API hands out: GET and HEAD, single
// Range requests, an ETag and Last-Modified for each file, a per-connection rate limit,
// and the faults tests inject.

#include "fakedrive/server_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <fstream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fakedrive {
namespace {

using Clock = std::chrono::steady_clock;

// Per-response bookkeeping for pacing and fault injection.
struct Transfer {
    int fd = -1;  // opened before the version is read, so both are of one version
    ~Transfer() {
        if (fd >= 0) ::close(fd);
    }
    std::size_t read(char* into, std::size_t offset, std::size_t length) const {
        const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    std::uint64_t sent = 0;
    Clock::time_point started = Clock::now();
    bool delayed = false;
    bool cut = false;  // this response is one of those to drop
    int generation = 0;  // of the faults' cut_generation when it began
};

bool link_valid(const ServerState& state, const httplib::Request& req, const std::string& path) {
    if (state.faults.refuse_links) return false;
    if (const int line = state.faults.refuse_line; line != 0 && int_param(req, "line", 1) == line) return false;
    const std::string expires = req.get_param_value("expires");
    if (expires.empty() || req.get_param_value("sign") != state.sign(path + "|" + expires)) return false;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    try {
        const long long at = std::stoll(expires);
        return at > now && at > state.faults.expired_until;
    } catch (...) {
        return false;
    }
}

bool claim_drop(Faults& faults) {
    if (faults.drop_after_bytes == 0) return false;
    int times = faults.drop_times.load();
    while (times != 0) {
        if (times < 0) return true;
        if (faults.drop_times.compare_exchange_weak(times, times - 1)) return true;
    }
    return false;
}

// What identifies this version of a file: its size, its modification time and the
// generation tests may change.
struct Version {
    std::string etag;
    std::string last_modified;
    std::time_t modified = 0;
};

Version version_of(const ServerState& state, const struct stat& st) {
    Version v;
    char etag[96];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx%09lx-%x\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec),
                  static_cast<unsigned>(state.faults.etag_generation.load()));
    v.etag = etag;
    char date[64];
    std::tm tm {};
    gmtime_r(&st.st_mtim.tv_sec, &tm);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    v.last_modified = date;
    v.modified = st.st_mtim.tv_sec;
    return v;
}

// If-Match and If-Unmodified-Since, as a static file server answers them: false when the
// file is no longer the version the request asks for.
bool preconditions_hold(const httplib::Request& req, const Version& v) {
    if (req.has_header("If-Match")) {
        const std::string wanted = req.get_header_value("If-Match");
        return wanted == "*" || wanted.find(v.etag) != std::string::npos;
    }
    if (req.has_header("If-Unmodified-Since")) {
        std::tm tm {};
        const std::string since = req.get_header_value("If-Unmodified-Since");
        if (strptime(since.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm) == nullptr) return true;
        return v.modified <= timegm(&tm);
    }
    return true;
}

// Holds a request while the server is to stay silent; false when the server stops meanwhile.
bool wait_out_silence(const ServerState& state, int line = 0) {
    while ((state.faults.silent || (line != 0 && state.faults.silent_line == line)) && !state.stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !state.stopping;
}

}  // namespace

void add_file_route(httplib::Server& server, ServerState& state) {
    server.Get(R"(/file(/.*))", [&state](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1];
        if (!wait_out_silence(state, int_param(req, "line", 1))) return;
        const auto file = state.drive.locate(path);
        std::error_code ec;
        if (!link_valid(state, req, path) || !file || !std::filesystem::is_regular_file(*file, ec)) {
            res.status = 403;
            res.set_content("{\"error_code\":31326,\"error_msg\":\"anti hotlinking\"}", "application/json");
            return;
        }
        // Only requests that name the version they want are served short: the first
        // request of a download, which learns the file's length, names none.
        const bool names_version = req.has_header("If-Match") || req.has_header("If-Unmodified-Since");
        auto transfer = std::make_shared<Transfer>();
        transfer->fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (transfer->fd < 0 || ::fstat(transfer->fd, &st) != 0) {
            res.status = 500;
            return;
        }
        const auto whole = static_cast<std::uint64_t>(st.st_size);
        const std::uint64_t size = names_version ? whole - std::min<std::uint64_t>(whole, state.faults.short_by) : whole;
        const Version version = version_of(state, st);
        if (!state.faults.no_validators && !preconditions_hold(req, version)) {  // no versions, no conditions
            res.status = 412;
            return;
        }
        if (req.ranges.size() == 1) {
            const auto [first, last] = req.ranges[0];
            const bool unsatisfiable = first >= 0 ? static_cast<std::uint64_t>(first) >= size
                                                  : (last == 0 || size == 0);
            if (unsatisfiable) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            // A range past the end is served up to the end, as HTTP has it; the library
            // would announce the range as asked and leave the answer short.
            if (first >= 0 && last >= 0 && static_cast<std::uint64_t>(last) >= size) {
                const_cast<httplib::Request&>(req).ranges[0].second = static_cast<ssize_t>(size - 1);
            }
        }
        state.file_requests++;
        res.set_header("Accept-Ranges", "bytes");
        res.set_header("Content-Disposition", "attachment");
        if (!state.faults.no_validators) {
            res.set_header("ETag", version.etag);
            res.set_header("Last-Modified", version.last_modified);
        }
        const int line = int_param(req, "line", 1);
        {
            std::lock_guard lock(state.line_mutex);
            ++state.line_requests[line];
        }
        transfer->cut = claim_drop(state.faults);
        transfer->generation = state.faults.cut_generation;
        res.set_content_provider(
            static_cast<std::size_t>(size), "application/octet-stream",
            [&state, transfer, line](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (!transfer->delayed) {
                    transfer->delayed = true;
                    if (const int ms = state.faults.first_byte_delay_ms; ms > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    }
                    transfer->started = Clock::now();
                }
                if (!wait_out_silence(state) || transfer->generation != state.faults.cut_generation) return false;
                if (const std::uint64_t trickle = state.faults.trickle_rate; trickle > 0) {
                    // A tenth of the rate, ten times a second (at least a byte a second).
                    const std::size_t bit = static_cast<std::size_t>(std::max<std::uint64_t>(1, trickle / 10));
                    std::this_thread::sleep_for(std::chrono::microseconds(bit * 1000000 / trickle));
                    char buffer[4096];
                    const std::size_t got = transfer->read(buffer, offset, std::min({bit, length, sizeof buffer}));
                    state.file_bytes += got;
                    return got > 0 && sink.write(buffer, got) && !state.stopping;
                }
                // Small chunks under a rate limit, so a client that hangs up mid-range has
                // not been sent much more than it took.
                const std::uint64_t rate = state.options.rate, line_rate = state.options.line_rate;
                const std::uint64_t slowest = rate > 0 && line_rate > 0 ? std::min(rate, line_rate) : std::max(rate, line_rate);
                const std::size_t chunk_limit =
                    slowest > 0 ? static_cast<std::size_t>(std::clamp<std::uint64_t>(slowest / 20, 4096, 64 * 1024)) : 64 * 1024;
                std::size_t chunk = std::min<std::size_t>(length, chunk_limit);
                const std::uint64_t drop_at = state.faults.drop_after_bytes;
                if (transfer->cut && transfer->sent + chunk >= drop_at) {
                    chunk = static_cast<std::size_t>(drop_at - std::min(drop_at, transfer->sent));
                }
                if (rate > 0) {
                    // Pace so that the bytes sent so far never run ahead of the rate.
                    const auto due = transfer->started + std::chrono::microseconds(
                                                             (transfer->sent + chunk) * 1000000 / rate);
                    std::this_thread::sleep_until(due);
                }
                if (line_rate > 0) {
                    // The line's connections share one rate: each chunk takes the next slot of it.
                    Clock::time_point due;
                    {
                        std::lock_guard lock(state.line_mutex);
                        auto& free_at = state.line_free_at[line];
                        free_at = std::max(free_at, Clock::now()) + std::chrono::microseconds(chunk * 1000000 / line_rate);
                        due = free_at;
                    }
                    std::this_thread::sleep_until(due);
                }
                char buffer[64 * 1024];
                const std::size_t got = transfer->read(buffer, offset, chunk);
                // Counted before the write: once a client holds the bytes, the count holds them too.
                state.file_bytes += got;
                if (got > 0 && !sink.write(buffer, got)) {
                    state.file_bytes -= got;
                    return false;
                }
                transfer->sent += got;
                // Returning false closes the connection: a dropped transfer.
                return !(transfer->cut && transfer->sent >= drop_at) && got == chunk && got > 0;
            });
    });
}

}  // namespace fakedrive
