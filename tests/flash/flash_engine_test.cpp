// The flash engine in-process: block sizes, gathering image bytes into a
// block in the flash's byte order, the partial-range filter, the operation
// dispatch and the family-group rules. Nothing here reaches a device: the
// blocks stay below their size, so none is sent.
#include "commands/tool_ports.h"
#include "flash/flash_engine.h"
#include "flash/partial_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/flash_report_printer.h"
#include "flash/hex_line_programming.h"
#include "support/stdout_capture.h"
#include "support/hex_image.h"

namespace {

using bytes = std::vector<uint8_t>;

// A context for a chip of the family, reporting to the console.
struct engine_under_test {
    flash_result result{};
    programming_context context;

    engine_under_test(int32_t family, int32_t block_size) {
        fw_identity chip{};
        chip.family = family;
        dest_address dest{};
        dest.subsystem_id = 0xFFFF;
        start_flash_call(context, get_transport(0), 0, dest, console_flash_report(), result);
        prepare_programming_context(context, chip);
        (void)capture_stdout([&] { (void)context.ops->init_programmer(context, block_size); });
    }
};

// `printed` is compared with the entire captured output, so an empty string demands that the size
// is accepted without a word. -1 is such a case: it selects 448 silently, while -8 gets the same
// 448 with a warning.
struct size_case {
    int32_t requested;
    uint32_t used;
    std::string printed;
};

TEST(FlashEngine, BlockSizes) {
    const std::string invalid_tail =
        "' ; default block size '448' will be used instead\nData block size value must be valid for condition "
        "'(size >= 4) && (size % 4 == 0) && (size <= ZEQ_FLASH_MAX_DATA_BLOCK_SIZE)'\n";
    const std::string too_big = "' does not fit one request; block size '4056' will be used instead\n";
    const size_case cases[] = {
        {-1, 448, ""},
        {4, 4, ""},
        {440, 440, ""},
        {4056, 4056, ""},
        {4057, 4056, "\nWarning: Data block size '4057" + too_big},
        {4060, 4056, "\nWarning: Data block size '4060" + too_big},
        {0, 448, "\nWarning: Invalid data block size '0" + invalid_tail},
        {442, 448, "\nWarning: Invalid data block size '442" + invalid_tail},
        {4064, 448, "\nWarning: Invalid data block size '4064" + invalid_tail},
        {-8, 448, "\nWarning: Invalid data block size '-8" + invalid_tail},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.requested);
        engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, -1);
        programming_context& context = engine.context;
        int status = -1;
        std::string out = capture_stdout([&] { status = context.ops->init_programmer(context, c.requested); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(context.block_size, c.used);
        EXPECT_EQ(context.next_address, 0xFFFFFFFFu);
        EXPECT_EQ(out, c.printed);
    }
}

// `block` lists every byte up to the fill level, padding included, whereas `next_address` counts
// real data. Six bytes at 0x100 therefore give an eight-byte block but a next address of 0x106.
struct gather_case {
    const char* name;
    std::vector<std::string> lines;
    bool little_endian;
    uint32_t block_address;
    bytes block;
    uint32_t next_address;
    std::string printed;
};

// Builds the text of a single record; the type defaults to 0, plain data, so the cases name a type
// just for address, start and end records.
std::string record(uint16_t address, const bytes& data, uint8_t type = 0) {
    hex_image::writer w;
    w.record(type, address, data);
    return w.text;
}

TEST(FlashEngine, GatheringAndWordOrder) {
    const gather_case cases[] = {
        {"big-endian: file order, bytes the image does not hold read 0xFF",
         {record(0x100, {1, 2, 3, 4, 5, 6})}, false, 0x100, {1, 2, 3, 4, 5, 6, 0xFF, 0xFF}, 0x106, ""},
        {"little-endian: every group reversed",
         {record(0x100, {1, 2, 3, 4, 5, 6, 7, 8})}, true, 0x100, {4, 3, 2, 1, 8, 7, 6, 5}, 0x108, ""},
        {"little-endian: the open bytes of the last group read 0xFF",
         {record(0x100, {1, 2, 3, 4, 5, 6})}, true, 0x100, {4, 3, 2, 1, 0xFF, 0xFF, 6, 5}, 0x106, ""},
        {"consecutive records continue the block",
         {record(0x40, {1, 2, 3, 4}), record(0x44, {5, 6, 7, 8})}, false, 0x40, {1, 2, 3, 4, 5, 6, 7, 8}, 0x48, ""},
        {"a record ending inside a word is completed by the next one",
         {record(0x100, {1, 2, 3, 4, 5}), record(0x105, {6, 7, 8})}, false, 0x100, {1, 2, 3, 4, 5, 6, 7, 8}, 0x108,
         ""},
        {"little-endian: a word completed by the next record is reversed whole",
         {record(0x100, {1, 2, 3, 4, 5}), record(0x105, {6, 7, 8})}, true, 0x100, {4, 3, 2, 1, 8, 7, 6, 5}, 0x108,
         ""},
        {"an unaligned start: the block starts at the word",
         {record(0x103, {1, 2})}, false, 0x100, {0xFF, 0xFF, 0xFF, 1, 2, 0xFF, 0xFF, 0xFF}, 0x105, ""},
        {"little-endian unaligned start",
         {record(0x101, {1, 2, 3}), record(0x104, {4})}, true, 0x100, {3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 4}, 0x105,
         ""},
        {"a hole inside the last word stays 0xFF",
         {record(0x100, {1}), record(0x102, {3})}, false, 0x100, {1, 0xFF, 3, 0xFF}, 0x103, ""},
        {"a record without data changes nothing",
         {record(0x40, {1, 2, 3, 4}), record(0x90, {})}, false, 0x40, {1, 2, 3, 4}, 0x44, ""},
        {"start addresses (types 3 and 5) are passed over",
         {record(0x40, {1, 2, 3, 4}), record(0, {0, 0, 0, 0}, 3), record(0, {0, 0, 0, 0}, 5), record(0x44, {5})},
         false, 0x40, {1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}, 0x45, ""},
        {"extended segment address: segment x 16",
         {record(0, {0xB0, 0x00}, 2), record(0xFFD0, {1, 2, 3, 4})}, false, 0x000BFFD0, {1, 2, 3, 4}, 0x000BFFD4, ""},
        {"extended linear address, newer group mask 0x3FF",
         {record(0, {0x08, 0x52}, 4), record(0x10, {1, 2, 3, 4})}, false, 0x00520010, {1, 2, 3, 4}, 0x00520014, ""},
    };
    for (const gather_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, 4056);
        programming_context& context = engine.context;
        std::string out = capture_stdout([&] {
            for (const std::string& line : c.lines) {
                EXPECT_EQ(context.ops->program_hex_line(context, FLASH_OP_BURN, 1, line.c_str(), 522, c.little_endian),
                          0);
            }
        });
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(context.block_address, c.block_address);
        EXPECT_EQ(bytes(context.block_data, context.block_data + context.block_fill), c.block);
        EXPECT_EQ(context.next_address, c.next_address);
    }
}

