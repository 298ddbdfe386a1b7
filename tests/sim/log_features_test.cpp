// The simulator's log features in-process: the scenario keys of log leaves,
// the TBA recorder and the log stream, the batches a log leaf answers with,
// the recorder's chunks, and the stream's timing and numbering.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "chip_model.h"
#include "hex_bytes.h"
#include "log_stream.h"
#include "scenario_loader.h"

using namespace kestrum_sim;

namespace {

// A get of leaf 0x00000104 for 255 bytes at the default destination.
const std::string GET_TEMPLATE = "7E00000000000000000401C100FFFF000000000C0000010400FF0000";

// Patches the template in place: the leaf goes to bytes 20 to 23 and the size to bytes 24 and 25,
// high byte first. Leaf 0x00011402 becomes 00 01 14 02. The frame's length fields stay right
// because its size does not change.
std::vector<uint8_t> get_request(uint32_t leaf, uint16_t size) {
    std::vector<uint8_t> frame;
    EXPECT_EQ(0, parse_hex(GET_TEMPLATE, frame));
    for (int i = 0; i < 4; ++i) frame[20 + i] = static_cast<uint8_t>(leaf >> (24 - 8 * i));
    frame[24] = static_cast<uint8_t>(size >> 8);
    frame[25] = static_cast<uint8_t>(size);
    return frame;
}

// A chip model loaded from scenario text and asked directly with request frames, without a port or
// a simulator process. Replies come back as short strings that a test can compare in one line.
struct model_under_test {
    chip_model model;
    explicit model_under_test(const std::string& json) {
        scenario s;
        std::string error;
        EXPECT_EQ(0, load_scenario_text(json, "test.json", s, error)) << error;
        chip_model_init(model, s);
    }
    // The data of the reply to a get (hex), or "status N" when the chip refused it.
    std::string get(uint32_t leaf, uint16_t size) {
        std::vector<uint8_t> request = get_request(leaf, size);
        return reply_text(request);
    }
    // A set of `value` (hex): the reply's data, or "status N".
    std::string set(uint32_t leaf, const std::string& value) {
        // Starts from a get of size 0 and turns it into a set: the value is appended, then the
        // lengths, the type and the data size are rewritten to match.
        std::vector<uint8_t> frame = get_request(leaf, 0);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(0, parse_hex(value, bytes));
        frame.insert(frame.end(), bytes.begin(), bytes.end());
        const size_t total = frame.size();
        // The total length takes 12 bits, and the 1 keeps the low four bits as the template has
        // them. A one-byte value makes 28 + 1 = 29 = 0x1D bytes, so bytes 10 and 11 become 01 D1.
        frame[10] = static_cast<uint8_t>(total >> 4);
        frame[11] = static_cast<uint8_t>((total << 4) | 1);
        frame[17] = 1;  // type: set
        frame[18] = static_cast<uint8_t>((total - 16) >> 8);
        // This second length leaves out the first 16 bytes of the frame: 29 - 16 = 13.
        frame[19] = static_cast<uint8_t>(total - 16);
        frame[24] = static_cast<uint8_t>(bytes.size() >> 8);
        frame[25] = static_cast<uint8_t>(bytes.size());
        return reply_text(frame);
    }
    std::string reply_text(const std::vector<uint8_t>& request) {
        uint8_t reply[zeq_frame_capacity];
        size_t length = 0;
        request_info info;
        // A nonzero result means that there is no reply to look at, so `reply` is not read.
        if (chip_model_answer(model, request.data(), request.size(), reply, length, info) != 0) return "none";
        // The status stands in bytes 26 and 27, high byte first. Only a ready reply is turned into
        // data; another status is returned as text, which cannot be mistaken for hex.
        uint16_t status = static_cast<uint16_t>(reply[26] << 8 | reply[27]);
        if (status != zeq_status_ready) return "status " + std::to_string(status);
        return to_hex(reply + zeq_fixed_part, length - zeq_fixed_part);
    }
};

TEST(SimLogFeatures, ScenarioKeysAreChecked) {
    struct row {
        const char* json;
        const char* error;  // null: loads
    } rows[] = {
        {R"({"chips": [{"log_leaf": {"messages": [{"text": "a"}, "0102"], "per_read": 3}}]})", nullptr},
        {R"({"chips": [{"log_history": {"batches": ["054142"], "read_size": 480}}]})", nullptr},
        {R"({"chips": [{"tba": {"recordings": [{"width": 3, "data": "00112233"}], "done_after_ms": 5}}]})", nullptr},
        {R"({"logs": {"messages": ["01"], "rate": 1000, "sequence": true}})", nullptr},
        {R"({"chips": [{"log_leaf": {"mesages": []}}]})", "at /chips/0/log_leaf: unknown key \"mesages\""},
        {R"({"chips": [{"log_leaf": {"repeat": true}}]})", "at /chips/0/log_leaf/messages: \"repeat\" needs"},
        {R"({"chips": [{"tba": {}}]})", "at /chips/0/tba/recordings: expected at least one recording"},
        {R"({"chips": [{"tba": {"recordings": [{"header": "0102"}]}}]})", "at /chips/0/tba/recordings/0/header"},
        {R"({"logs": {"rate": 10}})", "at /logs/messages: log traffic needs at least one message"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        // A fresh scenario for each row, so nothing carries over from the row before.
        scenario s;
        std::string error;
        int status = load_scenario_text(r.json, "t.json", s, error);
        if (r.error == nullptr) {
            EXPECT_EQ(0, status) << error;
        } else {
            EXPECT_EQ(2, status);
            // Only a part of the message is compared. It begins with the path of the offending
            // key, so an error reported at another place fails the row.
            EXPECT_NE(std::string::npos, error.find(r.error)) << error;
        }
    }
}

TEST(SimLogFeatures, LogLeafBatchesAndReadSize) {
    model_under_test chip(R"({"chips": [{"identity": "C011510600001A06",
        "log_leaf": {"messages": [{"text": "ab"}, "", "FF"], "per_read": 2},
        "log_history": {"batches": ["054142"], "messages": [{"text": "z"}], "read_size": 480}}]})");
    // The refused read uses up no messages: the next one still gets the first batch.
    EXPECT_EQ("status 97", chip.get(0x00011007, 480));  // a QP7500 is read 440 bytes at a time
    // Each message follows its length byte, so "ab" is 02 61 62 and the empty message is 00. With
    // two messages a read, FF is left for the next one, and after that the leaf answers with no
    // data.
    EXPECT_EQ("02616200", chip.get(0x00011007, 440));
    EXPECT_EQ("01FF", chip.get(0x00011007, 440));
    EXPECT_EQ("", chip.get(0x00011007, 440));
    // A ready-made batch is passed on byte for byte, even though its first byte 05 is followed by
    // only two. Batches come before the messages, and the scenario's read_size permits 480 bytes
    // here.
    EXPECT_EQ("054142", chip.get(0x0001070A, 480));
    EXPECT_EQ("017A", chip.get(0x0001070A, 480));
}

