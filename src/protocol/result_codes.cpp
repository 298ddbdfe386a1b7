#include "protocol/result_codes.h"

#include "common/console.h"

namespace {

struct result_code_entry {
    int32_t code;
    const char* name;
};

// Every named code; the last entry answers for all the others.
constexpr result_code_entry result_code_names[] = {
    {ZEQ_RESULT_OK, "OK"},
    {ZEQ_RESULT_CHECKSUM_ERROR, "Checksum error"},
    {ZEQ_RESULT_INVALID_FRAME_COUNT, "Invalid numbers of frame"},
    {ZEQ_RESULT_INVALID_FRAME_LENGTH, "Invalid frame length"},
    {ZEQ_RESULT_INVALID_TYPE, "Invalid zeq type"},
    {ZEQ_RESULT_INVALID_SUBTYPE, "Invalid zeq subtype"},
    {ZEQ_RESULT_INVALID_START_BYTE, "Invalid start byte"},
    {ZEQ_RESULT_RESPONSE_NOT_READY, "Response not ready"},
    {ZEQ_RESULT_HOSTIF_BASE + ZEQ_HOSTIF_WRONG_INPUT, "HostIf wrong input"},
    {ZEQ_RESULT_HOSTIF_BASE + ZEQ_HOSTIF_NOT_SUPPORTED, "HostIf command not supported"},
    {ZEQ_RESULT_HOSTIF_BASE + ZEQ_HOSTIF_FAILED, "HostIf command failed"},
    {ZEQ_RESULT_HOSTIF_BASE + ZEQ_HOSTIF_READY, "HostIf command ready"},
    {ZEQ_RESULT_HOSTIF_BASE + ZEQ_HOSTIF_NOT_READY, "HostIf command not ready"},
    {ZEQ_RESULT_PARSE_ERROR, "Response parse error"},
    {ZEQ_RESULT_EXCHANGE_ERROR, "Exchange error"},
    {ZEQ_RESULT_SERIALIZATION_ERROR, "Serialization error"},
    {0, "Unknown error code"},
};
// 17 entries less the fallback give 16; without the -1 the fallback's code 0 would join the
// search.
constexpr size_t NAMED_CODES = sizeof result_code_names / sizeof result_code_names[0] - 1;
static_assert(NAMED_CODES == 16, "eight frame codes, five host interface codes, three of this side");

}  // namespace

int32_t reply_result_code(uint8_t result, uint16_t status) {
    // The result byte goes first: with result 1 and status 100 the answer is 1, not success.
    if (result != 0) {
        return result;
    }
    if (status == ZEQ_HOSTIF_READY) {
        return ZEQ_RESULT_OK;
    }
    // Status 99 becomes 0x10063; status 0 is no success either and becomes 0x10000, which has no
    // name.
    return ZEQ_RESULT_HOSTIF_BASE + status;
}

const char* result_code_name(int32_t code) {
    for (size_t i = 0; i < NAMED_CODES; ++i) {
        if (result_code_names[i].code == code) {
            return result_code_names[i].name;
        }
    }
    return result_code_names[NAMED_CODES].name;
}

void print_result_code(int32_t code) {
    print_result_code(console_out{}, code);
}

void print_result_code(const console_out& out, int32_t code) {
    out_printf(out, "ZEQ code: %08X (%s)\n", static_cast<uint32_t>(code), result_code_name(code));
}