TEST(FlashEngine, OlderGroupMasksExtendedAddressesTo4MiB) {
    engine_under_test engine(ZEQ_CHIP_FAMILY_QN41, -1);
    programming_context& context = engine.context;
    (void)capture_stdout([&] {
        EXPECT_EQ(context.ops->program_hex_line(context, FLASH_OP_BURN, 1, record(0, {0x00, 0x52}, 4).c_str(), 522,
                                                false),
                  0);
    });
    EXPECT_EQ(context.ext_address, 0x00120000u);
}

TEST(FlashEngine, LinesThatFail) {
    engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, -1);
    programming_context& context = engine.context;
    std::string out = capture_stdout(
        [&] { EXPECT_EQ(context.ops->program_hex_line(context, FLASH_OP_BURN, 1, "\n", 522, false), 2); });
    EXPECT_EQ(out, "\nFailed to parse Hex record.\n");
    // A wrong checksum and an unknown type are no records either.
    for (const char* line : {":0400000001020304F3\n", ":00000009F7\n"}) {
        out = capture_stdout(
            [&] { EXPECT_EQ(context.ops->program_hex_line(context, FLASH_OP_BURN, 1, line, 522, false), 2); });
        EXPECT_EQ(out, "\nFailed to parse Hex record.\n") << line;
    }
    EXPECT_EQ(context.block_fill, 0u);
    context.include_set = 1;
    context.exclude_set = 1;
    out = capture_stdout([&] {
        EXPECT_EQ(context.ops->program_hex_line(context, FLASH_OP_BURN, 1, record(0, {}, 1).c_str(), 522, false), 2);
    });
    EXPECT_EQ(out, "\nPartial programming is configured incorrectly.\n");
}

