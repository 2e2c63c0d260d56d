#include "platform/system/jsengine.h"

#include "ground/codepage.h"

#include <duktape.h>

#include <cstdlib>

namespace platform {
namespace {

Text to_engine(const Text& text) {
    return codepage::transcode(text, codepage::kCodePageGbk, codepage::kCodePageUtf8);
}
Text from_engine(const char* utf8, duk_size_t length) {
    Text text = codepage::transcode(std::string_view(utf8, length), codepage::kCodePageUtf8, codepage::kCodePageGbk);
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
