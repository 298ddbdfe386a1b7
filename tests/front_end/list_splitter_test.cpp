/*
 * Runs tables of inputs through split_list and read_integer_pair and checks the result, the
 * outputs and the exact text printed. Each call runs inside capture_stdout, so a missing, extra or
 * reordered message fails its case. Outputs start from marker values, which lets the failing rows
 * show that the call left them alone. Some pair cases also expect the splitter's messages ahead of
 * the pair message, so a change to the splitter's wording affects both tests.
 */
#include "front_end/list_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end/integer_pair.h"
#include "parse_helpers.h"

namespace {

// One split_list call and its expected result. capacity is the number of items the output buffer
// holds and item_size the bytes for each, terminator included. items is compared only when ok is
// true.
struct split_case {
    const char* text;
    const char* delimiters;
    size_t capacity;
    size_t item_size;
    bool ok;
    std::vector<std::string> items;
    std::string printed;
};

TEST(SplitList, Table) {
    // The count is expected to be the number of items already stored when one more turns up, so
    // five items against a capacity of 4 report 4, not 5.
    const std::string too_many_4 = "Found items count 4 is greater than output array capacity 4\n";
    const split_case cases[] = {
        {"u1,i28-0", ",", 4, 48, true, {"u1", "i28-0"}, ""},
        {"", ",", 4, 48, true, {""}, ""},
        {"a,,b", ",", 4, 48, true, {"a", "", "b"}, ""},
        {"a,", ",", 4, 48, true, {"a", ""}, ""},
        {"a-b c", "- ", 4, 48, true, {"a", "b", "c"}, ""},
        {"a,b,c,d", ",", 4, 48, true, {"a", "b", "c", "d"}, ""},
        // An item of exactly item_size - 1 characters fits; one more does not.
        {"abcd,x", ",", 4, 5, true, {"abcd", "x"}, ""},
        {"abcde,x", ",", 4, 5, false, {},
         "Found string length 5 cannot fit into array item 5 of bytes\n"
         "Cannot split string 'abcde,x' by delimiters ',' into max items 4 by max 5 chars\n"},
        {"a,b,c,d,e", ",", 4, 48, false, {},
         too_many_4 + "Cannot split string 'a,b,c,d,e' by delimiters ',' into max items 4 by max 48 chars\n"},
        {"a,b,c,d,", ",", 4, 48, false, {},
         too_many_4 + "Cannot split string 'a,b,c,d,' by delimiters ',' into max items 4 by max 48 chars\n"},
        // The length check comes before the capacity check.
        {"a,b,toolong", ",", 2, 4, false, {},
         "Found string length 7 cannot fit into array item 4 of bytes\n"
         "Cannot split string 'a,b,toolong' by delimiters ',' into max items 2 by max 4 chars\n"},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.text);
        // The one byte past the item area is a guard. With capacity 4 and item_size 5 the buffer
        // has 21 bytes, and index 20 must still be '#' after the call.
        std::vector<char> items(c.capacity * c.item_size + 1, '#');
        // No row can produce 999 items, so finding it again after a failure shows that count was
        // not written.
        size_t count = 999;
        bool ok = false;
        std::string printed = capture_stdout([&] {
            ok = split_list(c.text, c.delimiters, c.capacity, c.item_size, items.data(), count);
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(items.back(), '#') << "wrote past the item buffer";
        if (c.ok) {
            std::vector<std::string> got;
            // Items lie at a fixed stride and end at their terminator: with item_size 48, item 1
            // is read from offset 48.
            for (size_t i = 0; i < count; ++i) got.emplace_back(items.data() + i * c.item_size);
            EXPECT_EQ(got, c.items);
        } else {
            EXPECT_EQ(count, 999u);
        }
    }
}

// One read_integer_pair call. On failing rows first and second are -1, the value the loop presets,
// so the outputs must stay as they were.
struct pair_case {
    const char* text;
    int status;
    int32_t first, second;
    std::string printed;
};

TEST(ReadIntegerPair, Table) {
    auto pair_message = [](const std::string& text) {
        return "Error parsing integer pair '" + text +
               "'. Expected format: '<unsigned int>-<unsigned int>', with optional 0x prefixes\n";
    };
    const std::string thirty(30, '1');
    // Each number follows the C prefixes: 010 is octal and gives 8, so 08 is refused. An empty
    // side reads as 0, but a bare 0x is an error. The upper limit is INT32_MAX: 2147483647 passes
    // and 2147483648 fails.
    const pair_case cases[] = {
        {"0x40-0x10", 0, 64, 16, ""},
        {"40-10", 0, 40, 10, ""},
        {"010-1", 0, 8, 1, ""},
        {"-0x10", 0, 0, 16, ""},
        {"0X7FFFFFFF-0", 0, INT32_MAX, 0, ""},
        {"2147483647-", 0, INT32_MAX, 0, ""},
        {"0x40", 2, -1, -1, pair_message("0x40")},
        {"0x40-1z", 2, -1, -1, pair_message("0x40-1z")},
        {"0x80000000-1", 2, -1, -1, pair_message("0x80000000-1")},
        {"2147483648-1", 2, -1, -1, pair_message("2147483648-1")},
        {"08-1", 2, -1, -1, pair_message("08-1")},
        {"0x-1", 2, -1, -1, pair_message("0x-1")},
        {"0x40-0x10-4", 2, -1, -1,
         "Found items count 2 is greater than output array capacity 2\n"
         "Cannot split string '0x40-0x10-4' by delimiters '-' into max items 2 by max 30 chars\n" +
             pair_message("0x40-0x10-4")},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t first = -1;
        int32_t second = -1;
        int status = -1;
        std::string printed = capture_stdout([&] { status = read_integer_pair(c.text, first, second); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // An item of 29 characters fits the splitter (its conversion then fails on range).
    std::string long_item = "1-" + thirty;
    int32_t a = 0, b = 0;
    std::string printed = capture_stdout([&] { EXPECT_EQ(read_integer_pair(long_item.c_str(), a, b), 2); });
    EXPECT_EQ(printed, "Found string length 30 cannot fit into array item 30 of bytes\n"
                       "Cannot split string '" + long_item +
                       "' by delimiters '-' into max items 2 by max 30 chars\n" + pair_message(long_item));
    // Twenty zeros and nine more digits make 29 characters, which with the terminator fill a
    // 30-byte item. The leading zero selects octal, so the final 17 gives 1 * 8 + 7 = 15.
    std::string fits = "1-" + std::string(20, '0') + "000000017";
    printed = capture_stdout([&] { EXPECT_EQ(read_integer_pair(fits.c_str(), a, b), 0); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(b, 15) << "29-character octal item";
}

}  // namespace
