/*
 * Checks how the text after the first hyphen of a port argument is copied onto each listed port,
 * and that a transport type of 3 is refused with status 2 and a count of zero.
 */
#include "commands/tool_ports.h"
#include "transport/device_enumeration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DeviceEnumeration, PortArgumentSuffixGoesOnEveryPort) {
    struct suffix_case {
        const char* argument;
        std::string first, second;
    };
    const std::string long_suffix(300, 'A');
    const suffix_case cases[] = {
        {"ea-0212345678AB", "e0-0212345678AB", "e1-0212345678AB"},
        {"ea", "e0", "e1"},
        {nullptr, "e0", "e1"},
        {"ea-", "e0-", "e1-"},
        {"ea-02-12", "e0-02-12", "e1-02-12"},  // the text after the first hyphen
    };
    for (const suffix_case& c : cases) {
        SCOPED_TRACE(c.argument != nullptr ? c.argument : "null");
        static device_list list;
        // The static list keeps its contents from one case to the next, so it is cleared before
        // each.
        memset(list, 0, sizeof list);
        strcpy(list[0].port, "e0");
        strcpy(list[1].port, "e1");
        append_port_suffix(list, 2, c.argument);
        EXPECT_EQ(list[0].port, c.first);
        EXPECT_EQ(list[1].port, c.second);
        // The entry past the count of 2 must stay empty.
        EXPECT_EQ(list[2].port, std::string());
    }

    // A suffix too long for the field is cut, never overrun.
    static device_list list;
    memset(list, 0, sizeof list);
    strcpy(list[0].port, "e0");
    // The last byte stays zero from the memset, so the name is a full-length string whose every
    // change shows below.
    memset(list[0].name, 'n', sizeof list[0].name - 1);
    const std::string argument = "ea-" + long_suffix;
    append_port_suffix(list, 1, argument.c_str());
    EXPECT_EQ(std::string(list[0].port), ("e0-" + long_suffix).substr(0, DEVICE_TEXT_SIZE - 1));
    EXPECT_EQ(std::string(list[0].name), std::string(DEVICE_TEXT_SIZE - 1, 'n'));
}

TEST(DeviceEnumeration, UnknownTransportTypeGivesTwo) {
    static device_list list;
    // Starts nonzero so that the final 0 must come from the call.
    size_t count = 7;
    EXPECT_EQ(enumerate_devices(console_out{}, 3, list, count, "xa"), 2);
    EXPECT_EQ(count, 0u);
}

}  // namespace
