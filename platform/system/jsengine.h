#pragma once
// A JavaScript engine with one persistent global scope, over Duktape. Source and values
// cross the boundary as Text (GBK) and are converted to and from the engine's UTF-8.
// Nothing throws: a failing script gives false or an empty result.

#include "ground/gbk_text.h"

#include <memory>
#include <optional>
#include <variant>

namespace platform {

// What an evaluation gave back: nothing (undefined or null), a string, a number or a
// boolean. Any other value arrives as its string conversion.
using JsValue = std::variant<std::monostate, Text, double, bool>;

class JsEngine {
public:
    // A fresh engine, or nullptr when the heap cannot be created.
    static std::shared_ptr<JsEngine> create();
    ~JsEngine();
    JsEngine(const JsEngine&) = delete;
    JsEngine& operator=(const JsEngine&) = delete;

    // Runs `source` as global code; its declarations stay visible to later calls.
    [[nodiscard]] bool add_code(const Text& source);

    // Evaluates `source` in the global scope and gives back its completion value, or
    // nothing when it fails to compile or throws.
    [[nodiscard]] std::optional<JsValue> eval(const Text& source);

    // Sets the global variable `name` to a string value; no source is built from `value`.
    [[nodiscard]] bool set_global_text(const Text& name, const Text& value);

private:
    struct Heap;
    explicit JsEngine(std::unique_ptr<Heap> heap);
    std::unique_ptr<Heap> heap_;
};

}  // namespace platform
