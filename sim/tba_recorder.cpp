// The TBA recorder: configuration (0x00011400, set), mode (0x00011401, set 1
// byte: 0 off, 1 on), done (0x00011402, get 1 byte) and data (0x00011403, get:
// one chunk). Switched on, it reports done `done_after_ms` later; the
// recording then goes out in chunks of its 12-byte header and 428 data bytes
// (440 in all) while more follow, and a last shorter chunk (only the header
// when the data filled the chunks before it). Read out, it waits to be
// switched on again for the next recording of the scenario's list.
#include <algorithm>
#include <cstring>

#include "chip_model.h"
#include "sim_clock.h"

namespace kestrum_sim {

namespace {

constexpr uint32_t tba_config_leaf = 0x00011400;
constexpr uint32_t tba_mode_leaf = 0x00011401;
constexpr uint32_t tba_done_leaf = 0x00011402;
constexpr uint32_t tba_data_leaf = 0x00011403;
constexpr size_t tba_header = 12;
constexpr size_t tba_chunk_data = 428;

bool tba_serves(const chip_state& chip, uint32_t leaf_address) {
    return chip.config.tba.present && leaf_address >= tba_config_leaf && leaf_address <= tba_data_leaf;
}

bool is_done(const chip_state& chip) {
    const tba_config& config = chip.config.tba;
    const tba_state& state = chip.logs.tba;
    if (state.ready) return true;
    if (!state.on || config.never_done || config.recordings.empty()) return false;
    return sim_now_ms() - state.on_since_ms >= config.done_after_ms;
}

void tba_get(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    tba_state& state = chip.logs.tba;
    const tba_config& config = chip.config.tba;
    switch (request.leaf_address) {
    case tba_done_leaf:
        if (request.size < 1) {
            answer.status = status_wrong_input;
            return;
        }
        if (is_done(chip)) state.ready = true;
        answer.data[0] = state.ready ? 1 : 0;
        answer.data_count = 1;
        return;
    case tba_data_leaf: {
        if (!state.ready || request.size < tba_header + tba_chunk_data) {
            answer.status = state.ready ? status_wrong_input : status_not_ready;
            return;
        }
        const tba_recording_config& rec = config.recordings[state.recording % config.recordings.size()];
        size_t left = rec.data.size() - state.offset;
        size_t take = std::min(left, tba_chunk_data);
        std::memcpy(answer.data, rec.header, tba_header);
        if (take > 0) std::memcpy(answer.data + tba_header, rec.data.data() + state.offset, take);
        answer.data_count = tba_header + take;
        state.offset += take;
        if (take < tba_chunk_data) {
            // The last chunk: the recording is read out.
            state.ready = false;
            state.on = false;
            state.offset = 0;
            ++state.recording;
        }
        return;
    }
    default:
        answer.status = status_not_supported;
        return;
    }
}

void tba_set(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    tba_state& state = chip.logs.tba;
    switch (request.leaf_address) {
    case tba_config_leaf:
        state.config.assign(request.data, request.data + request.data_count);
        return;
    case tba_mode_leaf:
        if (request.data_count != 1 || request.data[0] > 1) {
            answer.status = status_wrong_input;
            return;
        }
        if (request.data[0] == 1) {
            if (!state.on && !state.ready) {
                state.on = true;
                state.on_since_ms = sim_now_ms();
            }
        } else {
            state.on = false;
            state.ready = false;
            state.offset = 0;
        }
        return;
    default:
        answer.status = status_not_supported;
        return;
    }
}

}  // namespace

extern const leaf_ops tba_leaf_ops;
constexpr leaf_ops tba_leaf_ops{
    .name = "tba",
    .serves = tba_serves,
    .get = tba_get,
    .set = tba_set,
    .get_params = tba_get,
};

}  // namespace kestrum_sim
