#include "report/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string as_json_string(const std::string& bytes) {
    char text[256];
    json_writer w = json_writer_over(text, sizeof text);
    json_string(w, nullptr, bytes.data(), bytes.size());
    EXPECT_FALSE(w.overflow);
    return std::string(text, w.length);
}

struct string_case {
    const char* name;
    std::string bytes;
    std::string json;
};

TEST(JsonWriter, StringsAreEscapedAndNotUtf8BytesBecomeTheirCharacters) {
    const string_case cases[] = {
        {"plain", "Value: 00\n", "\"Value: 00\\n\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"carriage return and tab", "\r5%\t", "\"\\r5%\\t\""},
        {"other control characters", std::string("\x01\x1f\x00", 3), "\"\\u0001\\u001F\\u0000\""},
        {"delete passes", "\x7f", "\"\x7f\""},
        {"valid two bytes kept", "\xc3\xa9", "\"\xc3\xa9\""},
        {"valid four bytes kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"lone high byte", "\xe9", "\"\xc3\xa9\""},
        {"byte ff", "\xff", "\"\xc3\xbf\""},
        {"overlong slash", "\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},
        {"surrogate", "\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},
        {"cut sequence at the end", "a\xe2\x82", "\"a\xc3\xa2\xc2\x82\""},
        {"cut sequence before ascii", "\xe2\x82" "A", "\"\xc3\xa2\xc2\x82" "A\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\xc3\xb4\xc2\x90\xc2\x80\xc2\x80\""},
    };
    for (const string_case& c : cases) {
        EXPECT_EQ(as_json_string(c.bytes), c.json) << c.name;
    }
}

TEST(JsonWriter, CommasKeysAndNesting) {
    char text[256];
    json_writer w = json_writer_over(text, sizeof text);
    json_object_begin(w, nullptr);
    json_uint(w, "a", 1);
    json_array_begin(w, "b");
    json_int(w, nullptr, -2);
    json_null(w, nullptr);
    json_object_begin(w, nullptr);
    json_object_end(w);
    json_array_end(w);
    json_bool(w, "c", false);
    json_text(w, "d", nullptr);
    json_text_or_null(w, "e", "");
    const uint8_t bytes[] = {0x0A, 0xFF};
    json_hex(w, "f", bytes, sizeof bytes);
    json_object_end(w);
    ASSERT_FALSE(w.overflow);
    EXPECT_EQ(std::string(text, w.length),
              "{\"a\":1,\"b\":[-2,null,{}],\"c\":false,\"d\":null,\"e\":null,\"f\":\"0AFF\"}");
}

TEST(JsonWriter, NeverWritesPastItsCapacity) {
    for (size_t capacity = 0; capacity < 24; ++capacity) {
        char text[32];
        memset(text, '#', sizeof text);
        json_writer w = json_writer_over(text, capacity);
        json_object_begin(w, nullptr);
        json_string(w, "key", "\xe9\x01value", 7);
        json_object_end(w);
        EXPECT_LE(w.length, capacity);
        for (size_t i = capacity; i < sizeof text; ++i) {
            ASSERT_EQ(text[i], '#') << "capacity " << capacity;
        }
        EXPECT_EQ(w.overflow, capacity < 23u) << capacity;
    }
}

TEST(JsonWriter, TheStringBoundHoldsForTheWorstBytes) {
    const std::string controls(100, '\x01');
    char text[json_string_bound(100)];
    json_writer w = json_writer_over(text, sizeof text);
    json_string(w, nullptr, controls.data(), controls.size());
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(w.length, json_string_bound(100));
}

}  // namespace
