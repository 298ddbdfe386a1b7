// Result codes of leaf requests: 0 for success, this side's failures (-14 to
// -16), the device's frame errors (its result byte, 1 to 255) and the host
// interface statuses (0x10000 + status).
#pragma once

#include "common/console.h"

#include <cstdint>

constexpr int32_t ZEQ_RESULT_OK = 0;
constexpr int32_t ZEQ_RESULT_CHECKSUM_ERROR = 1;
constexpr int32_t ZEQ_RESULT_INVALID_FRAME_COUNT = 2;
constexpr int32_t ZEQ_RESULT_INVALID_FRAME_LENGTH = 3;
constexpr int32_t ZEQ_RESULT_INVALID_TYPE = 4;
constexpr int32_t ZEQ_RESULT_INVALID_SUBTYPE = 5;
constexpr int32_t ZEQ_RESULT_INVALID_START_BYTE = 6;
constexpr int32_t ZEQ_RESULT_RESPONSE_NOT_READY = 7;
constexpr int32_t ZEQ_RESULT_SERIALIZATION_ERROR = -14;  // the request could not be built
constexpr int32_t ZEQ_RESULT_EXCHANGE_ERROR = -15;       // no transport, or the exchange failed
constexpr int32_t ZEQ_RESULT_PARSE_ERROR = -16;          // the reply did not decode or is not valid

// Host interface statuses, reported as ZEQ_RESULT_HOSTIF_BASE + status.
constexpr int32_t ZEQ_RESULT_HOSTIF_BASE = 0x10000;
constexpr uint16_t ZEQ_HOSTIF_WRONG_INPUT = 97;
constexpr uint16_t ZEQ_HOSTIF_NOT_SUPPORTED = 98;
constexpr uint16_t ZEQ_HOSTIF_FAILED = 99;
constexpr uint16_t ZEQ_HOSTIF_READY = 100;  // success
constexpr uint16_t ZEQ_HOSTIF_NOT_READY = 101;

// The result of a valid reply: its result byte when not 0, else 0 for host
// interface status 100, else ZEQ_RESULT_HOSTIF_BASE + status.
[[nodiscard]] int32_t reply_result_code(uint8_t result, uint16_t status);

// The name of a code; every code without a name gives "Unknown error code".
[[nodiscard]] const char* result_code_name(int32_t code);

// Prints "ZEQ code: %08X (%s)\n" with the code and its name.
void print_result_code(int32_t code);
// The same line to out.
void print_result_code(const console_out& out, int32_t code);
