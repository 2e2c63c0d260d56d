// The code-page conversions between GB18030 (936), UTF-8 and UTF-16. Where glibc's own
// CP936 or GB18030 reads the whole buffer without an error, ours must read the same
// characters (it decodes through the same tables, only in runs); every character but a
// lone surrogate (and a few private-use ones glibc's GB18030 lacks) comes back from Text
// as it went in; the sizing protocol holds; UTF-8 comes out valid.

#include "fuzz/fuzz_check.h"
#include "ground/codepage.h"
#include "ground/text.h"

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// The whole buffer through one iconv call, or nothing at the first error.
std::optional<std::string> iconv_whole(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    const std::size_t flushed = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1) || src_left != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - dst_left);
    return out;
}

std::u16string wide_of(unsigned code_page, std::string_view bytes) {
    const int length = static_cast<int>(bytes.size());
    const int needed = codepage::multi_byte_to_wide(code_page, bytes.data(), length, nullptr, 0);
    FUZZ_CHECK(needed >= 0);
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    if (needed > 0) {
        FUZZ_CHECK(codepage::multi_byte_to_wide(code_page, bytes.data(), length, out.data(), needed) == needed);
        if (needed > 1) {  // a capacity of 0 would ask for the length again
            FUZZ_CHECK(codepage::multi_byte_to_wide(code_page, bytes.data(), length, out.data(), needed - 1) == 0);
        }
    }
    return out;
}

std::string bytes_of(unsigned code_page, std::u16string_view wide) {
    const int length = static_cast<int>(wide.size());
    const int needed = codepage::wide_to_multi_byte(code_page, wide.data(), length, nullptr, 0);
    FUZZ_CHECK(needed >= 0);
    std::string out(static_cast<std::size_t>(needed), '\0');
    if (needed > 0) FUZZ_CHECK(codepage::wide_to_multi_byte(code_page, wide.data(), length, out.data(), needed) == needed);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // GBK against glibc's CP936 over the whole buffer ("80 81 40" is "€丂").
    const std::u16string gbk_wide = wide_of(codepage::kCodePageGbk, bytes);
    if (const auto reference = iconv_whole("UTF-16LE", "CP936", bytes)) {
        const std::u16string expected(reinterpret_cast<const char16_t*>(reference->data()), reference->size() / 2);
        FUZZ_CHECK(gbk_wide == expected);
    }
    if (const auto reference = iconv_whole("UTF-16LE", "GB18030", bytes)) {
        const std::u16string expected(reinterpret_cast<const char16_t*>(reference->data()), reference->size() / 2);
        FUZZ_CHECK(gbk_wide == expected);
    }
    (void)bytes_of(codepage::kCodePageGbk, gbk_wide);

    // UTF-8 decoding then encoding gives valid UTF-8, and does nothing more a second time.
    const std::string utf8 = codepage::transcode(bytes, codepage::kCodePageUtf8, codepage::kCodePageUtf8);
    FUZZ_CHECK(iconv_whole("UTF-16LE", "UTF-8", utf8).has_value());
    FUZZ_CHECK(codepage::transcode(utf8, codepage::kCodePageUtf8, codepage::kCodePageUtf8) == utf8);
    FUZZ_CHECK(bytes_of(codepage::kCodePageUtf8, wide_of(codepage::kCodePageUtf8, utf8)) == utf8);
    FUZZ_CHECK(iconv_whole("UTF-16LE", "UTF-8", codepage::transcode(bytes, 936, 65001)).has_value());
    // Nothing is lost on the way through Text.
    const std::u16string utf8_wide = wide_of(codepage::kCodePageUtf8, utf8);
    const bool private_use = std::any_of(utf8_wide.begin(), utf8_wide.end(), [](char16_t u) { return u >= 0xE000 && u <= 0xF8FF; });
    if (!private_use) {
        const std::string text_bytes = codepage::transcode(utf8, 65001, 936);
        FUZZ_CHECK(codepage::transcode(text_bytes, 936, 65001) == utf8);
        FUZZ_CHECK(wide_of(codepage::kCodePageGbk, text_bytes) == utf8_wide);
    }

    // Arbitrary UTF-16 (odd bytes dropped), unpaired surrogates and all.
    const std::u16string units(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    (void)bytes_of(codepage::kCodePageGbk, units);
    FUZZ_CHECK(iconv_whole("UTF-16LE", "UTF-8", bytes_of(codepage::kCodePageUtf8, units)).has_value());

    // The text helpers over them: the NUL-terminated forms.
    const Text text = fuzz::text_of(data, size);
    const Bytes wide = text_to_wide(text, codepage::kCodePageGbk);
    FUZZ_CHECK(wide.size() >= 2 && wide.size() % 2 == 0 && wide[wide.size() - 1] == 0 && wide[wide.size() - 2] == 0);
    (void)wide_to_text(wide, codepage::kCodePageGbk);
    (void)wide_to_text(Bytes(data, data + size), codepage::kCodePageUtf8);
    (void)wide_to_text_936(Bytes(data, data + size));
    (void)text_to_wide_936(text);
    (void)utf8_to_ansi(ansi_to_utf8(text));
    return 0;
}
