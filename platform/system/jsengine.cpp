#include "platform/system/jsengine.h"

#include "ground/codepage.h"

#include <duktape.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {
namespace {

// Duktape keeps a string as CESU-8: a character beyond the BMP is the UTF-8 form of each
// of its two surrogate halves, so that the script sees the two units the language has.
// A standard four-byte sequence would be one unit of a length no script expects.
std::u16string to_units(const Text& text) {
    const int size = codepage::multi_byte_to_wide(codepage::kCodePageGbk, text.data(), static_cast<int>(text.size()),
                                                  nullptr, 0);
    std::u16string units(static_cast<std::size_t>(size), u'\0');
    if (size > 0) {
        (void)codepage::multi_byte_to_wide(codepage::kCodePageGbk, text.data(), static_cast<int>(text.size()),
                                           units.data(), size);
    }
    return units;
}

Text to_engine(const Text& text) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (const char16_t unit : to_units(text)) {
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return out;
}

// The engine's bytes back to Text: surrogate halves (ED A0..BF xx) become their units and
// pair up; everything else is UTF-8 (a string pushed from outside may hold four-byte
// sequences). A half without its partner is not a character: it becomes U+FFFD.
Text from_engine(const char* bytes, duk_size_t length) {
    const std::string_view in(bytes, length);
    std::u16string units;
    units.reserve(length);
    std::size_t plain = 0;  // start of the run of ordinary UTF-8 not yet decoded
    auto flush = [&](std::size_t end) {
        if (end == plain) return;
        const int n = codepage::multi_byte_to_wide(codepage::kCodePageUtf8, in.data() + plain,
                                                   static_cast<int>(end - plain), nullptr, 0);
        std::u16string run(static_cast<std::size_t>(n), u'\0');
        if (n > 0) {
            (void)codepage::multi_byte_to_wide(codepage::kCodePageUtf8, in.data() + plain,
                                               static_cast<int>(end - plain), run.data(), n);
        }
        units += run;
    };
    for (std::size_t i = 0; i < in.size();) {
        const auto b = [&](std::size_t at) { return static_cast<unsigned char>(in[at]); };
        if (i + 2 < in.size() && b(i) == 0xED && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF && (b(i + 2) & 0xC0) == 0x80) {
            flush(i);
            units.push_back(static_cast<char16_t>(0xD000 | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F)));
            i += 3;
            plain = i;
            continue;
        }
        ++i;
    }
    flush(in.size());
    // Pair the halves; one alone is replaced, never passed on as a broken character.
    std::u16string paired;
    paired.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            paired.push_back(u);
            paired.push_back(units[++i]);
        } else {
            paired.push_back(u >= 0xD800 && u <= 0xDFFF ? char16_t{0xFFFD} : u);
        }
    }
    const int size = codepage::wide_to_multi_byte(codepage::kCodePageGbk, paired.data(), static_cast<int>(paired.size()),
                                                  nullptr, 0);
    Text text(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        (void)codepage::wide_to_multi_byte(codepage::kCodePageGbk, paired.data(), static_cast<int>(paired.size()),
                                           text.data(), size);
    }
    return text.substr(0, text.find('\0'));  // Text holds no NUL
}

// Errors outside a protected call would end up here; every entry point below is
// protected, so this only guards against an engine fault taking the process down
// silently with a half-written state.
void fatal_handler(void*, const char*) { std::abort(); }

}  // namespace

struct JsEngine::Heap {
    duk_context* ctx = nullptr;
    ~Heap() {
        if (ctx != nullptr) duk_destroy_heap(ctx);
    }
};

JsEngine::JsEngine(std::unique_ptr<Heap> heap) : heap_(std::move(heap)) {}

JsEngine::~JsEngine() = default;

std::shared_ptr<JsEngine> JsEngine::create() {
    auto heap = std::make_unique<Heap>();
    heap->ctx = duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatal_handler);
    if (heap->ctx == nullptr) return nullptr;
    return std::shared_ptr<JsEngine>(new JsEngine(std::move(heap)));
}

bool JsEngine::add_code(const Text& source) {
    duk_context* ctx = heap_->ctx;
    const Text utf8 = to_engine(source);
    if (duk_pcompile_lstring(ctx, 0, utf8.data(), utf8.size()) != 0) {
        duk_pop(ctx);
        return false;
    }
    const bool ok = duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    duk_pop(ctx);
    return ok;
}

std::optional<JsValue> JsEngine::eval(const Text& source) {
    duk_context* ctx = heap_->ctx;
    const Text utf8 = to_engine(source);
    if (duk_peval_lstring(ctx, utf8.data(), utf8.size()) != 0) {
        duk_pop(ctx);
        return std::nullopt;
    }
    JsValue value;
    switch (duk_get_type(ctx, -1)) {
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NULL:
        break;
    case DUK_TYPE_BOOLEAN:
        value = duk_get_boolean(ctx, -1) != 0;
        break;
    case DUK_TYPE_NUMBER:
        value = static_cast<double>(duk_get_number(ctx, -1));
        break;
    default: {
        duk_size_t length = 0;
        const char* text = duk_safe_to_lstring(ctx, -1, &length);
        value = from_engine(text, length);
        break;
    }
    }
    duk_pop(ctx);
    return value;
}

bool JsEngine::set_global_text(const Text& name, const Text& value) {
    duk_context* ctx = heap_->ctx;
    const Text utf8_name = to_engine(name);
    const Text utf8_value = to_engine(value);
    duk_push_global_object(ctx);
    duk_push_lstring(ctx, utf8_value.data(), utf8_value.size());
    const bool ok = duk_put_prop_lstring(ctx, -2, utf8_name.data(), utf8_name.size()) != 0;
    duk_pop(ctx);
    return ok;
}

}  // namespace platform
