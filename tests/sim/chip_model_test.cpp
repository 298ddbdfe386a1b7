// The chip model's answers, in-process: the worked frames, the leaf store,
// get with parameters, overrides, routing and frames the chip refuses.
#include <gtest/gtest.h>

#include <string>

#include "chip_model.h"
#include "hex_bytes.h"
#include "scenario_loader.h"

using namespace kestrum_sim;

namespace {

// A parse failure marks the test as failed but does not stop it, since a fatal assertion cannot be
// used in a function that returns a value.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(parse_hex(text, bytes), 0) << text;
    return bytes;
}

// Holds one model built from scenario text. Sets change the model, so answers within a test depend
// on the requests before them, while each test starts from a fresh load.
struct model_under_test {
    chip_model model;
    explicit model_under_test(const std::string& json) {
        scenario s;
        std::string error;
        EXPECT_EQ(load_scenario_text(json, "test.json", s, error), 0) << error;
        chip_model_init(model, s);
    }
    // The reply as hex, or "none".
    std::string answer(const std::string& request_hex) {
        // A nonzero return from the model means that the chip stays silent, which is different
        // from a reply carrying an error; the text "none" lets a table row expect it.
        std::vector<uint8_t> request = hex(request_hex);
        uint8_t reply[zeq_frame_capacity];
        size_t length = 0;
        request_info info;
        if (chip_model_answer(model, request.data(), request.size(), reply, length, info) != 0) return "none";
        return to_hex(reply, length);
    }
};

// The first chip gives no address and answers at the default one, zeros with subsystem FFFF. Its
// leaves from 0x301 to 0x307 each bend one part of the reply. The second chip is reached only
// through its own mac, tpg and subsystem id, and adds checksums.
constexpr const char* default_chip = R"({
  "chips": [{
    "identity": "C011510600000006",
    "leaves": [
      {"address": "0x00000104", "value": "00112233445566778899"},
      {"address": "0x00000200", "value": "0102030405", "return_all": true},
      {"address": "0x0003000A", "params": [{"params": "0025", "value": "AABBCC"}]},
      {"address": "0x00000300", "value": "11"},
      {"address": "0x00000301", "value": "0102", "override": {"status": 99}},
      {"address": "0x00000302", "value": "0102", "override": {"result": 7}},
      {"address": "0x00000303", "value": "0102", "override": {"extra_bytes": "EEFF"}},
      {"address": "0x00000304", "value": "010203", "override": {"drop_bytes": 2}},
      {"address": "0x00000305", "value": "0102", "override": {"data_length": 9}},
      {"address": "0x00000306", "value": "0102", "override": {"reply_leaf": "0x00000999"}},
      {"address": "0x00000307", "value": "0102", "override": {"status": 5}},
      {"address": "0x00000308", "set_reply": "05"}
    ]
  }, {
    "name": "remote", "mac": "0A0B0C0D0E0F", "tpg": "0102", "subsystem_id": "0x0010",
    "identity": "4012301000000000", "checksum": true
  }]
})";

// A get request of `leaf` (8 hex digits) for `size` (4 hex digits) at the default address.
std::string get_of(const std::string& leaf, const std::string& size) {
    return "7E0000000000000000" "04" "01C1" "00" "FFFF" "00" "0000" "000C" + leaf + size + "0000";
}

// The reply header for the default address with `length_word`, then type and body length.
std::string reply_head(const std::string& length_word, const std::string& result, const std::string& type,
                       const std::string& body) {
    return "7E0000000000000000" "06" + length_word + "00" "FFFF" + result + type + body;
}

}  // namespace

// The reply example of the frame format, byte for byte.
TEST(ChipModel, IdentityReplyIsTheWorkedExample) {
    // The scenario does not list leaf 0x00010300 among the leaves; its value comes from the chip's
    // identity entry.
    model_under_test m(default_chip);
    EXPECT_EQ(m.answer("7E000000000000000004" "01C1" "00FFFF00" "0000" "000C" "00010300" "0008" "0000"),
              "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006");
}