TEST(SimLogFeatures, RecorderChunksAndDone) {
    std::string data;
    // 856 bytes are exactly two chunks: each read of 440 carries the 12-byte header and 428 bytes
    // of data.
    for (int i = 0; i < 856; ++i) data += "5A";
    model_under_test chip(R"({"chips": [{"tba": {"done_after_ms": 400, "recordings": [
        {"header": "000102030405060708090A0B", "width": 2, "data": ")" + data + R"("}]}}]})");
    EXPECT_EQ("00", chip.get(0x00011402, 1));            // off: not done
    EXPECT_EQ("status 101", chip.get(0x00011403, 440));  // nothing to read
    // Switching the recorder on starts the 400 ms until it is done. The sleep below outlasts them
    // by 50 ms.
    ASSERT_EQ("", chip.set(0x00011401, "01"));
    EXPECT_EQ("00", chip.get(0x00011402, 1));  // recording
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    EXPECT_EQ("01", chip.get(0x00011402, 1));
    // The scenario's byte 4 is 04 and is read back as 24: the width goes into the upper half and
    // the lower half is kept.
    const std::string header = "000102032405060708090A0B";  // width 2 in byte 4
    std::string full;
    for (int i = 0; i < 428; ++i) full += "5A";
    EXPECT_EQ(header + full, chip.get(0x00011403, 440));
    EXPECT_EQ(header + full, chip.get(0x00011403, 440));
    // Because the data ended on a chunk border, the reader learns of the end only from this chunk
    // without data. Reading it also switches the recorder off.
    EXPECT_EQ(header, chip.get(0x00011403, 440));  // the data filled the chunks before: only the header
    EXPECT_EQ("00", chip.get(0x00011402, 1));       // read out, off until switched on again
    EXPECT_EQ("status 97", chip.set(0x00011401, "02"));
}

TEST(SimLogFeatures, StreamTimingAndNumbers) {
    log_config config;
    config.messages = {{0xAA}, {0xBB, 0xCC}};
    config.rate = 100;  // one every 10 ms
    config.sequence = true;
    log_stream stream;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<double> due;
    // Asking before the start must give nothing, and must not make messages pile up for later.
    log_stream_take(config, stream, 1000, payloads, due);
    EXPECT_TRUE(payloads.empty());  // no session yet
    log_stream_start(stream, config, 1000);
    // Messages fall due at 1000, 1010, 1020 and 1030 ms. The one for 1040 is still to come at
    // 1035, so a late call collects four at once, each with its own due time.
    log_stream_take(config, stream, 1035, payloads, due);
    ASSERT_EQ(4u, payloads.size());
    // With `sequence` on, a four-byte number counting from 0 is added after the message, high byte
    // first.
    EXPECT_EQ((std::vector<uint8_t>{0xAA, 0, 0, 0, 0}), payloads[0]);
    // The two messages take turns, so number 3 is the second one again.
    EXPECT_EQ((std::vector<uint8_t>{0xBB, 0xCC, 0, 0, 0, 3}), payloads[3]);
    EXPECT_DOUBLE_EQ(1030, due[3]);
    EXPECT_DOUBLE_EQ(1040, log_stream_next_ms(config, stream));
    log_stream_stop(stream);
    // A negative time means that nothing is due, as after a stop.
    EXPECT_LT(log_stream_next_ms(config, stream), 0);
}

}  // namespace
