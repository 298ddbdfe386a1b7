// The "i2c" object of a scenario: its defaults, a full one, and bad ones
// refused with the place and what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "scenario_loader.h"

using namespace kestrum_sim;

// Loads the "i2c" object through load_scenario_text and compares the resulting i2c_config field by
// field, first for an empty scenario and then for one that sets the fields itself. A second test
// passes bad sections and expects status 2 with the whole message, place included.
TEST(ScenarioI2c, DefaultsAndAFullSection) {
    scenario plain;
    std::string error;
    ASSERT_EQ(load_scenario_text("{}", "s.json", plain, error), 0) << error;
    // The size must be asserted before the element is indexed; one adapter exists even when the
    // text names none.
    ASSERT_EQ(plain.i2c.adapters.size(), 1u);
    EXPECT_EQ(plain.i2c.adapters[0].port, 0);
    EXPECT_EQ(plain.i2c.adapters[0].unique_id, 1234567u);
    EXPECT_EQ(plain.i2c.slaves, std::vector<uint8_t>{0x28});
    EXPECT_EQ(plain.i2c.version, 0x050A050Au);
    EXPECT_TRUE(plain.i2c.pace);

    scenario full;
    // Numbers may be written as JSON numbers or as hex strings, and both forms are mixed here on
    // purpose of coverage. The "comment" key is accepted, although other unknown keys in this
    // object are refused.
    ASSERT_EQ(load_scenario_text(R"({"i2c": {
        "adapters": [{"port": 2, "unique_id": "0xFFFFFFFF", "in_use": true}, {"port": 0, "open_status": -5}],
        "slaves": ["0x28", 48], "version": "0x0600050A", "find_status": -2, "never_ready": true,
        "header_length": 8, "short_write": 1, "read_status": -9, "read_status_ms": 100, "pace": false,
        "comment": "everything"}})",
                                 "s.json", full, error),
              0)
        << error;
    const i2c_config& c = full.i2c;
    ASSERT_EQ(c.adapters.size(), 2u);
    EXPECT_EQ(c.adapters[0].port, 2);
    // The largest 32-bit value shows that the id is kept unsigned and at full width.
    EXPECT_EQ(c.adapters[0].unique_id, 0xFFFFFFFFu);
    EXPECT_TRUE(c.adapters[0].in_use);
    EXPECT_EQ(c.adapters[1].open_status, -5);
    // The string "0x28" and the plain number 48 end up as the same kind of byte, 48 being 0x30.
    EXPECT_EQ(c.slaves, (std::vector<uint8_t>{0x28, 0x30}));
    EXPECT_EQ(c.version, 0x0600050Au);
    EXPECT_EQ(c.find_status, -2);
    EXPECT_TRUE(c.never_ready);
    EXPECT_EQ(c.header_length, 8u);
    EXPECT_EQ(c.short_write, 1u);
    EXPECT_EQ(c.read_status, -9);
    EXPECT_EQ(c.read_status_ms, 100u);
    EXPECT_FALSE(c.pace);
}

TEST(ScenarioI2c, RefusesBadSections) {
    struct row {
        const char* text;
        const char* message;
    };
    // Several rows sit one step outside a range: 32768 for a port, 1 for a status that must be
    // zero or negative, 0x80 (128) for an address up to 127. Ports 1 and "0x1" clash because the
    // values are compared, not the spelling. A bare slave number is still reported under /address.
    const row rows[] = {
        {R"({"i2c": []})", "scenario bad.json: at /i2c: expected an object"},
        {R"({"i2c": {"adapter": []}})", "scenario bad.json: at /i2c: unknown key \"adapter\""},
        {R"({"i2c": {"adapters": [{"port": 32768}]}})",
         "scenario bad.json: at /i2c/adapters/0/port: expected a number from 0 to 32767"},
        {R"({"i2c": {"adapters": [{"port": 1}, {"port": "0x1"}]}})",
         "scenario bad.json: at /i2c/adapters/1/port: two adapters at the same port index"},
        {R"({"i2c": {"adapters": [{"open_status": 1}]}})",
         "scenario bad.json: at /i2c/adapters/0/open_status: expected a number from -2147483648 to 0"},
        {R"({"i2c": {"slaves": ["0x80"]}})", "scenario bad.json: at /i2c/slaves/0/address: expected a number from 0 to 127"},
        {R"({"i2c": {"header_length": 4096}})", "scenario bad.json: at /i2c/header_length: expected a number from 0 to 4095"},
        {R"({"i2c": {"never_ready": 1}})", "scenario bad.json: at /i2c/never_ready: expected true or false"},
        {R"({"i2c": {"version": "5.10"}})", "scenario bad.json: at /i2c/version: expected a number, got \"5.10\""},
    };
    for (const row& r : rows) {
        scenario s;
        std::string error;
        EXPECT_EQ(load_scenario_text(r.text, "bad.json", s, error), 2) << r.text;
        EXPECT_EQ(error, r.message) << r.text;
    }
}
