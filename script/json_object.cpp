/*
 * Keeps one JSON document as a global variable, named by var_name_, inside a script engine. Every
 * read and write builds script text for a path under that variable and evaluates it; results come
 * back as text, number or flag through value_text, eval_number and eval_bool. parse starts a fresh
 * engine, so no variables from an earlier document survive. When the engine cannot be created,
 * every call does nothing and returns empty, 0 or false.
 */
#include "script/json_object.h"

#include "platform/system/jsengine.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Loaded into every new engine: get__count, and two enumerable members on every object
// that each for-in also visits; count and member_names correct for exactly these two.
constexpr const char* kEngineScript = R"js(
function get__count(value) {
    var n = 0;
    for (var key in value) { n++; }
    return n - 2;
}
(function () {
    if (typeof Object.prototype.toJSONString !== 'function') {
        Object.prototype.toJSONString = function (filter) { return JSON.stringify(this, filter); };
        Object.prototype.parseJSON = function (filter) { return JSON.parse(this, filter); };
    }
}());
)js";

// A temporary global that holds the raw text during parse; parse deletes it afterwards.
constexpr const char* kParseInput = "__json_input";

Text number_text(double value) {
    char buf[40];
    // 13 significant digits. For example, 0.1 gives "0.1" and 123456789012345 gives
    // "1.234567890123e+14".
    std::snprintf(buf, sizeof buf, "%.13g", value);
    return buf;
}

Text value_text(const std::optional<platform::JsValue>& value) {
    if (!value) return {};
    if (const auto* text = std::get_if<Text>(&*value)) return *text;
    if (const auto* number = std::get_if<double>(&*value)) return number_text(*number);
    if (const auto* flag = std::get_if<bool>(&*value)) return *flag ? "true" : "false";
    // A missing value or any other kind of value gives empty text.
    return {};
}

}  // namespace

JsonObject::JsonObject() : var_name_("da") { init_engine(); }

JsonObject::~JsonObject() = default;

Text JsonObject::member(const Text& path) const {
    // A path starting with '[' is appended directly: "[0]" gives "da[0]", while "a.b" gives
    // "da.a.b".
    return (!path.empty() && path[0] == '[') ? var_name_ + path : var_name_ + "." + path;
}

Text JsonObject::whole_or_member(const Text& path) const { return path.empty() ? var_name_ : member(path); }

// Unlike member, this always joins with a dot; an empty path names the whole document.
Text JsonObject::target(const Text& path) const { return path.empty() ? var_name_ : var_name_ + "." + path; }

Text JsonObject::eval_text(const Text& source) const {
    return engine_ ? value_text(engine_->eval(source)) : Text();
}

double JsonObject::eval_number(const Text& source) const {
    if (!engine_) return 0;
    const auto value = engine_->eval(source);
    if (!value) return 0;
    if (const auto* number = std::get_if<double>(&*value)) return *number;
    if (const auto* flag = std::get_if<bool>(&*value)) return *flag ? 1 : 0;
    // Text is read by strtod, so "12.5px" gives 12.5 and "abc" gives 0.
    if (const auto* text = std::get_if<Text>(&*value)) return std::strtod(text->c_str(), nullptr);
    return 0;
}

bool JsonObject::eval_bool(const Text& source) const {
    if (!engine_) return false;
    const auto value = engine_->eval(source);
    if (!value) return false;
    // A text value always gives false, even the text "true".
    if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
    if (const auto* number = std::get_if<double>(&*value)) return *number != 0;
    return false;
}

void JsonObject::run(const Text& source) const {
    if (engine_) (void)engine_->eval(source);
}

void JsonObject::init_engine() {
    // A null engine is checked by every later call.
    engine_ = platform::JsEngine::create();
    if (!engine_) return;
    (void)engine_->add_code(kEngineScript);
    run("var " + var_name_ + "={}");
}

bool JsonObject::parse(const Text& text) {
    if (engine_) {
        // A fresh engine drops the old document and any globals left by earlier scripts.
        engine_.reset();
        init_engine();
    }
    if (!engine_) return false;
    run("var " + var_name_ + "=null");
    // The answer reaches the engine as a string value and only JSON.parse reads it, so
    // whatever arrives over the network never runs as script.
    if (text.find_first_not_of(" \t\r\n") == Text::npos) {
        // Nothing to parse leaves the document undefined, so it serialises to nothing.
        run("var " + var_name_ + "=undefined");
    } else if (engine_->set_global_text(kParseInput, text)) {
        (void)engine_->add_code("var " + var_name_ + "=JSON.parse(" + kParseInput + ")");
        run(Text("delete this.") + kParseInput);
    }
    // Failed parsing, the text "null" and the empty case all leave the variable null or undefined.
    // Since null != undefined is false in the engine's comparison, each of these returns false.
    return eval_bool("null !=" + var_name_);
}

Text JsonObject::to_text() const { return eval_text("JSON.stringify(" + var_name_ + ")"); }

void JsonObject::set_text(const Text& path, Text& value, bool as_json) {
    if (as_json) {
        // `value` is taken by reference, so the caller's empty text becomes "{}" too.
        if (value.empty()) value = "{}";
        run(var_name_ + "." + path + "= eval(" + value + ")");
    } else {
        run(var_name_ + "." + path + "='" + value + "'");
    }
}