TEST(FlashEngine, AppendWordReportsAnAddressOutOfBlock) {
    engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, -1);
    programming_context& context = engine.context;
    (void)context.ops->start_block(context, 0x200);
    std::string out = capture_stdout([&] { EXPECT_EQ(context.ops->append_word(context, 0x01020304, 0x208, nullptr), 0); });
    EXPECT_EQ(out, "\nHex register address 0x00000208 is out of block. Expected: 0x00000200 \n");
    EXPECT_EQ(bytes(context.block_data, context.block_data + 4), (bytes{1, 2, 3, 4}));
    // A full block without an operation to send it.
    (void)context.ops->init_programmer(context, 4);
    out = capture_stdout([&] { EXPECT_EQ(context.ops->append_word(context, 0, 0, nullptr), 2); });
    EXPECT_EQ(out, "\nContext of operation is not initialized \n");
}

TEST(FlashEngine, ABlockLeftFullByAFailedSendTakesNoMoreWords) {
    engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, 4056);
    programming_context& context = engine.context;
    (void)capture_stdout([&] {
        for (uint32_t address = 0; address + 4 < 4056; address += 4) {
            ASSERT_EQ(context.ops->append_word(context, 0x11111111, address, nullptr), 0);
        }
        // The word that fills the block, then words after it, none of which can be sent.
        for (uint32_t address = 4052; address < 4072; address += 4) {
            EXPECT_EQ(context.ops->append_word(context, 0x22222222, address, nullptr), 2);
            EXPECT_EQ(context.block_fill, 4056u);
        }
    });
    EXPECT_EQ(context.exclude_set, 0);
    EXPECT_EQ(context.exclude_address, 0u);
    EXPECT_EQ(context.block_data[4055], 0x22);
}

// `offset` and `size` describe the configured range, `address` and `count` the record. An empty
// `pieces` means that nothing of the record remains.
struct filter_case {
    const char* name;
    partial_kind kind;
    uint32_t offset, size;
    uint32_t address, count;
    std::vector<std::pair<uint32_t, uint32_t>> pieces;  // address, count
};

TEST(FlashEngine, PartialRangeFilter) {
    const filter_case cases[] = {
        {"exclude, no overlap below", PARTIAL_EXCLUDE, 0x40, 0x10, 0x00, 0x40, {{0x00, 0x40}}},
        {"exclude, no overlap above", PARTIAL_EXCLUDE, 0x40, 0x10, 0x50, 0x10, {{0x50, 0x10}}},
        {"exclude, record inside", PARTIAL_EXCLUDE, 0x40, 0x10, 0x44, 0x08, {}},
        {"exclude, overlaps the low end", PARTIAL_EXCLUDE, 0x40, 0x10, 0x30, 0x18, {{0x30, 0x10}}},
        {"exclude, overlaps the high end", PARTIAL_EXCLUDE, 0x40, 0x10, 0x48, 0x10, {{0x50, 0x08}}},
        {"exclude, contains the range: split", PARTIAL_EXCLUDE, 0x40, 0x10, 0x30, 0x30, {{0x30, 0x10}, {0x50, 0x10}}},
        {"include, no overlap", PARTIAL_INCLUDE, 0x40, 0x10, 0x00, 0x40, {}},
        {"include, record inside", PARTIAL_INCLUDE, 0x40, 0x10, 0x44, 0x08, {{0x44, 0x08}}},
        {"include, contains the range: cut", PARTIAL_INCLUDE, 0x40, 0x10, 0x30, 0x30, {{0x40, 0x10}}},
        {"include, overlaps the low end", PARTIAL_INCLUDE, 0x40, 0x10, 0x3C, 0x08, {{0x40, 0x04}}},
        {"absolute addresses above 64 KiB", PARTIAL_EXCLUDE, 0x00120040, 0x10, 0x00120030, 0x30,
         {{0x00120030, 0x10}, {0x00120050, 0x10}}},
        {"range at the top of the address space", PARTIAL_INCLUDE, 0xFFFFFFF0, 0x10, 0xFFFFFFF8, 0x08,
         {{0xFFFFFFF8, 0x08}}},
    };
    uint8_t data[256];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i);
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, -1);
        programming_context& context = engine.context;
        ASSERT_EQ(set_partial_range(context, c.kind, c.offset, c.size), 0);
        record_pieces pieces{};
        filter_record(context, c.address, data, c.count, pieces);
        ASSERT_EQ(pieces.count, c.pieces.size());
        for (uint32_t i = 0; i < pieces.count; ++i) {
            EXPECT_EQ(pieces.piece[i].address, c.pieces[i].first);
            EXPECT_EQ(pieces.piece[i].count, c.pieces[i].second);
            EXPECT_EQ(pieces.piece[i].data, data + (c.pieces[i].first - c.address));
        }
    }
}

