/*
 * Captures what the network info printers write to standard output and compares the text. One test
 * fixes the layout of an address block; the other feeds a whole network with values that have no
 * name and looks for the placeholder in each place.
 */
#include "commands/network_info_print.h"

#include <gtest/gtest.h>

#include <string>

#include "support/stdout_capture.h"

namespace {

TEST(NetworkInfoPrint, AddressBlockIndents) {
    dest_address a{{0x02, 0x00, 0x00, 0x00, 0x0C, 0xAB}, {0x0A, 0xC0}, 0x00BF};
    // The title stands at the given indent of 6 and the fields four columns deeper, at 10. The hex
    // case is mixed: MAC and TPG print in capitals, the subsystem id in small letters.
    EXPECT_EQ(capture_stdout([&] { print_address_block(a, "Address", 6); }),
              "      Address:\n"
              "          MAC         020000000CAB\n"
              "          TPG         0AC0\n"
              "          SubsystemId 00bf\n");
}

TEST(NetworkInfoPrint, ValuesOutsideTheEnumerations) {
    static network_info net;
    net = network_info{};
    net.units_count = 1;
    unit_info& u = net.units[0];
    // Type 6, family 8, side 3 and link type 2 have no enumerator name, and must print a
    // placeholder instead of failing.
    u.type = 6;
    u.fw_info.family = 8;
    u.fw_info.side = 3;
    u.fw_info.major = 255;
    u.chips_count = 1;
    u.chips[0].ports_count = 1;
    u.chips[0].ports[0] = {.phys_count = 1, .port_id = 0xFFFF, .link_type = 2};
    const std::string out = capture_stdout([&] { print_network_info(net); });
    // Units are numbered from one in the output, so units[0] prints as UNIT 1. The captured text
    // is added to a failure message.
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

}  // namespace