// Two kinds of failure are told apart. A frame that the chip refuses gets a nonzero result byte,
// status 0000 and no data, with its leaf and type echoed. A sound frame that the host interface
// cannot serve gets result 00 and a status: 98 (0062) for an unknown leaf, 97 (0061) for unknown
// parameters.
TEST(ChipModel, Answers) {
    model_under_test m(default_chip);
    struct row {
        const char* what;
        std::string request;
        std::string reply;
    };
    // Extra and dropped bytes change the lengths along with the data: two bytes added to two give
    // data length 0004 and length word 0201. The data length override changes only that field, so
    // 0009 stands before two bytes. In the result 3 row, characters 20 to 23 are the length word;
    // 01D1 claims 29 bytes for a frame of 28.
    const row rows[] = {
        {"the worked get: size 255 of a 10-byte leaf returns the 10 bytes", get_of("00000104", "00FF"),
         reply_head("0261", "00", "0000", "0016") + "00000104" "000A" "0064" "00112233445566778899"},
        {"a get returns at most the requested size", get_of("00000104", "0003"),
         reply_head("01F1", "00", "0000", "000F") + "00000104" "0003" "0064" "001122"},
        {"return_all ignores the requested size", get_of("00000200", "0002"),
         reply_head("0211", "00", "0000", "0011") + "00000200" "0005" "0064" "0102030405"},
        {"the worked get with parameters", "7E000000000000000004" "0201" "00FFFF00" "0002" "0010" "0003000A" "0003" "0000" "0002" "0025",
         reply_head("01F1", "00", "0002", "000F") + "0003000A" "0003" "0064" "AABBCC"},
        {"parameters not in the table: wrong input", "7E000000000000000004" "0201" "00FFFF00" "0002" "0010" "0003000A" "0003" "0000" "0002" "0099",
         reply_head("01C1", "00", "0002", "000C") + "0003000A" "0000" "0061"},
        {"an unknown leaf answers 98", get_of("12345678", "0004"),
         reply_head("01C1", "00", "0000", "000C") + "12345678" "0000" "0062"},
        {"override status 99", get_of("00000301", "0002"),
         reply_head("01E1", "00", "0000", "000E") + "00000301" "0002" "0063" "0102"},
        {"override status outside 97 to 101", get_of("00000307", "0002"),
         reply_head("01E1", "00", "0000", "000E") + "00000307" "0002" "0005" "0102"},
        {"override result byte", get_of("00000302", "0002"),
         reply_head("01E1", "07", "0000", "000E") + "00000302" "0002" "0064" "0102"},
        {"override extra bytes", get_of("00000303", "0002"),
         reply_head("0201", "00", "0000", "0010") + "00000303" "0004" "0064" "0102EEFF"},
        {"override missing bytes", get_of("00000304", "0003"),
         reply_head("01D1", "00", "0000", "000D") + "00000304" "0001" "0064" "01"},
        {"override stated data length", get_of("00000305", "0002"),
         reply_head("01E1", "00", "0000", "000E") + "00000305" "0009" "0064" "0102"},
        {"override reply for another leaf", get_of("00000306", "0002"),
         reply_head("01E1", "00", "0000", "000E") + "00000999" "0002" "0064" "0102"},
        {"a wrong start byte is answered with result 6", "7F" + get_of("00000104", "0001").substr(2),
         reply_head("01C1", "06", "0000", "000C") + "00000104" "0000" "0000"},
        {"a length word not matching the frame: result 3", get_of("00000104", "0001").substr(0, 20) + "01D1" + get_of("00000104", "0001").substr(24),
         reply_head("01C1", "03", "0000", "000C") + "00000104" "0000" "0000"},
        {"an unknown type: result 4", "7E000000000000000004" "01C1" "00FFFF00" "0007" "000C" "00000104" "0001" "0000",
         reply_head("01C1", "04", "0007", "000C") + "00000104" "0000" "0000"},
        {"a frame too short to echo: no reply", "7E0000000000", "none"},
        {"a destination no chip has: no reply",
         "7E0A0B0C0D0E0F0102" "04" "01C1" "00" "FFFF" "00" "0000" "000C" "00010300" "0008" "0000", "none"},
    };
    // No row may store anything, since the rows share one model and a set would change the answers
    // of those after it.
    for (const row& r : rows) EXPECT_EQ(m.answer(r.request), r.reply) << r.what;
}

