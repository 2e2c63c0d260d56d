/*
 * Checks JsonObject, a JSON value held in a script engine. parse accepts only JSON, and text
 * crosses between GBK/GB18030 bytes and the engine's UTF-8 without loss. Paths such as
 * "list[0].path" reach members and elements. Copies share one engine, while get_object returns a
 * deep copy. Bad, deeply nested, huge or randomly mutated input must end quickly, without a crash.
 */
#include "script/json_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

TEST(JsonObject, ParseAndSerialiseUnescape) {
    JsonObject json;
    ASSERT_TRUE(json.parse("{ \"p\" : \"a\\/b\" }"));
    // The escaped slash comes back plain and the spaces are dropped, so to_text writes a compact
    // form.
    EXPECT_EQ(json.to_text(), "{\"p\":\"a/b\"}");

    // \u escapes come out as GBK: 中文 is D6D0 CEC4.
    ASSERT_TRUE(json.parse("{\"list\":[{\"path\":\"\\/\\u4e2d\\u6587\",\"local_ctime\":1}]}"));
    EXPECT_EQ(json.to_text(), "{\"list\":[{\"path\":\"/\xD6\xD0\xCE\xC4\",\"local_ctime\":1}]}");
    EXPECT_EQ(json.get_text("list[0].path"), "/\xD6\xD0\xCE\xC4");

    // GBK text in, GBK out, through the engine's UTF-8.
    ASSERT_TRUE(json.parse("{\"n\":\"\xD6\xD0\"}"));
    EXPECT_EQ(json.get_text("n"), "\xD6\xD0");
}

TEST(JsonObject, CharactersBeyondGbkAndTheBmpCrossTheEngineWhole) {
    // 😀 in Text (GB18030) is 94 39 FC 36; the script sees it as two surrogate halves.
    const Text grin = "\x94\x39\xFC\x36";
    JsonObject json;
    // "half" is a high surrogate escape followed by a plain x, with no low half.
    ASSERT_TRUE(json.parse("{\"e\":\"\\ud83d\\ude00\",\"raw\":\"" + grin + "\",\"half\":\"\\ud83dx\"}"));
    EXPECT_EQ(json.get_text("e"), grin);
    EXPECT_EQ(json.get_text("raw"), grin);
    EXPECT_EQ(json.get_number("raw.length"), 2) << "two units, as the language counts them";
    EXPECT_EQ(json.get_text("half"), "\x84\x31\xA4\x37x") << "a half alone is U+FFFD, not a broken byte run";
    // The value is set and read back with its bytes unchanged; with true as the second argument,
    // get_text returns it as JSON text, quoted.
    Text name = grin + " \x95\x5C.txt";  // with a GBK character whose trail byte is a backslash
    json.set_text("n", name);
    EXPECT_EQ(json.get_text("n"), name);
    EXPECT_EQ(json.get_text("n", true), "\"" + name + "\"");
}

TEST(JsonObject, RejectsWhatIsNotJson) {
    JsonObject json;
    // Every one of these fails, including script expressions and valid JSON followed by trailing
    // text, and each leaves to_text at "null"; an all-blank text leaves "" instead.
    const char* bad[] = {"not json", "{\"a\":", "{a:1}", "[1,2", "null", "while(true){}",
                         "(function(){da=1;return {}})()", "{\"a\":1}garbage"};
    for (const char* text : bad) {
        EXPECT_FALSE(json.parse(text)) << text;
        EXPECT_EQ(json.to_text(), "null") << text;
    }
    EXPECT_FALSE(json.parse(" "));
    EXPECT_EQ(json.to_text(), "") << "an empty answer leaves nothing to serialise";
    // A crafted answer cannot reach the engine's globals.
    EXPECT_FALSE(json.parse("1);get__count=null;(1"));
    // After a run of failed parses, the same object still takes valid JSON.
    ASSERT_TRUE(json.parse("[1,2,3]"));
    EXPECT_EQ(json.count(), 3);
}

TEST(JsonObject, ArrayOperations) {
    JsonObject json;
    ASSERT_TRUE(json.parse("[1,2,3]"));
    EXPECT_EQ(json.count(), 3);
    EXPECT_EQ(json.type_of(), kJsonArray);
    EXPECT_EQ(json.get_element_text(0), "1");
    // Removing element 0 shifts the rest down; set_element with true parses its text as JSON
    // instead of storing it as a string.
    json.remove_element(0);
    EXPECT_EQ(json.to_text(), "[2,3]");
    json.set_element(0, "x");
    json.set_element(1, "{\"k\":true}", true);
    EXPECT_EQ(json.to_text(), "[\"x\",{\"k\":true}]");
    EXPECT_EQ(json.get_element_text(1, "", true), "{\"k\":true}");
    EXPECT_EQ(json.get_element_object(1).to_text(), "{\"k\":true}");
}

