#pragma once
// A JSON document held in its own script engine, worked on by evaluating short pieces of
// script. Members are addressed by paths in script member syntax ("list[0].name"); a path
// is pasted into the script unchanged, so it must come from the program itself. A copy
// shares the engine, and so the document.

#include "ground/gbk_text.h"

#include <memory>
#include <vector>

namespace platform {
class JsEngine;
}

// type_of codes.
enum JsonType : int {
    kJsonOther = -1,  // boolean, function, or a path that cannot be evaluated
    kJsonNull = 0,    // null, undefined, a missing member
    kJsonNumber = 2,
    kJsonObject = 4,
    kJsonArray = 5,
    kJsonString = 6,
};

class JsonObject {
public:
    JsonObject();
    JsonObject(const JsonObject& other) = default;
    JsonObject& operator=(const JsonObject& other) = default;
    ~JsonObject();

    void init_engine();
    [[nodiscard]] bool parse(const Text& text);
    Text to_text() const;
    void set_text(const Text& path, Text& value, bool as_json = false);
    void set_json(const Text& path, const Text& value);
    void set_number(const Text& path, double number);
    double get_number(const Text& path) const;
    Text get_json(const Text& path) const;
    Text get_text(const Text& path, bool as_json = false) const;
    JsonObject get_object(const Text& path) const;
    int count(const Text& path = {}) const;
    void push(const Text& value, Text& path, bool raw = false);
    void push(const Text& value);  // onto the document itself
    JsonObject get_element_object(int index, const Text& path = {}) const;
    Text get_element_text(int index, const Text& path = {}, bool as_json = false) const;
    void set_element(int index, const Text& value, bool raw = false);
    void remove_element(int index);
    void delete_member(const Text& path);
    void reset(int type);
    void set_value(const Text& value, bool raw = false);
    bool has_member(const Text& path) const;
    int member_names(std::vector<Text>& names, const Text& path = {}) const;
    JsonType type_of(const Text& path = {}) const;
    void clear();

    const Text& var_name() const { return var_name_; }

private:
    Text member(const Text& path) const;         // G: N[...] or N.P
    Text whole_or_member(const Text& path) const;  // B
    Text target(const Text& path) const;         // T
    Text eval_text(const Text& source) const;
    double eval_number(const Text& source) const;
    bool eval_bool(const Text& source) const;
    void run(const Text& source) const;
    JsonObject object_from(const Text& source) const;

    Text var_name_;
    std::shared_ptr<platform::JsEngine> engine_;
};