// The worked set stores the six bytes; a later get returns them.
TEST(ChipModel, SetStoresTheData) {
    // The steps below share this model and their order matters: each get checks what the set
    // before it left behind.
    model_under_test m(default_chip);
    EXPECT_EQ(m.answer("7E000000000000000004" "0221" "00FFFF00" "0001" "0012" "00000104" "0006" "0000" "AABBCCDDEEFF"),
              reply_head("01C1", "00", "0001", "000C") + "00000104" "0000" "0064");
    // The set replaces the whole value, including its length: asking for 255 bytes returns the 6
    // stored ones and nothing of the old 10.
    EXPECT_EQ(m.answer(get_of("00000104", "00FF")),
              reply_head("0221", "00", "0000", "0012") + "00000104" "0006" "0064" "AABBCCDDEEFF");
    // A set with no data empties the leaf.
    EXPECT_EQ(m.answer("7E000000000000000004" "01C1" "00FFFF00" "0001" "000C" "00000104" "0000" "0000"),
              reply_head("01C1", "00", "0001", "000C") + "00000104" "0000" "0064");
    // An emptied leaf still exists, so it answers status 0064 with no data and not the 98 of an
    // unknown leaf.
    EXPECT_EQ(m.answer(get_of("00000104", "00FF")), reply_head("01C1", "00", "0000", "000C") + "00000104" "0000" "0064");
    // A set whose data count does not match the frame: result 3, nothing stored.
    EXPECT_EQ(m.answer("7E000000000000000004" "01E1" "00FFFF00" "0001" "000E" "00000300" "0003" "0000" "AABB"),
              reply_head("01C1", "03", "0001", "000C") + "00000300" "0000" "0000");
    // The refused frame has a correct length word, 01E1 for its 30 bytes, but states 3 data bytes
    // and carries 2. The leaf must still hold its initial 11.
    EXPECT_EQ(m.answer(get_of("00000300", "00FF")), reply_head("01D1", "00", "0000", "000D") + "00000300" "0001" "0064" "11");
    // A leaf whose set replies carry data.
    EXPECT_EQ(m.answer("7E000000000000000004" "01D1" "00FFFF00" "0001" "000D" "00000308" "0001" "0000" "AA"),
              reply_head("01D1", "00", "0001", "000D") + "00000308" "0001" "0064" "05");
}

// A second chip at its own address, with checksums: flags 0x07 and a last
// byte that makes the frame sum to zero.
TEST(ChipModel, RoutesByDestinationAndAddsChecksums) {
    model_under_test m(default_chip);
    std::string reply = m.answer("7E0A0B0C0D0E0F0102" "04" "01C1" "00" "0010" "00" "0000" "000C" "00010300" "0008" "0000");
    // The checksum byte is counted in both lengths: 28 + 8 + 1 = 37 gives 0251, and 12 + 8 + 1 =
    // 21 gives 0015. The data length stays 0008.
    EXPECT_EQ(reply, "7E0A0B0C0D0E0F0102" "07" "0251" "00" "0010" "00" "0000" "0015" "00010300" "0008" "0064"
                     "4012301000000000" "B3");
    std::vector<uint8_t> bytes = hex(reply);
    uint8_t sum = 0;
    // The sum wraps at 256. The bytes before the last add up to 589, and B3 (179) brings that to
    // 768, three times 256, which leaves zero.
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);
}

TEST(ChipModel, ChecksumOfAbc) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // 97 + 98 + 99 = 294, which is 38 modulo 256, and 256 - 38 = 218 = 0xDA: the checksum is the
    // value that brings the byte sum to zero.
    EXPECT_EQ(zeq_checksum(abc, 3), 0xDA);
}
