/*
 * Feeds hand-built byte descriptions of a unit to the parser and checks the resulting record.
 * `description` puts a three-byte head before the entries that `chip_entry` builds, and `parse`
 * hands the bytes over together with the fixed address from `unit_at`. Because counts are written
 * as announced, apart from what follows them, the tests can make the two disagree. Good input
 * checks the decoded fields, short or oversized input the refusal.
 */
#include "requests/unit_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "protocol/result_codes.h"

namespace {

// The address of the unit being described. Its MAC and TPG are expected again in the parsed chips,
// while its subsystem id 0x1234 must give way to the chip's own.
dest_address unit_at() {
    dest_address unit{};
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0C, 0x03};
    std::memcpy(unit.mac, mac, 6);
    unit.tpg[0] = 0x0A;
    unit.tpg[1] = 0xC0;
    unit.subsystem_id = 0x1234;
    return unit;
}

int32_t parse(const std::vector<uint8_t>& bytes, unit_info& out) {
    // An exact-size copy, so a read past the end shows under the sanitizers.
    std::vector<uint8_t> exact(bytes);
    // An empty description is passed as a null pointer with size 0, so the parser must check the
    // size before it reads.
    return parse_unit_description(exact.empty() ? nullptr : exact.data(), exact.size(), unit_at(), out);
}

// A chip entry of `ports` ports and `tgroups` TGroups, counts as announced.
std::vector<uint8_t> chip_entry(uint16_t subsystem, uint8_t ports, uint8_t tgroups) {
    std::vector<uint8_t> e;
    auto put = [&e](std::initializer_list<int> bytes) {
        for (int b : bytes) e.push_back(static_cast<uint8_t>(b));
    };
    // An entry is 4 bytes of head, 3 for each port, 1 for the TGroup count and 6 for each TGroup.
    // Two ports and one TGroup make 4 + 6 + 1 + 6 = 17 bytes. Numbers of two bytes go high byte
    // first.
    put({subsystem >> 8, subsystem & 0xFF, 0xEE, ports});
    for (int p = 0; p < ports; ++p) put({0x00, 0x10 + p, 0xEE});
    put({tgroups});
    for (int g = 0; g < tgroups; ++g) put({0x0A, 0xC0 + g, 0xDE, 0xAD, 0xBE, 0xEF});
    return e;
}

std::vector<uint8_t> description(uint8_t kind, uint8_t announced, const std::vector<std::vector<uint8_t>>& chips) {
    // `announced` is written as given and not taken from chips.size(), so a test can promise more
    // or fewer chips than it supplies.
    std::vector<uint8_t> d{0xEE, kind, announced};
    for (const auto& c : chips)
        for (uint8_t b : c) d.push_back(b);
    return d;
}

TEST(UnitDescription, ParsesChipsPortsAndTGroups) {
    unit_info out{};
    ASSERT_EQ(parse(description(0xFB, 2, {chip_entry(0x0014, 2, 1), chip_entry(0x0015, 0, 16)}), out), 0);
    EXPECT_EQ(out.type, UNIT_TYPE_TSwitchDevice);  // kind code 3 in bits 0-2
    ASSERT_EQ(out.chips_count, 2);
    const chip_info& first = out.chips[0];
    EXPECT_EQ(first.address.subsystem_id, 0x0014);
    EXPECT_EQ(std::memcmp(first.address.mac, unit_at().mac, 6), 0);
    EXPECT_EQ(first.address.tpg[0], 0x0A);
    ASSERT_EQ(first.ports_count, 2u);
    EXPECT_EQ(first.ports[1].port_id, 0x11);
    EXPECT_EQ(first.ports[1].phys_count, 1);
    EXPECT_EQ(first.ports[1].link_type, LINK_TYPE_HDBT);
    ASSERT_EQ(first.tgroups_count, 1u);
    EXPECT_EQ(first.tgroups[0].unique_id, 0x0AC0);
    EXPECT_EQ(first.tgroups[0].tadaptor_bitmap, 0xDEADBEEFu);
    // The entry holds no byte 0x2B: the expected port id equals the TGroup's id shifted right by
    // six, 0x0AC0 >> 6 = 0x2B.
    EXPECT_EQ(first.tgroups[0].port_id, 0x2B);
    EXPECT_EQ(out.chips[1].tgroups_count, 16u);
    EXPECT_EQ(out.chips[1].tgroups[15].unique_id, 0x0ACF);
}

