#include "report/record_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/result_codes.h"

namespace {

// A record with every part filled to its limits.
std::unique_ptr<run_record> full_record() {
    auto record = std::make_unique<run_record>();
    begin_run_record(*record, "MULTIPORT-ZEQGET");
    static const char* const argv[] = {"/report", "r.jsonl", "u1", "ZEQGET", "00010300", "8", "\xe9"};
    record->argc = 7;
    record->argv = argv;
    record_port_word(record->port, "u1", TRANSPORT_UART);
    strcpy(record->port.description.device, "/dev/ttyUSB0");
    record->chip.present = true;
    memcpy(record->chip.identity.raw, "\xC0\x11\x51\x06\x00\x00\x00\x06", 8);
    decode_fw_identity(record->chip.identity);
    std::vector<uint8_t> value(ZEQ_MAX_DATA_SIZE, 0xAB);
    record_leaf_result(record->leaf, 0x00010300, ZEQ_MAX_DATA_SIZE, ZEQ_RESULT_OK, value.data(), value.size());
    record->flash.present = true;
    record->flash.operation = "burn";
    record->flash.bank = 3;
    record->flash.has_image = true;
    memset(record->flash.image_path, '"', RECORD_PATH_SIZE - 1);
    record->flash.stage_count = RECORD_STAGES_MAX;
    while (record_port_entry* added = add_port_entry(*record)) {
        record_port_entry& entry = *added;
        record_port_word(entry.port, "\x01\x02", TRANSPORT_I2C);
        memset(entry.port.description.device, '\\', PORT_DESCRIPTION_TEXT_SIZE - 1);
        memset(entry.port.description.by_id, '\x01', PORT_DESCRIPTION_TEXT_SIZE - 1);
        memset(entry.port.description.usb_serial, '\xff', PORT_DESCRIPTION_TEXT_SIZE - 1);
        record_leaf_result(entry.leaf, 1, ZEQ_MAX_DATA_SIZE, ZEQ_RESULT_EXCHANGE_ERROR, value.data(), value.size());
        record_leaf_failure(entry.error, ZEQ_RESULT_EXCHANGE_ERROR, true);
    }
    record_failure_code(record->error, RECORD_STAGE_RESULT, 0x10062, false);
    end_run_record(*record, -1);
    return record;
}

TEST(RunRecordJson, TheFullestRecordComposesToItsCountedLength) {
    const std::unique_ptr<run_record> record = full_record();
    const std::string output(100000, '\x01');
    const record_text text{.kestrum_version = "1.0.0.57", .output = output.data(), .output_length = output.size(),
                           .output_truncated = true};
    std::vector<char> line(run_record_json_length(*record, text));
    const size_t length = compose_run_record(*record, text, line.data(), line.size());
    ASSERT_GT(length, 0u);
    ASSERT_EQ(line[length - 1], '\n');
    const std::string json(line.data(), length - 1);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    const nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["format_version"], 1);
    EXPECT_EQ(parsed["exit_status"], 255);
    EXPECT_EQ(parsed["argv"][6], "\u00e9");
    EXPECT_EQ(parsed["chip"]["identity"], "C011510600000006");
    EXPECT_EQ(parsed["chip"]["family"], "QP52");
    EXPECT_EQ(parsed["leaf"]["leaf"], "00010300");
    EXPECT_EQ(parsed["leaf"]["value"].get<std::string>().size(), 2u * ZEQ_MAX_DATA_SIZE);
    EXPECT_EQ(parsed["flash"]["image"]["path"].get<std::string>(), std::string(RECORD_PATH_SIZE - 1, '"'));
    EXPECT_EQ(parsed["ports"].size(), RECORD_PORTS_MAX);
    EXPECT_EQ(add_port_entry(*record), nullptr);
    EXPECT_EQ(parsed["ports"][0]["error"]["stage"], "exchange");
    EXPECT_EQ(parsed["ports"][0]["error"]["timed_out"], true);
    EXPECT_EQ(parsed["error"]["code"], 0x10062);
    EXPECT_EQ(parsed["output"].get<std::string>(), output);
    EXPECT_EQ(parsed["output_truncated"], true);
}