TEST(FlashEngine, MisalignedPartialRangesAreRefused) {
    engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, -1);
    programming_context& context = engine.context;
    std::string out = capture_stdout([&] { EXPECT_EQ(set_partial_range(context, PARTIAL_INCLUDE, 0x42, 0x10), 2); });
    EXPECT_EQ(out, "Both offset 0x00000042 and size 0x00000010 for partial programming must be multiple of 4\n");
    out = capture_stdout([&] { EXPECT_EQ(set_partial_range(context, PARTIAL_EXCLUDE, 0x40, 0x11), 2); });
    EXPECT_EQ(out, "Both offset 0x00000040 and size 0x00000011 for partial programming must be multiple of 4\n");
    EXPECT_EQ(context.include_set, 0);
    EXPECT_EQ(context.exclude_set, 0);
}

TEST(FlashEngine, OperationDispatchWithoutHandlers) {
    engine_under_test engine(ZEQ_CHIP_FAMILY_QN63, -1);
    programming_context& context = engine.context;
    struct dispatch_case {
        flash_operation* operation;
        const char* printed;
    };
    flash_operation unknown = make_flash_operation(7, 0);
    flash_operation status{};
    status.op_code = FLASH_OP_READ_STATUS;
    flash_operation iram{};
    iram.op_code = FLASH_OP_IRAM_INIT;
    flash_operation burn{};
    burn.op_code = FLASH_OP_BURN;
    const dispatch_case cases[] = {
        {nullptr, "\nContext of operation is not initialized \n"},
        {&unknown, "\nUnknown code of operation \n"},
        {&status, "\nHandler of read flash status operation is not set \n"},
        {&iram, "\nHandler of iram operation is not set \n"},
        {&burn, "\nHandler of flash operation is not set \n"},
    };
    for (const dispatch_case& c : cases) {
        SCOPED_TRACE(c.printed);
        std::string out = capture_stdout([&] { EXPECT_EQ(run_flash_operation(context, c.operation), 2); });
        EXPECT_EQ(out, c.printed);
    }
    // make_flash_operation sets exactly the handler of its code.
    for (uint32_t code = FLASH_OP_ERASE; code <= FLASH_OP_IRAM_ACTIVATE; ++code) {
        flash_operation op = make_flash_operation(code, 3);
        EXPECT_EQ(op.op_code, code);
        EXPECT_EQ(op.parameter, 3);
        EXPECT_EQ(op.flash_handler != nullptr, code == FLASH_OP_ERASE || code == FLASH_OP_BURN || code == FLASH_OP_VERIFY);
        EXPECT_EQ(op.status_handler != nullptr, code == FLASH_OP_READ_STATUS);
        EXPECT_EQ(op.iram_handler != nullptr, code >= FLASH_OP_IRAM_WRITE);
    }
}

// The group decides several things together: older families get a 60000 ms busy timeout and 0x200
// as the erase length for 0xFF, the others 240000 ms and 0. A family of `ZEQ_CHIP_FAMILY_NONE` is
// handled like the newer ones.
TEST(FlashEngine, FamilyGroups) {
    struct group_case {
        int32_t family;
        bool older;
        uint32_t timeout;
        uint16_t erase_all;
    };
    const group_case cases[] = {
        {ZEQ_CHIP_FAMILY_NONE, false, 240000, 0},     {ZEQ_CHIP_FAMILY_BRESKA, true, 60000, 0x200},
        {ZEQ_CHIP_FAMILY_QN41, true, 60000, 0x200},   {ZEQ_CHIP_FAMILY_QP52, false, 240000, 0},
        {ZEQ_CHIP_FAMILY_QN8600, false, 240000, 0},
    };
    for (const group_case& c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(flash_group_of(c.family).older, c.older);
        EXPECT_EQ(flash_group_of(c.family).busy_timeout_ms, c.timeout);
        EXPECT_EQ(erase_length_of(c.family, 0xFF), c.erase_all);
        // Older families have null IRAM entries in their operation table, so a caller must test
        // the pointer before calling through it.
        EXPECT_EQ(programmer_ops_for(c.family).iram_init == nullptr, c.older);
        EXPECT_EQ(programmer_ops_for(c.family).iram_activate == nullptr, c.older);
    }
}

}  // namespace
