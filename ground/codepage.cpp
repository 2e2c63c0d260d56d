#include "ground/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace codepage {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';

// One iconv descriptor per direction and thread, opened on first use.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return cd_;
    }

private:
    iconv_t cd_;
};

void append_code_point(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

std::u16string decode_utf8(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        int extra;
        char32_t cp;
        char32_t min;
        if (c < 0x80) { out.push_back(c); ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; min = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; min = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; min = 0x10000; }
        else { out.push_back(kReplacement); ++i; continue; }
        std::size_t j = i + 1;
        for (; j < in.size() && j <= i + extra; ++j) {
            const auto t = static_cast<unsigned char>(in[j]);
            if ((t & 0xC0) != 0x80) break;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (j != i + 1 + extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);  // a broken sequence is replaced as one unit
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        append_code_point(out, cp);
        i = j;
    }
    return out;
}

std::string encode_utf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // an unpaired surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Decodes with an open iconv descriptor to UTF-16LE; an invalid or truncated character
// becomes U+FFFD for its first byte and decoding goes on after it.
void decode_with(iconv_t cd, std::string_view in, std::u16string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t buffer[512];
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    while (src_left > 0) {
        char* dst = reinterpret_cast<char*>(buffer);
        std::size_t dst_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer, (sizeof buffer - dst_left) / sizeof(char16_t));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        out.push_back(kReplacement);
        // Some converters report the error only after taking the last byte (a shift
        // byte at the end): then there is nothing left to skip.
        if (src_left == 0) break;
        ++src;
        --src_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// Code page 936 is GBK; every character it lacks (the rest of Unicode in four bytes, and
// the two-byte codes GB18030 added to GBK) is read and written as GB18030. The two agree
// on every code both have, except that 936 keeps the euro sign as the single byte 0x80.
iconv_t gbk_decoder() {
    thread_local IconvHandle handle("UTF-16LE", "CP936");
    return handle.valid() ? handle.get() : reinterpret_cast<iconv_t>(-1);
}

iconv_t gb18030_decoder() {
    thread_local IconvHandle handle("UTF-16LE", "GB18030");
    return handle.valid() ? handle.get() : reinterpret_cast<iconv_t>(-1);
}

bool is_lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool is_digit(unsigned char b) { return b >= 0x30 && b <= 0x39; }

// Length of the character at `i`: 4 for lead, digit, lead, digit; 2 for a lead and any
// follower; else 1. Never past the end.
std::size_t char_length(std::string_view in, std::size_t i) {
    const auto b = [&](std::size_t at) { return static_cast<unsigned char>(in[at]); };
    if (!is_lead(b(i)) || i + 1 >= in.size()) return 1;
    if (i + 3 < in.size() && is_digit(b(i + 1)) && is_lead(b(i + 2)) && is_digit(b(i + 3))) return 4;
    return 2;
}

// Decodes whole characters with a fresh state; false (and nothing added) when the
// converter refuses any of them.
bool decode_one(iconv_t cd, std::string_view characters, std::u16string& out) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t before = out.size();
    char16_t buffer[256];
    char* src = const_cast<char*>(characters.data());
    std::size_t src_left = characters.size();
    while (src_left > 0) {
        char* dst = reinterpret_cast<char*>(buffer);
        std::size_t dst_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer, (sizeof buffer - dst_left) / sizeof(char16_t));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.resize(before);
            return false;
        }
    }
    return true;
}

// ASCII needs no table: runs of other characters go through iconv, as code page 936 (the
// bytes the program always had) and, where it refuses a character, as GB18030. A byte
// that starts no character becomes U+FFFD and decoding goes on after it.
std::u16string decode_gbk(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        if (static_cast<unsigned char>(in[i]) < 0x80) {
            out.push_back(static_cast<char16_t>(in[i++]));
            continue;
        }
        std::size_t end = i;
        while (end < in.size() && static_cast<unsigned char>(in[end]) >= 0x80) end += char_length(in, end);
        const std::string_view run = in.substr(i, end - i);
        // Most runs are plain GBK: one call for the whole run.
        // A run GBK lacks a character of is most often all GB18030: one call again (the two
        // agree on every code both have; a lone 0x80, the euro sign, only GBK reads).
        if (decode_one(gbk_decoder(), run, out) || decode_one(gb18030_decoder(), run, out)) {
            i = end;
            continue;
        }
        while (i < end) {
            const std::size_t length = char_length(in, i);
            const std::string_view character = in.substr(i, length);
            if (decode_one(gbk_decoder(), character, out) || decode_one(gb18030_decoder(), character, out)) {
                i += length;
                continue;
            }
            out.push_back(kReplacement);  // the first byte goes; what follows may be a character
            ++i;
        }
    }
    return out;
}

// Encodes whole characters (UTF-16 units, surrogate pairs whole) as GB18030; false, and
// nothing added, when any is refused (an unpaired surrogate, a few private-use characters).
bool encode_gb18030(std::u16string_view characters, std::string& out) {
    thread_local IconvHandle handle("GB18030", "UTF-16LE");
    if (!handle.valid()) return false;
    iconv_t cd = handle.get();
    const std::size_t before = out.size();
    char buffer[1024];
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(characters.data()));
    std::size_t src_left = characters.size() * sizeof(char16_t);
    while (src_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer, sizeof buffer - dst_left);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.resize(before);
            return false;
        }
    }
    return true;
}