TEST(RunRecordJson, ATooSmallBufferGivesNothingAndIsNotOverrun) {
    const std::unique_ptr<run_record> record = full_record();
    const record_text text{.kestrum_version = "1", .output = "x", .output_length = 1, .output_truncated = false};
    std::vector<char> line(run_record_json_length(*record, text));
    const size_t length = compose_run_record(*record, text, line.data(), line.size());
    ASSERT_GT(length, 0u);
    for (size_t capacity : {size_t{0}, size_t{1}, length / 2, length - 1}) {
        std::vector<char> small(capacity + 16, '#');
        EXPECT_EQ(compose_run_record(*record, text, small.data(), capacity), 0u) << capacity;
        for (size_t i = capacity; i < small.size(); ++i) {
            ASSERT_EQ(small[i], '#') << capacity;
        }
    }
    std::vector<char> exact(length);
    EXPECT_EQ(compose_run_record(*record, text, exact.data(), exact.size()), length);
}

TEST(RunRecordJson, AnEmptyRecordHasEveryFieldWithItsNull) {
    run_record record{};
    begin_run_record(record, nullptr);
    end_run_record(record, 2);
    const record_text text{.kestrum_version = "1.0.0.57", .output = nullptr, .output_length = 0,
                           .output_truncated = false};
    char line[4096];
    const size_t length = compose_run_record(record, text, line, sizeof line);
    ASSERT_GT(length, 0u);
    const nlohmann::json parsed = nlohmann::json::parse(std::string(line, length));
    for (const char* key : {"command", "port", "chip", "leaf", "flash", "capture", "discovery", "error", "signal"}) {
        EXPECT_TRUE(parsed.at(key).is_null()) << key;
    }
    EXPECT_EQ(parsed["argv"], nlohmann::json::array());
    EXPECT_EQ(parsed["ports"], nlohmann::json::array());
    EXPECT_EQ(parsed["output"], "");
    EXPECT_EQ(parsed["exit_status"], 2);
}

}  // namespace

namespace {

TEST(RunRecordJson, TheTimeIsUtcWithMilliseconds) {
    struct time_case {
        uint64_t unix_ms;
        const char* text;
    };
    const time_case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951782400000ull + 1, "2000-02-29T00:00:00.001Z"},   // a leap day of a century's leap year
        {1798761599999ull, "2026-12-31T23:59:59.999Z"},
        {1798761600000ull, "2027-01-01T00:00:00.000Z"},
        {4107542400000ull, "2100-03-01T00:00:00.000Z"},      // 2100 is no leap year
    };
    for (const time_case& c : cases) {
        run_record record{};
        begin_run_record(record, "ZEQPARSE");
        record.start_unix_ms = c.unix_ms;
        const record_text text{.kestrum_version = "1", .output = nullptr, .output_length = 0,
                               .output_truncated = false};
        char line[4096];
        const size_t length = compose_run_record(record, text, line, sizeof line);
        ASSERT_GT(length, 0u);
        EXPECT_EQ(nlohmann::json::parse(std::string(line, length))["time"], c.text) << c.unix_ms;
    }
}

}  // namespace

namespace {

TEST(RunRecordJson, TheCountedLengthIsWhatIsComposed) {
    const std::unique_ptr<run_record> record = full_record();
    const std::string output = "ZEQ code: 00000000 (OK)\n\xe9\x01";
    const record_text text{.kestrum_version = "1.0.0.57", .output = output.data(), .output_length = output.size(),
                           .output_truncated = false};
    std::vector<char> line(run_record_json_length(*record, text));
    const size_t composed = compose_run_record(*record, text, line.data(), line.size());
    ASSERT_GT(composed, 0u);
    EXPECT_EQ(run_record_json_length(*record, text), composed);
    std::vector<char> exact(composed);
    EXPECT_EQ(compose_run_record(*record, text, exact.data(), exact.size()), composed);
}

}  // namespace
