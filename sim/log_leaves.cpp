// The live log leaf and the log history leaf: each read returns a batch of
// firmware log messages, each a length byte and its bytes. A read must ask
// for the size the chip's firmware expects (480 bytes, or 440 for family
// code 0-unknown, QP7500 and QP52 from 2.3.20 on); any other size is refused
// with status 97. Scenario batches are returned whole first, whatever size
// was asked, so a test can send malformed or oversized data.
#include <algorithm>
#include <cstring>

#include "chip_model.h"

namespace kestrum_sim {

namespace {

// The read size that a chip's identity implies, decoded here on its own.
uint32_t implied_read_size(const uint8_t (&id)[8]) {
    uint32_t code = id[0] >> 4;
    uint32_t major = ((id[0] & 0x0Fu) << 4) | (id[1] >> 4);
    uint32_t minor = ((id[1] & 0x0Fu) << 4) | (id[2] >> 4);
    uint32_t build = id[2] & 0x0Fu;
    if (id[3] & 0x02) {
        build = ((id[6] & 0x0Fu) << 4) | (id[2] & 0x0Fu);
        code |= id[6] & 0xF0u;
    }
    switch (code) {
    case 12: {  // QP52
        uint32_t version = (major << 16) | (minor << 8) | build;
        return version >= ((2u << 16) | (3u << 8) | 20u) ? 440 : 480;
    }
    case 28:  // QP7500
        return 440;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 13: case 20: case 32:
        return 480;
    default:  // a family the firmware does not name
        return 440;
    }
}

log_leaf_config& config_of(chip_state& chip, uint32_t leaf_address) {
    return chip.config.log_leaf.present && chip.config.log_leaf.address == leaf_address ? chip.config.log_leaf
                                                                                          : chip.config.log_history;
}

log_leaf_state& state_of(chip_state& chip, uint32_t leaf_address) {
    return chip.config.log_leaf.present && chip.config.log_leaf.address == leaf_address ? chip.logs.live
                                                                                          : chip.logs.history;
}

bool log_leaf_serves(const chip_state& chip, uint32_t leaf_address) {
    const chip_config& c = chip.config;
    return (c.log_leaf.present && c.log_leaf.address == leaf_address) ||
           (c.log_history.present && c.log_history.address == leaf_address);
}

void log_leaf_get(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    log_leaf_config& config = config_of(chip, request.leaf_address);
    log_leaf_state& state = state_of(chip, request.leaf_address);
    uint32_t expected = config.read_size != 0 ? config.read_size : implied_read_size(chip.config.identity);
    if (request.size != expected) {
        answer.status = status_wrong_input;
        return;
    }
    if (state.next_batch < config.batches.size()) {
        const std::vector<uint8_t>& batch = config.batches[state.next_batch++];
        answer.data_count = std::min(batch.size(), zeq_max_data);
        if (answer.data_count > 0) std::memcpy(answer.data, batch.data(), answer.data_count);
        return;
    }
    size_t count = 0;
    size_t used = 0;
    const size_t total = config.messages.size();
    while (total > 0 && (config.per_read == 0 || count < config.per_read)) {
        if (!config.repeat && state.next_message >= total) break;
        const std::vector<uint8_t>& m = config.messages[state.next_message % total];
        if (used + 1 + m.size() > request.size) break;
        answer.data[used] = static_cast<uint8_t>(m.size());
        if (!m.empty()) std::memcpy(answer.data + used + 1, m.data(), m.size());
        used += 1 + m.size();
        ++count;
        ++state.next_message;
    }
    answer.data_count = used;
}

void log_leaf_set(chip_state&, const leaf_request&, leaf_answer& answer) { answer.status = status_failed; }

}  // namespace

extern const leaf_ops log_leaf_ops;
constexpr leaf_ops log_leaf_ops{
    .name = "log leaf",
    .serves = log_leaf_serves,
    .get = log_leaf_get,
    .set = log_leaf_set,
    .get_params = log_leaf_get,
};

}  // namespace kestrum_sim
