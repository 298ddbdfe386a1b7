// The telnet an RFC 2217 client speaks: the offer, the line settings, the
// decoding of what a server sends and the doubling of 0xFF.
#include "transport/telnet_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Collects what a run of reads left behind: the payload bytes and the replies owed to the server,
// each joined in read order so that a row need not say which read produced them.
struct decoded {
    bytes data;
    bytes answer;
};

// Decodes the pieces in turn, as separate reads.
decoded decode(telnet_client& client, const std::vector<bytes>& pieces) {
    decoded out;
    // Each piece is a copy, because the decoder compacts the payload to the front of the buffer it
    // is given; the rows stay unchanged.
    for (bytes piece : pieces) {
        uint8_t answer[TELNET_ANSWER_CAPACITY];
        size_t answer_length = 0;
        const size_t n = telnet_decode(client, piece.data(), piece.size(), answer, answer_length);
        out.data.insert(out.data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
        out.answer.insert(out.answer.end(), answer, answer + answer_length);
    }
    return out;
}

// One row: the reads, the joined output, and the client's three flags as they stand after the last
// read.
struct decode_case {
    const char* what;
    std::vector<bytes> pieces;
    bytes data;
    bytes answer;
    bool agreed;
    bool refused;
    bool not_telnet;
};

TEST(TelnetDecode, Rows) {
    const decode_case cases[] = {
        {"plain data", {{0x1B, 0xA2, 0x01, 0x1B, 0xB0}}, {0x1B, 0xA2, 0x01, 0x1B, 0xB0}, {}, false, false, false},
        {"doubled 0xFF", {{0x01, 0xFF, 0xFF, 0x02}}, {0x01, 0xFF, 0x02}, {}, false, false, false},
        {"doubled 0xFF cut between reads", {{0x01, 0xFF}, {0xFF, 0x02}}, {0x01, 0xFF, 0x02}, {}, false, false, false},
        {"agreement needs no answer", {{0xFF, 0xFD, 44, 0xFF, 0xFB, 0, 0xFF, 0xFD, 0}}, {}, {}, true, false, false},
        {"other options refused", {{0xFF, 0xFB, 1, 0xFF, 0xFD, 3}}, {}, {0xFF, 0xFE, 1, 0xFF, 0xFC, 3}, false, false,
         false},
        {"refused once only", {{0xFF, 0xFB, 1}, {0xFF, 0xFB, 1}}, {}, {0xFF, 0xFE, 1}, false, false, false},
        {"a command cut between reads", {{0xFF}, {0xFD}, {44, 0x55}}, {0x55}, {}, true, false, false},
        {"COM-PORT-OPTION refused", {{0xFF, 0xFE, 44}}, {}, {}, false, true, false},
        {"WONT needs no answer", {{0xFF, 0xFC, 0}}, {}, {}, false, false, false},
        {"notifications consumed",
         {{0x10, 0xFF, 0xFA, 44, 106, 0x60, 0xFF, 0xF0, 0x11, 0xFF, 0xFA, 44, 107, 0xFF, 0xFF, 0xFF, 0xF0, 0x12}},
         {0x10, 0x11, 0x12}, {}, false, false, false},
        {"an acknowledgement cut between reads", {{0xFF, 0xFA, 44, 101, 0x00}, {0x01, 0xC2, 0x00, 0xFF}, {0xF0, 0x7E}},
         {0x7E}, {}, false, false, false},
        {"one-byte commands carry nothing", {{0x01, 0xFF, 0xF1, 0x02, 0xFF, 0xF9}}, {0x01, 0x02}, {}, false, false,
         false},
        {"IAC before a data byte is not telnet", {{0xFF, 0x41}}, {}, {}, false, false, true},
        {"IAC inside SB before a data byte is not telnet", {{0xFF, 0xFA, 44, 0xFF, 0x41}}, {}, {}, false, false, true},
    };
    for (const decode_case& c : cases) {
        // A fresh client for each row, since its flags, its half-read commands and its memory of
        // refused options last from one read to the next.
        telnet_client client;
        telnet_client_reset(client);
        const decoded got = decode(client, c.pieces);
        EXPECT_EQ(c.data, got.data) << c.what;
        EXPECT_EQ(c.answer, got.answer) << c.what;
        EXPECT_EQ(c.agreed, client.com_port_agreed) << c.what;
        EXPECT_EQ(c.refused, client.com_port_refused) << c.what;
        EXPECT_EQ(c.not_telnet, client.not_telnet) << c.what;
    }
}

TEST(TelnetDecode, AnswersNeverOverrunTheirBuffer) {
    telnet_client client;
    telnet_client_reset(client);
    bytes flood;
    // Offers 249 different options in one read of 747 bytes. They must differ, because a repeated
    // option is refused once only and would add nothing to the answer.
    for (int option = 1; option < 250; ++option) {
        flood.insert(flood.end(), {0xFF, 0xFB, static_cast<uint8_t>(option)});
    }
    const decoded got = decode(client, {flood});
    EXPECT_TRUE(got.data.empty());
    // The refusals stop exactly at the capacity, and the rest of the flood is still consumed
    // without leaking into the data.
    EXPECT_EQ(TELNET_ANSWER_CAPACITY, got.answer.size());
}

TEST(TelnetEncode, OfferAndLineSettings) {
    uint8_t out[64];
    const size_t offer = telnet_offer(out, sizeof out);
    EXPECT_EQ(bytes({0xFF, 0xFB, 44, 0xFF, 0xFB, 0, 0xFF, 0xFD, 0}), bytes(out, out + offer));
    const size_t settings = rfc2217_line_settings(115200, out, sizeof out);
    // 115200 is 0x0001C200, sent high byte first after command 1. That block takes 10 bytes and
    // the three one-value blocks take 7 each, 31 in all.
    EXPECT_EQ(bytes({0xFF, 0xFA, 44, 1, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0, 0xFF, 0xFA, 44, 2, 8, 0xFF, 0xF0,
                     0xFF, 0xFA, 44, 3, 1, 0xFF, 0xF0, 0xFF, 0xFA, 44, 4, 1, 0xFF, 0xF0}),
              bytes(out, out + settings));
    // A baud rate with a 0xFF byte doubles it inside the subnegotiation.
    const size_t odd = rfc2217_line_settings(0x0001FF00, out, sizeof out);
    // The first block grows from 10 to 11 bytes, because the third rate byte is sent twice; the
    // blocks after it keep their size.
    EXPECT_EQ(bytes({0xFF, 0xFA, 44, 1, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xF0}), bytes(out, out + 11));
    EXPECT_EQ(settings + 1, odd);
    // The 31 bytes do not fit in 20, and the result is 0 rather than a cut sequence that would
    // leave the server inside a subnegotiation.
    EXPECT_EQ(0u, rfc2217_line_settings(115200, out, 20));
}

TEST(TelnetEncode, EscapeDoublesEveryIacAndKeepsWholeBytes) {
    const bytes data = {0x01, 0xFF, 0x02, 0xFF, 0xFF};
    uint8_t out[16];
    size_t length = 0;
    // The return value counts input bytes taken and `length` counts output bytes written: 5 in, 8
    // out, as three of them are 0xFF.
    EXPECT_EQ(data.size(), telnet_escape(data.data(), data.size(), out, sizeof out, length));
    EXPECT_EQ(bytes({0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}), bytes(out, out + length));
    // Room for three bytes: 0x01 and a doubled 0xFF.
    EXPECT_EQ(2u, telnet_escape(data.data(), data.size(), out, 3, length));
    EXPECT_EQ(3u, length);
    // After 0x01 one byte of room is left, too little for a doubled 0xFF. The pair is not split,
    // so one byte is taken and the caller can go on from there.
    EXPECT_EQ(1u, telnet_escape(data.data(), data.size(), out, 2, length));
    EXPECT_EQ(1u, length);
}

}  // namespace
