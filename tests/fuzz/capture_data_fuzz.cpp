// Device data of the capture commands: log leaf batches cut into messages,
// and TBA chunks unpacked into hex lines across chunks. The first byte picks
// which; the rest is the data. No message may claim more than its 48 bytes
// or the batch more than 48 messages, and the TBA carry always stays less
// than one entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/fw_log_leaf.h"
#include "commands/tba_unpack.h"

namespace {
FwLogsLeafInfo g_info;
FILE* g_sink = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The messages printed are not what is tested here.
    if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
    g_sink = fopen("/dev/null", "wb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    if ((pick & 1) == 0) {
        if (size > FW_LOG_READ_SIZE_LONG) size = FW_LOG_READ_SIZE_LONG;
        const int32_t result = split_fw_log_data(data, size, g_info);
        if (g_info.count > FW_LOG_MAX_MESSAGES) abort();
        for (uint64_t i = 0; i < g_info.count; ++i)
            if (result == 0 && g_info.messages[i].length > FW_LOG_MAX_MESSAGE_BYTES) abort();
        return 0;
    }
    // A recording: chunks of the input, each a header and up to 428 data bytes.
    tba_carry carry{};
    log_counters counters{};
    bool first = true;
    while (size >= TBA_HEADER_SIZE) {
        tba_chunk chunk{};
        memcpy(chunk.header, data, TBA_HEADER_SIZE);
        size_t take = size - TBA_HEADER_SIZE;
        if (take > TBA_CHUNK_DATA_SIZE) take = TBA_CHUNK_DATA_SIZE;
        if (take > 0) memcpy(chunk.data, data + TBA_HEADER_SIZE, take);
        chunk.length = take;
        const bool new_recording = first || (pick & 2) != 0;
        if (unpack_tba_chunk(carry, chunk, counters, new_recording, g_sink) == 0 &&
            carry.length >= 4u * (chunk.header[4] >> 4))
            abort();
        if (carry.length > TBA_CHUNK_DATA_SIZE) abort();
        first = false;
        data += TBA_HEADER_SIZE + take;
        size -= TBA_HEADER_SIZE + take;
    }
    return 0;
}
