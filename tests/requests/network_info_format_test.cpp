/*
 * Checks the text made from a network description, with no device involved. A formatter builds its
 * text in a caller's line buffer and passes it on through a line_sink; the helper `formatted`
 * supplies both and collects each write as one string. The tests then compare the pieces
 * themselves, or join them and search for lines. They cover layout, values without a name, counts
 * larger than the arrays, and a buffer too small for its lines. The failure lines of discovery are
 * looked up directly, without a sink.
 */
#include "requests/network_info_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pieces a formatter handed to its writer, one per write.
std::vector<std::string> formatted(void (*format)(const line_sink&), size_t capacity = NETWORK_LINE_CAPACITY) {
    // The buffer has one byte more than the capacity told to the formatter. That byte holds '#'
    // and must still hold it afterwards, which shows a write one past the end.
    std::vector<std::string> pieces;
    std::vector<char> line(capacity + 1, '#');
    const line_sink out{.line = line.data(),
                        .capacity = capacity,
                        .write = [](const char* text, size_t length, void* context) {
                            // The text is taken by its length, not up to a terminator, so a wrong
                            // length shows up in the compared pieces.
                            static_cast<std::vector<std::string>*>(context)->emplace_back(text, length);
                        },
                        .context = &pieces};
    format(out);
    EXPECT_EQ('#', line[capacity]) << "the line buffer was overrun";
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
}

// `formatted` takes a plain function pointer, and a lambda converts to one only if it captures
// nothing. The network therefore lives at namespace scope, and each test that uses it resets it
// first.
network_info g_net;

TEST(NetworkInfoFormat, AddressBlockIndents) {
    const auto pieces = formatted([](const line_sink& out) {
        const dest_address a{{0x02, 0x00, 0x00, 0x00, 0x0C, 0xAB}, {0x0A, 0xC0}, 0x00BF};
        format_address_block(a, "Address", 6, out);
    });
    // The indent applies to the heading, and the fields stand four columns deeper: 6 and 10 here.
    // The MAC prints in upper-case hex, the subsystem id in lower case.
    EXPECT_EQ(std::vector<std::string>({"      Address:\n", "          MAC         020000000CAB\n",
                                        "          TPG         0AC0\n", "          SubsystemId 00bf\n"}),
              pieces);
}

TEST(NetworkInfoFormat, EveryWriteIsOneWholeLine) {
    g_net = network_info{};
    g_net.units_count = 1;
    unit_info& u = g_net.units[0];
    u.type = UNIT_TYPE_TSwitchDevice;
    u.chips_count = 1;
    // With one port and one TGroup the nested sections have an entry each, so their lines are
    // checked too.
    u.chips[0].ports_count = 1;
    u.chips[0].tgroups_count = 1;
    const auto pieces = formatted([](const line_sink& out) { format_network_info(g_net, out); });
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ("\nNetwork Info:\n", pieces[0]);
    // The first piece starts with a blank line and so holds two line ends; the check begins after
    // it. In the others the first line end must also be the last character, so two lines in one
    // write fail.
    for (size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].find('\n'), pieces[i].size() - 1) << pieces[i];
    }
    EXPECT_NE(joined(pieces).find("Units Count: 1\nUNIT 1 (UNIT_TYPE_TSwitchDevice)\n"), std::string::npos);
}

TEST(NetworkInfoFormat, ValuesOutsideTheEnumerations) {
    g_net = network_info{};
    g_net.units_count = 1;
    unit_info& u = g_net.units[0];
    u.type = 6;
    u.fw_info.family = 8;
    u.fw_info.side = 3;
    u.fw_info.major = 255;
    u.chips_count = 1;
    u.chips[0].ports_count = 1;
    // The port id has no enumeration behind it, so 0xFFFF prints as a number, while the link type
    // 2 has no name and prints the placeholder.
    u.chips[0].ports[0] = {.phys_count = 1, .port_id = 0xFFFF, .link_type = 2};
    const std::string out = joined(formatted([](const line_sink& sink) { format_network_info(g_net, sink); }));
    EXPECT_NE(out.find("UNIT 1 (<unknown enum value>)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        Family   <unknown enum value>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        Side     <unknown enum value>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        Version  255.0.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("          Port Id:     0xffff\n"), std::string::npos) << out;
    EXPECT_NE(out.find("              Link type:   <unknown enum value>\n"), std::string::npos) << out;
    EXPECT_EQ(unit_type_name(UNIT_TYPE_SimpleDaisyChainDevice), std::string("UNIT_TYPE_SimpleDaisyChainDevice"));
    EXPECT_EQ(link_type_name(LINK_TYPE_HDI), std::string("LINK_TYPE_HDI"));
    EXPECT_EQ(unit_type_name(-1), std::string("<unknown enum value>"));
}

TEST(NetworkInfoFormat, CountsBeyondTheRecordListWhatItHolds) {
    g_net = network_info{};
    g_net.units_count = NETWORK_MAX_UNITS + 1;
    // Every nested count is one too large as well, so a loop that trusted a count at any level
    // would run past its array.
    for (unit_info& u : g_net.units) {
        u.chips_count = UNIT_MAX_CHIPS + 1;
        for (chip_info& c : u.chips) {
            c.ports_count = CHIP_MAX_PORTS + 1;
            c.tgroups_count = CHIP_MAX_TGROUPS + 1;
        }
    }
    const std::string out = joined(formatted([](const line_sink& sink) { format_network_info(g_net, sink); }));
    // The heading gives the count as announced, 9, while the listing stops at the 8 units the
    // array holds. Numbering starts at 1, so "UNIT 8" is the last, and in the same way "CHIP 5"
    // would be the first chip too many.
    EXPECT_NE(out.find("Units Count: 9\n"), std::string::npos);
    EXPECT_NE(out.find("UNIT 8 ("), std::string::npos);
    EXPECT_EQ(out.find("UNIT 9 ("), std::string::npos);
    EXPECT_EQ(out.find("CHIP 5\n"), std::string::npos);
}

TEST(NetworkInfoFormat, ASmallLineBufferCutsLinesWithoutOverrun) {
    const auto pieces = formatted(
        [](const line_sink& out) {
            const dest_address a{{0x02, 0x00, 0x00, 0x00, 0x0C, 0xAB}, {0x0A, 0xC0}, 0x00BF};
            format_address_block(a, "Manager", 4, out);
        },
        12);
    // A capacity of 12 leaves 11 characters of text: 4 spaces and "Manager", or 8 spaces and three
    // letters of a label. The line end is cut off with the rest.
    EXPECT_EQ(std::vector<std::string>({"    Manager", "        MAC", "        TPG", "        Sub"}), pieces);
}

TEST(NetworkInfoFormat, DiscoveryFailureLines) {
    const struct {
        discovery_outcome outcome;
        const char* line;  // null: none
    } rows[] = {
        {DISCOVERY_DONE, nullptr},
        {DISCOVERY_NO_LOCAL_IDENTITY, "Failed to get Firmware info from local device\r\n"},
        {DISCOVERY_NO_MAC_TOPOLOGY, "Target device does not support MAC based topology\r\n"},
        {DISCOVERY_REQUEST_FAILED, nullptr},
        {DISCOVERY_UNDESCRIBED, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.outcome);
        const char* line = discovery_failure_line(row.outcome);
        // An outcome without a line of its own gives a null pointer, not an empty string, so a
        // caller has to test for null before printing.
        if (row.line == nullptr) {
            EXPECT_EQ(nullptr, line);
        } else {
            ASSERT_NE(nullptr, line);
            EXPECT_STREQ(row.line, line);
        }
    }
}

}  // namespace