void JsonObject::set_json(const Text& path, const Text& value) {
    run(var_name_ + "." + path + "= eval(" + value + ")");
}

void JsonObject::set_number(const Text& path, double number) {
    // Written through number_text, so the stored number keeps only 13 significant digits.
    run(var_name_ + "." + path + "=" + number_text(number));
}

double JsonObject::get_number(const Text& path) const { return eval_number(var_name_ + "." + path); }

Text JsonObject::get_json(const Text& path) const {
    return eval_text("JSON.stringify(" + var_name_ + "." + path + ")");
}

Text JsonObject::get_text(const Text& path, bool as_json) const {
    if (as_json) return eval_text("JSON.stringify(" + member(path) + ")");
    if (!engine_) return {};
    // Numbers go through number_text so they read back in the same form as set_number wrote them.
    if (type_of(path) == kJsonNumber) return number_text(get_number(path));
    return eval_text(member(path));
}

JsonObject JsonObject::object_from(const Text& source) const {
    // The result has its own engine. The value crosses as stringified JSON, so later changes to
    // either object do not affect the other.
    JsonObject result;
    (void)result.parse(eval_text(source));
    return result;
}

JsonObject JsonObject::get_object(const Text& path) const {
    return object_from("JSON.stringify(" + member(path) + ")");
}

int JsonObject::count(const Text& path) const {
    // The count subtracts the two prototype members, then drops any fraction.
    return static_cast<int>(std::trunc(eval_number("get__count(" + whole_or_member(path) + ")")));
}

void JsonObject::push(const Text& value, Text& path, bool raw) {
    const Text t = target(path);
    const Text quote = raw ? "" : "'";
    // A target that is not an array is first replaced by a new empty array. Unless `raw` is set,
    // the value is wrapped in single quotes as a string literal.
    run("if (Object.prototype.toString.call(" + t + ") != '[object Array]') { " + t + "=new Array();} " + t +
        ".push(" + quote + value + quote + ")");
    // The caller's path is replaced by the full expression, for example "list" becomes "da.list".
    path = t;
}

void JsonObject::push(const Text& value) {
    Text path;
    // An empty path pushes onto the document itself, turning a non-array document into an array.
    push(value, path);
}

JsonObject JsonObject::get_element_object(int index, const Text& path) const {
    return object_from("JSON.stringify(" + target(path) + "[" + std::to_string(index) + "])");
}

Text JsonObject::get_element_text(int index, const Text& path, bool as_json) const {
    const Text element = target(path) + "[" + std::to_string(index) + "]";
    return eval_text(as_json ? "JSON.stringify(" + element + ")" : element);
}

void JsonObject::set_element(int index, const Text& value, bool raw) {
    const Text quote = raw ? "" : "'";
    run(var_name_ + "[" + std::to_string(index) + "]=" + quote + value + quote);
}

// splice removes one element and shifts the later ones down by one.
void JsonObject::remove_element(int index) { run(var_name_ + ".splice(" + std::to_string(index) + ",1)"); }

void JsonObject::delete_member(const Text& path) { run("delete " + var_name_ + "." + path); }

void JsonObject::reset(int type) {
    // Null and object both reset to {}; any other type leaves the document unchanged.
    if (type == kJsonNull || type == kJsonObject) run("var " + var_name_ + "={}");
    else if (type == kJsonArray) run("var " + var_name_ + "=new Array()");
}

void JsonObject::set_value(const Text& value, bool raw) {
    const Text quote = raw ? "" : "'";
    run(var_name_ + "=" + quote + value + quote);
}

// The loose comparison treats undefined and null the same, so a missing member and a null one both
// give false.
bool JsonObject::has_member(const Text& path) const { return eval_bool(var_name_ + "." + path + " !=null"); }

int JsonObject::member_names(std::vector<Text>& names, const Text& path) const {
    // The script's value is the last string assigned to ary. For {a:1,b:2} it is
    // "a,b,toJSONString,parseJSON,", which becomes "a,b," after the two removals below.
    Text listed = eval_text("var ary=''; for (var key in " + target(path) + ") {ary=ary+ key+','; }");
    listed = gbk::replace_all(listed, "toJSONString,", "");
    listed = gbk::replace_all(listed, "parseJSON,", "");
    run("ary=null");
    names = gbk::split(listed, ",");
    // The trailing comma leaves a last empty name, which is dropped, so the example gives
    // ["a","b"] and returns 2.
    if (!names.empty() && names.back().empty()) names.pop_back();
    return static_cast<int>(names.size());
}

JsonType JsonObject::type_of(const Text& path) const {
    const Text t = target(path);
    // The loose comparison makes undefined count as null too.
    if (eval_bool(t + "==null")) return kJsonNull;
    const Text type = eval_text("typeof (" + t + ")");
    if (type == "string") return kJsonString;
    if (type == "number") return kJsonNumber;
    if (type == "object") {
        // Arrays and objects both report "object", so the first character of their JSON tells them
        // apart. Booleans and functions fall to kJsonOther.
        return eval_text("JSON.stringify(" + t + ")").rfind("[", 0) == 0 ? kJsonArray : kJsonObject;
    }
    return kJsonOther;
}

void JsonObject::clear() { run(var_name_ + "={}"); }