TEST(UnitDescription, KindCodes) {
    const int32_t types[8] = {UNIT_TYPE_EndNodeDeviceBreska, UNIT_TYPE_EndNodeDevice, UNIT_TYPE_DaisyChainDevice,
                              UNIT_TYPE_TSwitchDevice,       UNIT_TYPE_None,          UNIT_TYPE_None,
                              UNIT_TYPE_None,                UNIT_TYPE_None};
    for (uint8_t code = 0; code < 8; ++code) {
        EXPECT_EQ(unit_type_of_kind(code), types[code]);
        // Setting the upper five bits must not change the result: 0xFB and 0x03 both give code 3.
        EXPECT_EQ(unit_type_of_kind(static_cast<uint8_t>(code | 0xF8)), types[code]);
    }
}

TEST(UnitDescription, AnnouncedChipsBeyondTheData) {
    unit_info out{};
    // The data ends exactly after the first of four announced entries. That is accepted, unlike an
    // entry that breaks off in the middle.
    ASSERT_EQ(parse(description(1, 4, {chip_entry(7, 1, 0)}), out), 0);
    // The count stays as announced. The chips without data carry the unit's MAC, a zero subsystem
    // id and no ports or TGroups.
    EXPECT_EQ(out.chips_count, 4);
    for (int c = 1; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(out.chips[c].address.subsystem_id, 0);
        EXPECT_EQ(std::memcmp(out.chips[c].address.mac, unit_at().mac, 6), 0);
        EXPECT_EQ(out.chips[c].ports_count, 0u);
        EXPECT_EQ(out.chips[c].tgroups_count, 0u);
    }
}

TEST(UnitDescription, MalformedDescriptions) {
    auto cut = [](std::vector<uint8_t> d, size_t n) {
        // The subtraction is unsigned, so `n` must not exceed the size of the description.
        d.resize(d.size() - n);
        return d;
    };
    std::vector<uint8_t> five_ports = chip_entry(1, 5, 0);
    std::vector<uint8_t> seventeen = chip_entry(1, 0, 17);
    // The cuts follow from the entry sizes. An entry without ports or TGroups has 5 bytes, so
    // cutting 2 leaves 3 of its 4-byte head. With two ports it has 11: cutting 1 removes the
    // TGroup count, cutting 2 also the last byte of the second port.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no bytes", {}},
        {"one byte", {0x00}},
        {"no chip count", {0x00, 0x03}},
        {"no chips announced", {0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"chips announced, none present", {0x00, 0x03, 0x02}},
        {"5 chips announced", description(3, 5, {chip_entry(1, 0, 0)})},
        {"5 ports", description(3, 1, {five_ports})},
        {"17 TGroups", description(3, 1, {seventeen})},
        {"entry head cut", cut(description(3, 1, {chip_entry(1, 0, 0)}), 2)},
        {"no TGroup count", cut(description(3, 1, {chip_entry(1, 2, 0)}), 1)},
        {"port cut", cut(description(3, 1, {chip_entry(1, 2, 0)}), 2)},
        {"TGroup cut", cut(description(3, 1, {chip_entry(1, 0, 2)}), 1)},
        {"second entry cut", cut(description(3, 2, {chip_entry(1, 0, 0), chip_entry(2, 1, 1)}), 3)},
        {"first entry of one byte", {0x00, 0x03, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_info out{};
        EXPECT_EQ(parse(c.bytes, out), ZEQ_RESULT_PARSE_ERROR);
        // Even after a failure the count must fit the array, so code that walks the record stays
        // inside it.
        EXPECT_LE(out.chips_count, UNIT_MAX_CHIPS);
    }
}

}  // namespace
