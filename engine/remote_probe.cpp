#include "engine/remote_probe.h"

#include "engine/xldl.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <thread>

namespace xldl {
namespace {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The headers of the last answer only: a redirect's headers are dropped when the next
// status line arrives.
struct Headers {
    std::string etag, last_modified, content_range, content_length;
};

std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && std::isspace(static_cast<unsigned char>(s[first]))) ++first;
    return s.substr(first);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* headers = static_cast<Headers*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        *headers = {};
        return size * count;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string value = trimmed(line.substr(colon + 1));
    if (name == "etag") headers->etag = value;
    if (name == "last-modified") headers->last_modified = value;
    if (name == "content-range") headers->content_range = value;
    if (name == "content-length") headers->content_length = value;
    return size * count;
}

// One byte is all the probe asks for; a server that ignores the range is cut off.
std::size_t on_body(char*, std::size_t size, std::size_t count, void* user) {
    auto* received = static_cast<std::size_t*>(user);
    *received += size * count;
    return *received > 64 * 1024 ? 0 : size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

std::int64_t number_or(const std::string& text, std::int64_t fallback) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return fallback;
    return std::stoll(text);
}

// "bytes 0-0/1234" or "bytes */1234": the total, -1 when it is missing or "*".
std::int64_t total_of_range(const std::string& content_range) {
    const std::size_t slash = content_range.rfind('/');
    return slash == std::string::npos ? -1 : number_or(trimmed(content_range.substr(slash + 1)), -1);
}

struct Attempt {
    RemoteFile file;
    bool again = false;  // worth another try
};

Attempt try_once(const ProbeRequest& request, const std::atomic<bool>& cancel) {
    Attempt attempt;
    Easy easy(curl_easy_init());
    if (!easy) {
        attempt.file.fail_code = XL_FAIL_UNKNOWN;
        return attempt;
    }
    Headers headers;
    std::size_t received = 0;
    HeaderList extra;
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_RANGE, "0-0");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    if (!request.referer.empty()) curl_easy_setopt(c, CURLOPT_REFERER, request.referer.c_str());
    if (!request.cookies.empty()) {
        extra.reset(curl_slist_append(nullptr, ("Cookie: " + request.cookies).c_str()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, extra.get());
    }
    const long patience = static_cast<long>(request.patience.count());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, patience);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);  // silent for the whole window
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, patience);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel);

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    RemoteFile& file = attempt.file;
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        file.cancelled = true;
        return attempt;
    }
    const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && status != 0);
    if (!answered) {
        switch (result) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            file.fail_code = XL_FAIL_BAD_ADDRESS;  // also a redirect to ftp:// and the like
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            file.fail_code = XL_FAIL_TOO_MANY_REDIRECTS;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            file.fail_code = XL_FAIL_TIMEOUT;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            file.fail_code = XL_FAIL_NAME_RESOLUTION;
            attempt.again = true;
            break;
        case CURLE_COULDNT_CONNECT:
            file.fail_code = XL_FAIL_UNKNOWN;
            attempt.again = true;
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            file.fail_code = XL_FAIL_NETWORK;
            attempt.again = true;
            break;
        default:
            file.fail_code = XL_FAIL_UNKNOWN;  // certificates and other refusals: no use trying again
            break;
        }
        return attempt;
    }
    file.etag = headers.etag;
    file.last_modified = headers.last_modified;
    if (status == 206) {
        file.length = total_of_range(headers.content_range);
    } else if (status == 200) {
        file.length = number_or(headers.content_length, -1);
    } else if (status == 416 && total_of_range(headers.content_range) == 0) {
        file.length = 0;  // an empty file has no first byte to ask for
    } else if (status == 404 || status == 410) {
        file.fail_code = XL_FAIL_NOT_FOUND;
    } else if (status == 401 || status == 407) {
        file.fail_code = XL_FAIL_AUTHORIZATION;
    } else if (status == 503) {
        file.fail_code = XL_FAIL_SERVICE_UNAVAILABLE;
        attempt.again = true;
    } else if (status >= 500 || status == 408) {
        file.fail_code = XL_FAIL_HTTP_RESPONSE;
        attempt.again = true;
    } else {
        file.fail_code = XL_FAIL_HTTP_RESPONSE;
    }
    return attempt;
}

}  // namespace

RemoteFile probe_remote(const ProbeRequest& request, const std::atomic<bool>& cancel) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    RemoteFile refused;
    refused.fail_code = XL_FAIL_UNKNOWN;
    if (!initialised) return refused;
    RemoteFile cancelled;
    cancelled.cancelled = true;
    Attempt attempt;
    for (int n = 0; n < std::max(1, request.tries); ++n) {
        if (n > 0) {
            for (int waited = 0; waited < 20 && !cancel; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (cancel) return cancelled;
        attempt = try_once(request, cancel);
        if (!attempt.again || attempt.file.cancelled) break;
    }
    return attempt.file;
}

}  // namespace xldl