TEST(JsonObject, MemberOperations) {
    JsonObject json;
    ASSERT_TRUE(json.parse("{\"a\":1,\"b\":\"x\"}"));
    // names starts non-empty: member_names replaces its contents and returns the count.
    std::vector<Text> names{"stale"};
    EXPECT_EQ(json.member_names(names), 2);
    EXPECT_EQ(names, (std::vector<Text>{"a", "b"}));
    EXPECT_EQ(json.count(), 2);

    struct Case {
        const char* path;
        JsonType type;
    } types[] = {{"a", kJsonNumber}, {"b", kJsonString}, {"z", kJsonNull}, {"", kJsonObject}, {"a.b.c", kJsonOther},
                 {"(((", kJsonOther}};
    for (const auto& c : types) EXPECT_EQ(json.type_of(c.path), c.type) << c.path;

    EXPECT_EQ(json.get_text("a"), "1");
    EXPECT_EQ(json.get_text("b"), "x");
    EXPECT_EQ(json.get_text(""), "");
    EXPECT_FALSE(json.has_member("z"));
    EXPECT_TRUE(json.has_member("a"));
    EXPECT_EQ(json.get_json("b"), "\"x\"");

    // In double arithmetic 0.1 + 0.2 is 0.30000000000000004, yet the text and the number are both
    // expected to read as 0.3.
    json.set_number("c", 0.1 + 0.2);
    EXPECT_EQ(json.get_text("c"), "0.3");
    EXPECT_DOUBLE_EQ(json.get_number("c"), 0.3);

    Text value;
    // With true, an empty value makes the member an empty object and writes "{}" back into value.
    json.set_text("o", value, true);
    EXPECT_EQ(value, "{}");
    EXPECT_EQ(json.type_of("o"), kJsonObject);
    Text plain = "t";
    json.set_text("s", plain);
    json.set_json("j", "[1]");
    json.delete_member("a");
    // Members keep their insertion order, and deleting "a" leaves the others in place.
    EXPECT_EQ(json.to_text(), "{\"b\":\"x\",\"c\":0.3,\"o\":{},\"s\":\"t\",\"j\":[1]}");
    EXPECT_EQ(json.get_object("j").to_text(), "[1]");
    EXPECT_EQ(json.get_object("missing").to_text(), "");

    Text path = "n";
    // With true, push appends 5 to a new array at n and writes the full path, prefixed "da.", back
    // into path.
    json.push("5", path, true);
    EXPECT_EQ(path, "da.n");
    EXPECT_EQ(json.get_json("n"), "[5]");
}

TEST(JsonObject, ResetClearSetValueAndCopies) {
    JsonObject json;
    ASSERT_TRUE(json.parse("{\"a\":1}"));
    // reset(3) leaves the parsed value alone, reset(5) gives an empty array and reset(0) an empty
    // object.
    json.reset(3);
    EXPECT_EQ(json.to_text(), "{\"a\":1}");
    json.reset(5);
    EXPECT_EQ(json.to_text(), "[]");
    json.reset(0);
    EXPECT_EQ(json.to_text(), "{}");
    json.set_value("7", true);
    EXPECT_EQ(json.to_text(), "7");
    json.clear();
    EXPECT_EQ(json.to_text(), "{}");

    JsonObject copy = json;  // shares the engine
    copy.set_number("shared", 1);
    EXPECT_EQ(json.to_text(), "{\"shared\":1}");
    copy.set_json("inner", "{\"k\":1}");
    JsonObject deep = json.get_object("inner");  // own engine: a deep copy
    EXPECT_EQ(deep.to_text(), "{\"k\":1}");
    deep.clear();
    // Clearing the deep copy leaves the original's inner object untouched.
    EXPECT_EQ(json.to_text(), "{\"shared\":1,\"inner\":{\"k\":1}}");
}

TEST(JsonObject, BadInputEndsQuickly) {
    JsonObject json;
    // 20000 levels of nesting must be refused.
    EXPECT_FALSE(json.parse(std::string(20000, '[') + std::string(20000, ']'))) << "nesting beyond the limit";
    EXPECT_FALSE(json.parse("{\"a\":\"\xFF\xFE\x80\"")) << "truncated";
    EXPECT_TRUE(json.parse("{\"a\":\"\xFF\x80 x\"}")) << "broken bytes inside a string are replaced, not fatal";

    std::string big = "[";
    while (big.size() < (10u << 20)) big += "{\"path\":\"\\/some\\/long\\/path\",\"n\":12345},";
    big += "0]";
    ASSERT_TRUE(json.parse(big));
    EXPECT_GT(json.count(), 100000);
}

TEST(JsonObject, SurvivesRandomAndMutatedInput) {
    const std::string seed = "{\"errno\":0,\"list\":[{\"path\":\"\\/a\\u4e2d\",\"local_ctime\":1,\"isdir\":1}],\"x\":[1.5e3,null,true]}";
    // A fixed seed makes every run apply the same 2000 mutations; each copy gets 1 to 4 edits that
    // replace a byte, erase up to 5 bytes, or insert a JSON punctuation character.
    std::mt19937 random(12345);
    JsonObject json;
    for (int i = 0; i < 2000; ++i) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.erase(at, 1 + random() % 5); break;
            default: text.insert(at, 1, "{}[]\",:\\u0"[random() % 11]); break;
            }
            // An erase can leave the text empty, and the next random() % text.size() would then
            // divide by zero.
            if (text.empty()) text = "x";
        }
        // The only thing checked is that parse and to_text return; the parse result is not
        // asserted.
        if (json.parse(text)) (void)json.to_text();
    }
    // After all the broken input, the same object still parses the seed correctly.
    ASSERT_TRUE(json.parse(seed));
    EXPECT_EQ(json.get_text("list[0].local_ctime"), "1");
}

}  // namespace
