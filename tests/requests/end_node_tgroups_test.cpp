#include <gtest/gtest.h>

#include <vector>

#include "requests/topology_discovery.h"

namespace {

// A unit with one chip per list in `chips`, each TGroup given by its unique id.
unit_info unit(int32_t family, uint8_t tpg_high, uint8_t tpg_low, const std::vector<std::vector<uint16_t>>& chips) {
    unit_info u{};
    u.fw_info.family = family;
    u.address.tpg[0] = tpg_high;
    u.address.tpg[1] = tpg_low;
    u.chips_count = static_cast<uint16_t>(chips.size());
    for (size_t c = 0; c < chips.size(); ++c) {
        for (uint16_t id : chips[c]) {
            tgroup_info& g = u.chips[c].tgroups[u.chips[c].tgroups_count++];
            g.unique_id = id;
            g.tadaptor_bitmap = id * 3u;
            g.port_id = static_cast<uint16_t>(id >> 6);
        }
    }
    return u;
}

std::vector<uint16_t> ids(const chip_info& chip) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < chip.tgroups_count; ++i) out.push_back(chip.tgroups[i].unique_id);
    return out;
}

TEST(EndNodeTGroups, MovesThePortsTGroupsInOrder) {
    static network_info net;
    net = network_info{};
    net.units_count = 3;
    net.units[0] = unit(ZEQ_CHIP_FAMILY_QN41, 0, 0, {{0x0AC5, 0x0B00, 0x0AC1}, {0x0AC9}});
    net.units[1] = unit(ZEQ_CHIP_FAMILY_BRESKA, 0x0A, 0xC0, {{}});  // port 0x2B
    net.units[2] = unit(ZEQ_CHIP_FAMILY_QN63, 0, 0, {{0x0AFF, 0x0C00}});
    ASSERT_EQ(assign_end_node_tgroups(net), 0);
    const chip_info& end = net.units[1].chips[0];
    ASSERT_EQ(end.ports_count, 1u);
    EXPECT_EQ(end.ports[0].port_id, 0x2B);
    EXPECT_EQ(end.ports[0].phys_count, 1);
    EXPECT_EQ(end.ports[0].link_type, LINK_TYPE_HDBT);
    EXPECT_EQ(ids(end), (std::vector<uint16_t>{0x0AC5, 0x0AC1, 0x0AC9, 0x0AFF}));
    EXPECT_EQ(end.tgroups[0].tadaptor_bitmap, 0x0AC5u * 3);
    EXPECT_EQ(ids(net.units[0].chips[0]), (std::vector<uint16_t>{0x0B00}));
    EXPECT_EQ(ids(net.units[0].chips[1]), (std::vector<uint16_t>{}));
    EXPECT_EQ(ids(net.units[2].chips[0]), (std::vector<uint16_t>{0x0C00}));
}

TEST(EndNodeTGroups, EndNodesTakeFromEachOther) {
    static network_info net;
    net = network_info{};
    net.units_count = 2;
    net.units[0] = unit(ZEQ_CHIP_FAMILY_BRESKA, 0x0B, 0x00, {{0x0AC0}});  // port 0x2C, holds one of port 0x2B
    net.units[1] = unit(ZEQ_CHIP_FAMILY_BRESKA, 0x0A, 0xC0, {{}});        // port 0x2B
    ASSERT_EQ(assign_end_node_tgroups(net), 0);
    EXPECT_EQ(ids(net.units[0].chips[0]), (std::vector<uint16_t>{}));
    EXPECT_EQ(ids(net.units[1].chips[0]), (std::vector<uint16_t>{0x0AC0}));
    EXPECT_EQ(net.units[0].chips[0].ports[0].port_id, 0x2C);
}

TEST(EndNodeTGroups, OverflowFailsWithoutWritingPastTheChip) {
    static network_info net;
    net = network_info{};
    net.units_count = 3;
    std::vector<uint16_t> nine, eight;
    for (uint16_t i = 0; i < 9; ++i) nine.push_back(static_cast<uint16_t>(0x0AC0 + i));
    for (uint16_t i = 0; i < 8; ++i) eight.push_back(static_cast<uint16_t>(0x0AD0 + i));
    net.units[0] = unit(ZEQ_CHIP_FAMILY_BRESKA, 0x0A, 0xC0, {{}});
    net.units[1] = unit(ZEQ_CHIP_FAMILY_QN41, 0, 0, {nine});
    net.units[2] = unit(ZEQ_CHIP_FAMILY_QN41, 0, 0, {eight});
    EXPECT_EQ(assign_end_node_tgroups(net), 2);
    EXPECT_EQ(net.units[0].chips[0].tgroups_count, CHIP_MAX_TGROUPS);
    EXPECT_EQ(net.units[2].chips[0].tgroups_count, 1u);  // the one that did not fit stays
    EXPECT_EQ(net.units[2].chips[0].tgroups[0].unique_id, 0x0AD7);
}

TEST(EndNodeTGroups, ExactlySixteenFit) {
    static network_info net;
    net = network_info{};
    net.units_count = 2;
    std::vector<uint16_t> sixteen;
    for (uint16_t i = 0; i < 16; ++i) sixteen.push_back(static_cast<uint16_t>(0x0AC0 + i));
    net.units[0] = unit(ZEQ_CHIP_FAMILY_QN41, 0, 0, {sixteen});
    net.units[1] = unit(ZEQ_CHIP_FAMILY_BRESKA, 0x0A, 0xC0, {{}});
    EXPECT_EQ(assign_end_node_tgroups(net), 0);
    EXPECT_EQ(net.units[1].chips[0].tgroups_count, 16u);
}

}  // namespace