// Encodes a run as GBK. `strict`: all of it or nothing (false, nothing added, at the first
// character GBK lacks); else such a character is written as GB18030, or "?" when even
// that has no code for it.
bool encode_gbk_run(std::u16string_view in, std::string& out, bool strict) {
    thread_local IconvHandle handle("CP936", "UTF-16LE");
    if (!handle.valid()) return false;
    iconv_t cd = handle.get();
    const std::size_t before = out.size();
    char buffer[1024];
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
    std::size_t src_left = in.size() * sizeof(char16_t);
    while (src_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer, sizeof buffer - dst_left);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        if (strict) {
            out.resize(before);
            return false;
        }
        // A character GBK lacks: GB18030 has it; the default character stands in only
        // for what neither has (an unpaired surrogate).
        const auto* at = reinterpret_cast<const char16_t*>(src);
        std::size_t units = 1;
        if (at[0] >= 0xD800 && at[0] <= 0xDBFF && src_left >= 4 && at[1] >= 0xDC00 && at[1] <= 0xDFFF) units = 2;
        if (!encode_gb18030(std::u16string_view(at, units), out)) out.push_back(kDefaultChar);
        src += units * sizeof(char16_t);
        src_left -= std::min(units * sizeof(char16_t), src_left);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

std::string encode_gbk(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    std::size_t i = 0;
    while (i < in.size()) {
        if (in[i] < 0x80) {
            out.push_back(static_cast<char>(in[i++]));
            continue;
        }
        std::size_t end = i;
        while (end < in.size() && in[end] >= 0x80) ++end;
        const std::u16string_view run = in.substr(i, end - i);
        // GB18030 writes every character of GBK with GBK's bytes but the euro sign (0x80 in
        // GBK): a run without one that GBK cannot write whole goes to GB18030 whole.
        if (!encode_gbk_run(run, out, /*strict=*/true) &&
            (run.find(u'\u20AC') != std::u16string_view::npos || !encode_gb18030(run, out))) {
            (void)encode_gbk_run(run, out, /*strict=*/false);
        }
        i = end;
    }
    return out;
}

bool known(unsigned code_page) {
    return code_page == kCodePageAnsi || code_page == kCodePageGbk || code_page == kCodePageUtf8;
}

template <typename Out>
int deliver(const Out& converted, typename Out::value_type* destination, int capacity) {
    const auto size = static_cast<int>(converted.size());
    if (capacity == 0) return size;
    if (destination == nullptr || capacity < size) return 0;
    std::memcpy(destination, converted.data(), converted.size() * sizeof(typename Out::value_type));
    return size;
}

}  // namespace

int multi_byte_to_wide(unsigned code_page, const char* source, int source_length,
                       char16_t* destination, int capacity) {
    if (!known(code_page) || source == nullptr || capacity < 0) return 0;
    const bool terminated = source_length < 0;
    std::string_view in(source, terminated ? std::strlen(source) : static_cast<std::size_t>(source_length));
    std::u16string out = code_page == kCodePageUtf8 ? decode_utf8(in) : decode_gbk(in);
    if (terminated) out.push_back(u'\0');
    if (out.empty()) return 0;
    return deliver(out, destination, capacity);
}

int wide_to_multi_byte(unsigned code_page, const char16_t* source, int source_length,
                       char* destination, int capacity) {
    if (!known(code_page) || source == nullptr || capacity < 0) return 0;
    const bool terminated = source_length < 0;
    std::size_t length = 0;
    if (terminated) {
        while (source[length] != 0) ++length;
    } else {
        length = static_cast<std::size_t>(source_length);
    }
    std::u16string_view in(source, length);
    std::string out = code_page == kCodePageUtf8 ? encode_utf8(in) : encode_gbk(in);
    if (terminated) out.push_back('\0');
    if (out.empty()) return 0;
    return deliver(out, destination, capacity);
}

std::string transcode(std::string_view bytes, unsigned from_code_page, unsigned to_code_page) {
    if (!known(from_code_page) || !known(to_code_page)) return {};
    const std::u16string wide = from_code_page == kCodePageUtf8 ? decode_utf8(bytes) : decode_gbk(bytes);
    return to_code_page == kCodePageUtf8 ? encode_utf8(wide) : encode_gbk(wide);
}

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The converter name for a charset a page may sensibly declare: the UTF and Chinese
// families, Latin-1 and the Windows code pages. Anything else (stateful or exotic
// converters a hostile page could pick) is not decoded at all.
std::optional<std::string> converter_for(const std::string& charset) {
    const std::string name = lower_ascii(charset);
    if (is_gbk_family(name)) return "CP936";
    static constexpr const char* kAllowed[] = {
        "utf-8", "utf8", "utf-16", "utf-16le", "utf-16be", "utf-32", "utf-32le", "utf-32be",
        "gb18030", "big5", "big5-hkscs", "cp950",
        "iso-8859-1", "iso8859-1", "latin1", "l1", "us-ascii", "ascii",
        "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
        "windows-1255", "windows-1256", "windows-1257", "windows-1258", "windows-874",
        "cp1250", "cp1251", "cp1252", "cp1253", "cp1254", "cp1255", "cp1256", "cp1257", "cp1258",
    };
    for (const char* allowed : kAllowed) {
        if (name == allowed) return name;
    }
    return std::nullopt;
}

}  // namespace

bool is_gbk_family(std::string_view charset) {
    const std::string name = lower_ascii(charset);
    return name == "gb2312" || name == "gbk" || name == "cp936" || name == "x-gbk" || name == "csgb2312";
}

std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset) {
    const auto converter = converter_for(charset);
    if (!converter) return std::nullopt;
    if (*converter == "CP936") return std::string(bytes);  // already the program's own code page
    IconvHandle handle("UTF-16LE", converter->c_str());
    if (!handle.valid()) return std::nullopt;
    std::u16string wide;
    decode_with(handle.get(), bytes, wide);
    // A byte-order mark only marks the start: it is not part of the text.
    if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
    return encode_gbk(wide);
}

}  // namespace codepage
