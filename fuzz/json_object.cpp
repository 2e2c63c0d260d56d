// The JSON document: an answer reaches the script engine only as a string for JSON.parse,
// so what it accepts is JSON (a script would be refused), and what it writes back reads
// back the same.

#include "fuzz/fuzz_check.h"
#include "fuzz/json_check.h"
#include "ground/text.h"
#include "script/json_object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return 0;
    const Text answer = fuzz::text_of(data, size);
    JsonObject json;
    const bool parsed = json.parse(answer);
    const Text written = json.to_text();
    if (parsed) {
        FUZZ_CHECK(fuzz::JsonGrammar::valid(ansi_to_utf8(answer)));
        JsonObject again;
        // A lone number too big for a double writes back as null, which is no document.
        FUZZ_CHECK(again.parse(written) || written == "null");
        FUZZ_CHECK(again.to_text() == written);
    } else {
        FUZZ_CHECK(written.empty() || written == "null");
    }
    // What the program asks of a listing, whatever the document holds.
    (void)json.count("list");
    (void)json.type_of("list");
    (void)json.get_text("errno");
    (void)json.get_element_text(0, "list", true);
    std::vector<Text> names;
    (void)json.member_names(names);
    return 0;
}
